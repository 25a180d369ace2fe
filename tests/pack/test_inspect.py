"""--list, --verify and --extract on attached data: the packer's own (as a
bare block, which the inspectors accept like a launcher) and blocks crafted
here with an independent writer and the reference zstd tool."""
import json
import os
import re
import resource
import unittest
import zlib

import attached_data
from packtest import PROGRAM, TempDir, find_block, folder_files, frame_window, make_tree, run, text

TREE = {
    "bin/app.exe": PROGRAM + bytes(range(256)) * 40,
    "bin/empty.dll": b"",
    "data/\u65e5\u672c/\u00e9t\u00e9 \u20ac.txt": "non-ASCII content \u2603".encode(),
    "data/deep/er/still/leaf.bin": os.urandom(200000),
    "data/zero": b"",
    "\U0001F600": b"astral name",
    "readme.txt": b"read me\n",
}

LIST_LINE = re.compile(r"^ *(\d+)  ([0-9a-f]{8})  (.+)$")


def listed_entries(listing):
    return [(m.group(3), int(m.group(1)), int(m.group(2), 16))
            for m in map(LIST_LINE.match, listing.splitlines()) if m]


class Inspect(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = TempDir()
        root = cls.tmp.__enter__()
        cls.app = os.path.join(root, "app")
        make_tree(cls.app, TREE)
        cls.block_path = os.path.join(root, "attached.bin")
        result = run(cls.app, "--main", "bin\\app.exe", "--emit-attached-data", cls.block_path, "--quiet")
        assert result.returncode == 0, text(result.stderr)
        with open(cls.block_path, "rb") as f:
            cls.block = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.__exit__(None, None, None)

    def write(self, tmp, name, data):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_list_matches_the_tree(self):
        result = run("--list", self.block_path)
        self.assertEqual(result.returncode, 0, text(result.stderr))
        entries = listed_entries(text(result.stdout))
        self.assertEqual(entries[0][0], "bin\\app.exe")
        expected = {name.replace("/", "\\"): (len(content), zlib.crc32(content) or 1)
                    for name, content in TREE.items()}
        self.assertEqual({name: (size, crc) for name, size, crc in entries}, expected)
        self.assertEqual(len(entries), len(TREE))
        self.assertRegex(text(result.stdout), r"\n%d files, %d bytes" % (len(TREE), sum(map(len, TREE.values()))))

    def test_verify_and_extract_round_trip(self):
        verdict = run("--verify", self.block_path)
        self.assertEqual(verdict.returncode, 0, text(verdict.stderr))
        self.assertEqual(len(text(verdict.stdout).splitlines()), 1)
        self.assertIn("ok", text(verdict.stdout))
        with TempDir() as tmp:
            target = os.path.join(tmp, "new", "target")
            result = run("--extract", self.block_path, target)
            self.assertEqual(result.returncode, 0, text(result.stderr))
            self.assertEqual(folder_files(target), folder_files(self.app))

    def test_inspectors_read_an_independently_written_block(self):
        # zstd's own frame, with content size and checksum fields the packer
        # does not write: the format allows both.
        entries = [("run.exe", PROGRAM), ("sub\\a.txt", b"a" * 5000), ("sub\\b", b"")]
        with TempDir() as tmp:
            path = self.write(tmp, "crafted.bin", attached_data.block_of(entries, "-19", "--check"))
            listing = run("--list", path)
            self.assertEqual(listing.returncode, 0, text(listing.stderr))
            self.assertEqual(listed_entries(text(listing.stdout)),
                             [(n, len(c), zlib.crc32(c) or 1) for n, c in entries])
            target = os.path.join(tmp, "out")
            self.assertEqual(run("--extract", path, target).returncode, 0)
            self.assertEqual(folder_files(target), {"run.exe": PROGRAM, "sub/a.txt": b"a" * 5000, "sub/b": b""})

    def test_one_flipped_byte_fails_verify(self):
        offset, frame, length = find_block(self.block)
        self.assertEqual((offset, length), (0, len(self.block)))
        places = {
            "signature": 1,
            "frame header": 5,
            "first block": 12,
            "middle of the frame": 3 + frame // 2,
            "last frame byte": 3 + frame - 1,
            "trailer": length - 8,
        }
        if length - 8 > 3 + frame:
            places["padding"] = 3 + frame
        for place, at in places.items():
            with self.subTest(place), TempDir() as tmp:
                damaged = bytearray(self.block)
                damaged[at] ^= 0x20
                path = self.write(tmp, "damaged.bin", damaged)
                result = run("--verify", path)
                self.assertEqual(result.returncode, 2, place)
                self.assertRegex(text(result.stdout), "^" + re.escape(path) +
                                 ": (the attached data is damaged|no attached data found)")
                self.assertRegex(text(result.stdout), r"\n%s: not ok: \d+ problems?\n$" % re.escape(path))
                target = os.path.join(tmp, "out")
                self.assertEqual(run("--extract", path, target).returncode, 2)
                self.assertFalse(os.path.exists(target), "a damaged block extracted files")

    def test_structural_damage_is_named(self):
        good = ("run.exe", b"MZ")
        stream = attached_data.file_stream([good])
        cases = {
            "checksum mismatch": (attached_data.file_stream([good + (0x04030201,)]),
                                  r"entry 1 \(run\.exe\): the checksum is 04030201 but the content gives"),
            "checksum 0": (attached_data.file_stream([good + (0,)]), r"the checksum is 0"),
            "no terminator": (attached_data.file_stream([good], terminated=False),
                              r"the stream ends inside the name of entry 2"),
            "bytes after the terminator": (stream + b"junk", r"bytes follow the stream's terminator"),
            "cut content": (stream[:len(attached_data.entry(*good)) - 1], r"ends inside the content of entry 1"),
            "no entries": (attached_data.file_stream([]), r"the attached data holds no program to run"),
            "name too long": (attached_data.file_stream([("n" * 1024, b"")]), r"longer than 1023 UTF-16 units"),
        }
        for label, (damaged, pattern) in cases.items():
            with self.subTest(label), TempDir() as tmp:
                path = self.write(tmp, "block.bin", attached_data.block(attached_data.frame(damaged, "-3")))
                result = run("--verify", path)
                self.assertEqual(result.returncode, 2, label)
                self.assertRegex(text(result.stdout), pattern)

    def test_totals_count_what_came_before_the_damage(self):
        entries = [("run.exe", b"MZ" * 100), ("b.txt", b"hello")]
        cut = attached_data.file_stream(entries, terminated=False)
        cases = {
            # (the stream, the whole entries before the damage, their bytes)
            "cut inside the name of entry 3": (cut + b"c\0", 1 + 1, 200 + 5),
            "cut inside the content of entry 2": (cut[:-2], 1, 200),
        }
        for label, (stream, files, content) in cases.items():
            with self.subTest(label), TempDir() as tmp:
                frame = attached_data.frame(stream, "-3", "--no-content-size")
                window_log = (frame_window(frame, 0)[0] - 1).bit_length()
                path = self.write(tmp, "damaged.bin", attached_data.block(frame))
                listing = run("--list", path)
                self.assertEqual(listing.returncode, 2)
                self.assertIn("\n%d files, %d bytes; stream %d bytes, window 2^%d\n"
                              % (files, content, len(stream), window_log), text(listing.stdout))
                document = json.loads(run("--list", path, "--json").stdout)
                self.assertEqual((document["frame"]["window_log"], document["frame"]["stream_bytes"]),
                                 (window_log, len(stream)))

    def test_window_above_the_limit_is_refused(self):
        with TempDir() as tmp:
            block = attached_data.block_of([("run.exe", b"MZ" * 1000)], "--ultra", "-22", "--long=28", "--no-content-size")
            path = self.write(tmp, "wide.bin", block)
            result = run("--verify", path)
            self.assertEqual(result.returncode, 2)
            self.assertRegex(text(result.stdout), r"window is \d+ bytes, above 2\^27")

    def test_extract_refuses_names_that_leave_the_folder(self):
        names = ["..\\x", "a\\..\\..\\x", "\\x", "/x", "C:\\x", "C:x", "a\\\\b", ".\\x", "a/../../x"]
        for name in names:
            with self.subTest(name), TempDir() as tmp:
                path = self.write(tmp, "evil.bin", attached_data.block_of([("run.exe", b"MZ"), (name, b"evil")], "-3"))
                target = os.path.join(tmp, "deep", "target")
                result = run("--extract", path, target)
                self.assertEqual(result.returncode, 2)
                self.assertRegex(text(result.stderr), r"entry 2 \(.*\): an? ")
                self.assertRegex(text(result.stderr), r"\d+ problems?; nothing was extracted\n$")
                self.assertEqual(sorted(os.listdir(tmp)), ["evil.bin"], "something was written")
                self.assertNotEqual(run("--verify", path).returncode, 0)

    def test_control_characters_of_names_never_reach_the_terminal(self):
        # A name may hide the verdict from a terminal: carriage return, erase
        # the line, conceal what follows.
        hiding = "\r\x1b[2Kok\x1b[8m"
        entries = [("run.exe", b"MZ"), (hiding, b"x"), (hiding.upper(), b"y"), ("bad" + hiding, b"z", 7)]
        with TempDir() as tmp:
            path = self.write(tmp, "hiding.bin", attached_data.block_of(entries, "-3"))
            for command in (["--list", path], ["--verify", path], ["--extract", path, os.path.join(tmp, "out")]):
                with self.subTest(command[0]):
                    result = run(*command)
                    self.assertEqual(result.returncode, 2)
                    said = text(result.stdout + result.stderr)
                    self.assertIn("\\x1B[2Kok", said)
                    self.assertEqual(re.findall(r"[\x00-\x09\x0b-\x1f\x7f]", said), [])

    def test_json_of_a_small_file_of_many_entries_needs_little_memory(self):
        # 500000 empty entries of one name compress to a few kilobytes; each is
        # listed and each clashes with the first, but neither list is held.
        count = 500000
        stream = attached_data.entry("run.exe", PROGRAM) + attached_data.entry("a", b"") * (count + 1) + b"\0\0"
        limit = 200 << 20
        with TempDir() as tmp:
            path = self.write(tmp, "many.bin", attached_data.block(attached_data.frame(stream, "-3")))
            self.assertLess(os.path.getsize(path), 1 << 16)
            for command in ("--list", "--verify"):
                with self.subTest(command):
                    result = run(command, path, "--json", preexec_fn=lambda: resource.setrlimit(
                        resource.RLIMIT_AS, (limit, limit)))
                    self.assertEqual(result.returncode, 2, text(result.stderr))
                    document = json.loads(result.stdout)
                    self.assertEqual(len(document["entries"]), count + 2)
                    self.assertEqual(document["entries"][-1], {"name": "a", "size": 0, "crc32": 1})
                    self.assertEqual(len(document["problems"]), count)
                    self.assertEqual(document["problems"][-1], "entry %d (a) and entry 2: one name to Windows, "
                                     "which ignores case and reads / as \\" % (count + 2))

    def test_many_signatures_whose_frames_run_to_the_end(self):
        # Each 12-byte unit is a raw block header, the signature and a frame
        # header, so that every signature starts a frame that runs on to the
        # file's end: a search that parses each one is quadratic in the size.
        unit = bytes.fromhex("480000") + attached_data.SIGNATURE + attached_data.FRAME_MAGIC + b"\0\0"
        with TempDir() as tmp:
            path = self.write(tmp, "units.bin", unit * (12 << 20 // 12))
            for command in (["--list", path], ["--verify", path], ["--extract", path, os.path.join(tmp, "out")]):
                with self.subTest(command[0]):
                    result = run(*command, timeout=120)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn("the attached data is damaged: the zstd frame is cut short",
                                  text(result.stdout + result.stderr))
            self.assertEqual(os.listdir(tmp), ["units.bin"])

    def test_extract_writes_only_into_a_new_or_empty_folder_and_never_through_a_link(self):
        entries = [("run.exe", PROGRAM), ("sub\\deep\\f.txt", b"inside")]
        with TempDir() as tmp:
            path = self.write(tmp, "block.bin", attached_data.block_of(entries, "-3"))
            outside = os.path.join(tmp, "outside")
            os.mkdir(outside)
            cases = {
                # (what is in the folder before, the message)
                "a file": ({"keep.txt": b"mine"}, "the folder is not empty"),
                "a link to a folder outside": ({"sub": ("link", outside)}, "the folder is not empty"),
            }
            for label, (before, message) in cases.items():
                with self.subTest(label):
                    target = os.path.join(tmp, label.replace(" ", "-"))
                    make_tree(target, before)
                    result = run("--extract", path, target)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(message, text(result.stderr))
                    self.assertEqual(os.listdir(outside), [])
            # An empty folder, or none, is written.
            for label in ("empty", "new"):
                target = os.path.join(tmp, label)
                if label == "empty":
                    os.mkdir(target)
                self.assertEqual(run("--extract", path, target).returncode, 0)
                self.assertEqual(folder_files(target), {"run.exe": PROGRAM, "sub/deep/f.txt": b"inside"})

    def test_not_a_launcher(self):
        with TempDir() as tmp:
            for label, data in (("empty", b""), ("text", b"hello " * 100),
                                ("signature only", b"xxZUQ\x28\xb5\x2f\xfd" + b"\0" * 64)):
                with self.subTest(label):
                    path = self.write(tmp, label, data)
                    result = run("--list", path)
                    self.assertEqual(result.returncode, 2)
                    self.assertRegex(text(result.stdout), "\n   problem    "
                                     "(no attached data found: not a Quarlo launcher|the attached data is damaged)")


    def test_help_names_the_exit_code_of_each_kind_of_end(self):
        helped = " ".join(text(run("--help").stdout).split())
        codes = re.search(r"Exit codes: (.*?)\.(?: |$)", helped).group(1)
        meaning = dict(re.match(r"(\d) (.*)", part).groups() for part in re.split(r"[;,] (?=\d )", codes))
        damaged = bytearray(self.block)
        damaged[len(damaged) // 2] ^= 0x20
        with TempDir() as tmp:
            cases = {
                # (the run, a word the help must give for its exit code)
                "a damaged launcher": (["--verify", self.write(tmp, "damaged.bin", damaged)], "launcher"),
                "no launcher": (["--list", self.write(tmp, "text.txt", b"hello")], "launcher"),
                "an unreadable file": (["--verify", os.path.join(tmp, "missing.exe")], "bad input"),
                "an unknown option": (["--no-such-option"], "bad input"),
            }
            for label, (command, word) in cases.items():
                with self.subTest(label):
                    code = str(run(*command).returncode)
                    self.assertIn(word, meaning.get(code, ""), "exit code %s: %s" % (code, codes))

if __name__ == "__main__":
    unittest.main()
