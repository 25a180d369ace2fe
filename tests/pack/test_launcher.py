"""Launchers written from the embedded images: byte-identical whatever the
thread count and work folder, inspectable (--list, --verify, --extract), the
version strings as given, the subsystem chosen, and a prepared block placed
byte for byte."""
import hashlib
import os
import re
import struct
import unittest

import attached_data
from packtest import PROGRAM, TempDir, find_block, folder_files, make_tree, pe_image, run, text

TREE = {
    "app.exe": PROGRAM + bytes(range(256)) * 64,
    "lib/\u00e9t\u00e9.dll": "library \u2603".encode(),
    "lib/empty": b"",
    "share/doc/readme.txt": b"read me",
}


def version_strings(image):
    """{key: value} of the StringFileInfo tables of the version resource."""
    start = image.find("VS_VERSION_INFO\0".encode("utf-16-le")) - 6
    if start < 0:
        raise AssertionError("no version resource")
    strings = {}

    def node(at, depth):
        length, value_length, kind = struct.unpack_from("<HHH", image, at)
        key_end = at + 6
        while image[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = image[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        if depth == 3:
            strings[key] = image[value_at:value_at + value_size].decode("utf-16-le").rstrip("\0")
        child = (value_at + value_size + 3) & ~3
        while child < at + length:
            child = (node(child, depth + 1) + 3) & ~3
        return at + length

    node(start, 0)
    return strings


# Where the constants record starts, before the attached array (resources/constants_layout.h).
RECORD_BEFORE_BLOCK = 12400
RECORD_TAG = b"Quarlo constants"
OPTIONS_IN_RECORD, KEEP_BUILDS_IN_RECORD, STREAM_LENGTH_IN_RECORD = 12376, 12380, 12384
OPTION_ERROR_DIALOG, OPTION_UNPACK_WINDOW, OPTION_BUILD_ID_IN_SPEC, OPTION_QUICK_CHECK = 1, 2, 4, 8
BUILD_ID_IN_RECORD = 12392
BASE32 = "abcdefghijklmnopqrstuvwxyz234567"


def record_fields(image):
    """(options, kept builds, stream length) of the launcher's constants record."""
    record = image.find(RECORD_TAG)
    options, keep = struct.unpack_from("<II", image, record + OPTIONS_IN_RECORD)
    return options, keep, struct.unpack_from("<Q", image, record + STREAM_LENGTH_IN_RECORD)[0]


def stream_length(tree):
    """Bytes of the decompressed file stream of a tree: name and NUL, size and checksum, content; the end mark."""
    return sum(len(name.encode("utf-16-le")) + 2 + 12 + len(content) for name, content in tree.items()) + 2


def header_subsystem(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    return struct.unpack_from("<H", image, pe + 24 + 68)[0]


class Launcher(unittest.TestCase):
    def pack(self, tmp, *options, out_name="app.exe", env=None):
        app = os.path.join(tmp, "app")
        if not os.path.exists(app):
            make_tree(app, TREE)
        out = os.path.join(tmp, "out-%d" % len(os.listdir(tmp)), out_name)
        os.makedirs(os.path.dirname(out))
        result = run(app, "--main", "app.exe", "-o", out, *options, env=env)
        self.assertEqual(result.returncode, 0, text(result.stderr))
        with open(out, "rb") as f:
            return out, f.read(), text(result.stdout)

    def test_bytes_do_not_depend_on_threads_or_work_folder(self):
        # Several zstd jobs (the stream is a few MiB) so the workers really share it.
        with TempDir() as tmp:
            make_tree(os.path.join(tmp, "app"), {**TREE, "big.bin": os.urandom(1 << 20).hex().encode()})
            builds = []
            for threads, work in (("1", "work-a"), (str(max(2, os.cpu_count() or 2)), "work-b/deeper")):
                os.makedirs(os.path.join(tmp, work))
                builds.append(self.pack(tmp, "--threads", threads, "--quiet",
                                        env={"TMPDIR": os.path.join(tmp, work)})[1])
            self.assertEqual(hashlib.sha256(builds[0]).hexdigest(), hashlib.sha256(builds[1]).hexdigest())

    def test_summary_digest_is_the_output_sha256(self):
        with TempDir() as tmp:
            out, image, summary = self.pack(tmp)
            self.assertIn("\nsha-256        %s\n" % hashlib.sha256(image).hexdigest(), summary)

    def test_list_verify_extract(self):
        company = "Caf\u00e9 \u2603 \"Q\" \\ \U0001F600"
        spec = "{CACHE_DIR}\\Acme\\\u00dcber"
        for console, subsystem in ((False, "windows (GUI)"), (True, "console")):
            with self.subTest(console=console), TempDir() as tmp:
                options = ["--company", company, "--spec", spec, "--app-version", "2.5.0.65535", "--quiet"]
                out, image, _ = self.pack(tmp, *options, "--console" if console else "--gui", out_name="My App.exe")
                listing = run("--list", out)
                self.assertEqual(listing.returncode, 0, text(listing.stderr))
                shown = text(listing.stdout)
                # The looks say where they came from: the program here has no resources.
                for key, value in (("spec", spec), ("company", company + "  (given when packed)"),
                                   ("product", "My App  (the built-in default, the file's name)"),
                                   ("description", "My App  (as the product)"),
                                   ("copyright", "(none)  (the built-in default)"),
                                   ("icon", "10 images  (Quarlo's own, the built-in default)"),
                                   ("version", "2.5.0.65535  (given when packed)"), ("subsystem", subsystem)):
                    self.assertRegex(shown, "\n%-10s %s\n" % (key, re.escape(value)))
                names = re.findall(r"^ *\d+  [0-9a-f]{8}  (.+)$", shown, re.M)
                self.assertEqual(names, ["app.exe", "lib\\empty", "lib\\\u00e9t\u00e9.dll", "share\\doc\\readme.txt"])

                self.assertEqual(run("--verify", out).returncode, 0)
                target = os.path.join(tmp, "extracted")
                self.assertEqual(run("--extract", out, target).returncode, 0)
                self.assertEqual(folder_files(target), folder_files(os.path.join(tmp, "app")))

                offset, frame, _ = find_block(image)
                damaged = bytearray(image)
                damaged[offset + 3 + frame // 2] ^= 0x01
                with open(out, "wb") as f:
                    f.write(damaged)
                result = run("--verify", out)
                self.assertEqual(result.returncode, 2)
                self.assertRegex(text(result.stdout), "^" + re.escape(out) + ": the attached data is damaged: ")

    def test_subsystem_follows_the_main_program_unless_given(self):
        cases = [  # main program's subsystem, option, launcher's, summary
            (3, None, 3, "console, as the main program"),
            (2, None, 2, "windows (GUI), as the main program"),
            (3, "--gui", 2, "windows (GUI) (--gui)"),
            (2, "--console", 3, "console (--console)"),
        ]
        for main, option, wanted, said in cases:
            with self.subTest(main=main, option=option), TempDir() as tmp:
                make_tree(os.path.join(tmp, "app"), {"app.exe": pe_image(subsystem=main)})
                out, image, summary = self.pack(tmp, *([option] if option else []))
                self.assertEqual(header_subsystem(image), wanted)
                self.assertIn("\nsubsystem      %s\n" % said, summary)
                self.assertEqual(run("--verify", out).returncode, 0)

    def test_record_holds_the_options(self):
        placed = OPTION_BUILD_ID_IN_SPEC  # the default spec ends in the build id
        cases = [  # options, options word, kept builds
            (["--gui"], OPTION_ERROR_DIALOG | placed, 0),
            (["--gui", "--no-error-dialog"], placed, 0),
            # A console launcher's lines reach its console.
            (["--console"], placed, 0),
            # The default spec ends in the version and the build id; a given one needs one of them in its last folder.
            (["--console", "--keep-builds", "2"], placed, 2),
            (["--gui", "--unpack-window"], OPTION_ERROR_DIALOG | OPTION_UNPACK_WINDOW | placed, 0),
            (["--console", "--unpack-window"], OPTION_UNPACK_WINDOW | placed, 0),
            (["--console", "--quick-check"], OPTION_QUICK_CHECK | placed, 0),
            (["--gui", "--quick-check", "--keep-builds", "2"], OPTION_ERROR_DIALOG | OPTION_QUICK_CHECK | placed, 2),
            (["--console", "--keep-builds", "1000", "--spec", "{CACHE_DIR}\\V\\app-{version}"], 0, 1000),
            (["--console", "--keep-builds", "1", "--spec", "{CACHE_DIR}\\V\\{file_version}"], 0, 1),
            (["--console", "--keep-builds", "3", "--spec", "{CACHE_DIR}\\V\\{BUILD_ID}"], placed, 3),
            (["--console", "--spec", "{CACHE_DIR}\\V\\{build_id}\\{BUILD_ID}"], placed, 0),
        ]
        for options, word, keep in cases:
            with self.subTest(options=options), TempDir() as tmp:
                out, image, _ = self.pack(tmp, *options)
                self.assertEqual(record_fields(image), (word, keep, stream_length(TREE)))

    def test_record_holds_the_build_id_as_a_number(self):
        # Its 10 base32 characters, 5 bits each, the first highest: what a
        # launcher holds a quick check's record against. --list says whether
        # a warm start checks by content or by the record.
        with TempDir() as tmp:
            for options, check in (([], "each file's CRC-32"), (["--quick-check"], "each file's size and last-write")):
                out, image, summary = self.pack(tmp, *options)
                build_id = re.search(r"\nbuild id +([a-z2-7]{10})\n", summary).group(1)
                number = 0
                for character in build_id:
                    number = number << 5 | BASE32.index(character)
                record = image.find(RECORD_TAG)
                self.assertEqual(struct.unpack_from("<Q", image, record + BUILD_ID_IN_RECORD)[0], number)
                self.assertIn("\nwarm check " + check, text(run("--list", out).stdout))
                self.assertEqual("--quick-check" in options, "\nwarm check     " in summary)
                self.assertEqual(run("--verify", out).returncode, 0)
            # The project file's key sets it too.
            config = os.path.join(tmp, "quarlo.toml")
            with open(config, "w") as f:
                f.write("quick-check = true\n")
            _, image, _ = self.pack(tmp, "--config", config, "--console")
            self.assertEqual(record_fields(image)[0], OPTION_QUICK_CHECK | OPTION_BUILD_ID_IN_SPEC)

    def test_version_strings_as_given(self):
        company = "Caf\u00e9 \u2603 \"Q\" \\ \U0001F600"
        copyright_text = "\u00a9 2026 \"Quarlo\" \\ all rights"
        with TempDir() as tmp:
            _, image, _ = self.pack(tmp, "--company", company, "--spec", "{CACHE_DIR}\\x", "--copyright",
                                    copyright_text, "--app-version", "3.0.1.7", "--quiet", out_name="Tool.EXE")
            self.assertEqual(version_strings(image), {
                "CompanyName": company,
                "FileDescription": "Tool",
                "FileVersion": "3.0.1.7",
                "InternalName": "Tool",
                "LegalCopyright": copyright_text,
                "OriginalFilename": "Tool.EXE",
                "ProductName": "Tool",
                "ProductVersion": "3.0.1.7",
            })

    def test_launcher_and_emitted_block_written_together(self):
        # One pass writes the block into both files: each must hold it whole,
        # and the launcher must be the one written without --emit-attached-data.
        with TempDir() as tmp:
            _, alone, _ = self.pack(tmp, "--quiet", "--threads", "2")
            emitted = os.path.join(tmp, "block.bin")
            _, together, _ = self.pack(tmp, "--quiet", "--threads", "2", "--emit-attached-data", emitted)
            with open(emitted, "rb") as f:
                block = f.read()
            self.assertEqual(together, alone)
            offset, _, length = find_block(together)
            self.assertEqual(together[offset:offset + length], block)
            self.assertEqual(run("--verify", emitted).returncode, 0)

    def test_attached_data_is_linked_byte_for_byte(self):
        blocks = {
            "whole": attached_data.block_of([("run.exe", PROGRAM)], "-3"),
            "damaged trailer": attached_data.block_of([("run.exe", PROGRAM)], "-3")[:-8] + b"\xff" * 8,
            "not even a block": b"arbitrary bytes \x00\x01",
        }
        for label, block in blocks.items():
            with self.subTest(label), TempDir() as tmp:
                given = os.path.join(tmp, "block.bin")
                with open(given, "wb") as f:
                    f.write(block)
                out = os.path.join(tmp, "launcher.exe")
                result = run("--attached-data", given, "-o", out, "--quiet")
                self.assertEqual(result.returncode, 0, text(result.stderr))
                with open(out, "rb") as f:
                    image = f.read()
                at = image.find(block)
                self.assertGreaterEqual(at, 0)
                self.assertEqual(at % 16, 0, "attachedData is 16-byte aligned")
                # attachedDataLength is in the record before the array.
                record = at - RECORD_BEFORE_BLOCK
                self.assertEqual(image[record:record + 16], RECORD_TAG)
                self.assertEqual(struct.unpack_from("<Q", image, record + 16)[0], len(block))
                self.assertEqual(run("--verify", out).returncode, 0 if label == "whole" else 2)


if __name__ == "__main__":
    unittest.main()
