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


if __name__ == "__main__":
    unittest.main()
