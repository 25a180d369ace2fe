"""The layering check: the repository passes it, and it catches the includes
it exists to catch."""
import importlib.util
import os
import tempfile
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
spec = importlib.util.spec_from_file_location("layers", os.path.join(REPO, "scripts", "check-layers.py"))
layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(layers)


def makeTree(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


class Layers(unittest.TestCase):
    def testRepositoryKeepsItsLayers(self):
        self.assertEqual(layers.findViolations(REPO), [])

    def testReportsWhatRunsUpOrGoesMissing(self):
        base = {
            "platform/win32.h": "",
            "core/text.h": '#include "../platform/win32.h"\n',
            "run/expand.h": '#include "../core/text.h"\n',
            "launcher/main.h": "",
        }
        cases = [
            # (file, its text, expected offending header or None when allowed)
            ("core/fatal.cpp", '#include "../run/expand.h"\n', "run/expand.h"),
            ("run/identity.cpp", '#include "../launcher/main.h"\n', "launcher/main.h"),
            ("platform/posix/files.cpp", '#include "../../core/text.h"\n', "core/text.h"),
            ("payload/reader.cpp", '#include "../pack/pe.h"\n', "../pack/pe.h"),
            ("payload/extract.cpp", '#include "../core/text.h"\n#include "../run/expand.h"\n', None),
            ("run/expand.cpp", '#include "expand.h"\n', None),
            ("platform/windows/entry.cpp", '#include "../../launcher/main.h"\n', None),
            ("platform/windows/process.cpp", '#include "../../launcher/main.h"\n', "launcher/main.h"),
        ]
        for source, text, expected in cases:
            with self.subTest(source=source), tempfile.TemporaryDirectory() as root:
                makeTree(root, dict(base, **{source: text}))
                found = [(v[0], v[2]) for v in layers.findViolations(root)]
                self.assertEqual(found, [] if expected is None else [(source, expected)])

    def testPackerRoomsFollowTheData(self):
        base = {
            "resources/attached_format.h": "",
            "core/text.h": "",
            "pack/packer.h": "",
            "pack/platform/platform.h": "",
            "pack/output/fail.h": '#include "../platform/platform.h"\n',
            "pack/stream/format.h": '#include "../../resources/attached_format.h"\n',
            "pack/image/pe.h": "",
            "pack/tree/walk.h": '#include "../stream/format.h"\n',
            "pack/command_line/options.h": "",
        }
        cases = [
            # (file, its text, expected offending header or None when allowed)
            ("pack/stream/writer.cpp", '#include "../output/fail.h"\n#include "format.h"\n', None),
            ("pack/tree/main_image.cpp", '#include "../image/pe.h"\n', None),
            ("pack/main.cpp", '#include "command_line/options.h"\n#include "tree/walk.h"\n', None),
            ("pack/stream/writer.cpp", '#include "../command_line/options.h"\n', "pack/command_line/options.h"),
            ("pack/image/pe.cpp", '#include "../tree/walk.h"\n', "pack/tree/walk.h"),
            ("pack/command_line/help.cpp", '#include "../packer.h"\n', "pack/packer.h"),
            ("pack/platform/posix.cpp", '#include "../output/fail.h"\n', "pack/output/fail.h"),
            ("pack/platform/entry_posix.cpp", '#include "../packer.h"\n', None),
            ("pack/output/files.cpp", '#include "../../core/text.h"\n', "core/text.h"),
            ("pack/loose.cpp", '#include "packer.h"\n', "pack/packer.h"),
        ]
        for source, text, expected in cases:
            with self.subTest(source=source, text=text), tempfile.TemporaryDirectory() as root:
                makeTree(root, dict(base, **{source: text}))
                found = [(v[0], v[2]) for v in layers.findViolations(root)]
                self.assertEqual(found, [] if expected is None else [(source, expected)])

    def testPackerRoomsInTheirOrder(self):
        # One header in each room, bottom to top.
        rooms = ["platform", "base", "output", "image", "stream", "tree", "settings", "report", "inspect",
                 "command_line"]
        base = {"pack/%s/x.h" % room: "" for room in rooms}
        base["pack/packer.h"] = ""
        cases = [
            # (file, the room it includes, allowed)
            ("pack/base/error.cpp", "output", False),  # the base room includes only the platform
            ("pack/output/temporary.cpp", "base", True),
            ("pack/image/pe.cpp", "stream", False),  # the images know nothing of the stream
            ("pack/stream/writer.cpp", "output", True),  # the stream is written to the outputs
            ("pack/tree/walk.cpp", "stream", True),  # the walk makes the stream's entries
            ("pack/tree/walk.cpp", "settings", False),
            ("pack/settings/settings.cpp", "tree", True),
            ("pack/settings/settings.cpp", "report", False),
            ("pack/report/summary.cpp", "settings", True),
            ("pack/report/summary.cpp", "inspect", False),
            ("pack/inspect/inspect_json.cpp", "report", True),
            ("pack/inspect/inspect.cpp", "command_line", False),
            ("pack/command_line/parse_options.cpp", "settings", True),
        ]
        for source, room, allowed in cases:
            with self.subTest(source=source, room=room), tempfile.TemporaryDirectory() as root:
                makeTree(root, dict(base, **{source: '#include "../%s/x.h"\n' % room}))
                found = [(v[0], v[2]) for v in layers.findViolations(root)]
                self.assertEqual(found, [] if allowed else [(source, "pack/%s/x.h" % room)])

    def testCirclesOfFiles(self):
        cases = [
            # (files and their text, expected offending include or None for no circle)
            # A source that includes the header of a source that includes its own header.
            ({"pack/base/error.h": "", "pack/base/error.cpp": '#include "error.h"\n#include "standard.h"\n',
              "pack/base/standard.h": "", "pack/base/standard.cpp": '#include "standard.h"\n#include "error.h"\n'},
             ("pack/base/error.cpp", "pack/base/standard.h")),
            # Three files round, through headers and sources, across rooms.
            ({"pack/tree/a.h": '#include "../stream/b.h"\n', "pack/stream/b.h": "",
              "pack/stream/b.cpp": '#include "../base/c.h"\n', "pack/base/c.h": "",
              "pack/base/c.cpp": '#include "../tree/a.h"\n'},
             ("pack/base/c.cpp", "pack/tree/a.h")),
            # A header and the source of its name are one file, not a circle.
            ({"pack/stream/reader.h": "", "pack/stream/reader.cpp": '#include "reader.h"\n'}, None),
            # Files of one name in two rooms are two files.
            ({"pack/tree/names.h": "", "pack/tree/names.cpp": '#include "../stream/names.h"\n',
              "pack/stream/names.h": "", "pack/stream/names.cpp": '#include "names.h"\n'}, None),
            # Two files that include each other through their headers alone.
            ({"pack/settings/a.h": '#include "b.h"\n', "pack/settings/b.h": '#include "a.h"\n'},
             ("pack/settings/a.h", "pack/settings/b.h")),
        ]
        for files, expected in cases:
            with self.subTest(files=sorted(files)), tempfile.TemporaryDirectory() as root:
                makeTree(root, files)
                circles = [(v[0], v[2]) for v in layers.findCircles(root)]
                self.assertEqual(circles, [] if expected is None else [expected])
                if expected is not None:
                    self.assertIn(expected, [(v[0], v[2]) for v in layers.findViolations(root)])


if __name__ == "__main__":
    unittest.main()
