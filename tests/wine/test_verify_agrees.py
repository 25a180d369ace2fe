"""quarlo-pack --verify judges a launcher as the launcher itself fares: for
each crafted launcher of the table, --verify's verdict and lines, --extract's
result, and, where Wine meets the case as Windows does, the real launcher's
own outcome. "ok" must mean that the launcher unpacks every entry with its
content and starts its program; any problem, that it does not."""

import json
import os
import re
import struct
import subprocess
import unittest

import attached_data
import harness

DECODE_ERROR = b"Error, couldn't decode attached data.\r\n"


def probe_bytes():
    with open(harness.PROBE, "rb") as f:
        return f.read()


def optional_header(image):
    return struct.unpack_from("<I", image, 0x3C)[0] + 24


def set_stack_reserve(image, block):
    image[optional_header(image) + 72:optional_header(image) + 80] = struct.pack("<Q", 1 << 62)


def flip_frame_byte(image, block):
    image[bytes(image).find(block) + 40] ^= 0x10


def cut_to_the_block_end(image, block):
    """Cut right after the attached block, so that the block is whole but the
    sections after it are not."""
    del image[bytes(image).find(block) + len(block):]


def swap_for_another_block_of_its_length(image, block):
    """The block of another build, as long as the launcher's own, in its place."""
    other = attached_data.block_of([("app.exe", probe_bytes()), ("x.txt", b"y")])
    if len(other) != len(block):
        raise AssertionError("the other block is %d bytes, not %d" % (len(other), len(block)))
    at = bytes(image).find(block)
    image[at:at + len(block)] = other


def other_names(*names):
    """Entries after the program: each name with content of its own."""
    return [(name, ("content of entry %d" % i).encode()) for i, name in enumerate(names)]


# (label, entries after app.exe (or in its place, when the first is named
#  app.exe) or an edit of a good launcher, verify's line, what the launcher
#  does under Wine: "runs", "decode" (the decode message, exit 2), "open"
#  (cannot open a file for writing, exit 2), "launch" (the system refuses to
#  start the program, exit 2), "unpacked wrong" (it starts, but a file does
#  not hold its entry's content), "not started" (the system refuses the image
#  or it does not end), None when Wine does not meet the case as Windows does)
ROWS = [
    ("a good launcher", other_names("sub\\a.txt", "b.txt"), None, "runs"),
    ("a main entry that is a text file", [("app.exe", b"echo this is no program\r\n")] + other_names("b.txt"),
     r'entry 1 \(app\.exe\): the launcher cannot start it: not a Windows program', "launch"),
    ("the block of another build, of its length", swap_for_another_block_of_its_length,
     r'image: the spec "[^"]*" does not name the build id of the attached data', "unpacked wrong"),
    ("a component of dots", other_names("d\\...\\f.txt"), r"entry 2 \(d\\\.\.\.\\f\.txt\): the name ends in a dot",
     "decode"),
    ("a file and then a folder of one name", other_names("ab", "ab\\c"),
     r"entry 3 \(ab\\c\) and entry 2: one names as a folder what the other names as a file", "open"),
    ("a folder and then a file of one name", other_names("ab\\c", "ab"),
     r"entry 3 \(ab\) and entry 2: one names as a folder", "open"),
    ("CON", other_names("CON"), r'entry 2 \(CON\): "CON" is a reserved device name', "decode"),
    ("nul.txt", other_names("nul.txt"), r'entry 2 \(nul\.txt\): "nul" is a reserved device name', "decode"),
    ("a device folder", other_names("d\\con\\f.txt"), r'entry 2 \(d\\con\\f\.txt\): "con" is a reserved device name',
     "decode"),
    ("COM1", other_names("COM1"), r'entry 2 \(COM1\): "COM1" is a reserved device name', "decode"),
    ("lib\\AUX.txt", other_names("lib\\AUX.txt"), r'entry 2 \(lib\\AUX\.txt\): "AUX" is a reserved device name',
     "decode"),
    ("reserved characters", other_names("a<b>|?*"), r"entry 2 \(a<b>\|\?\*\): the name holds the character <",
     None),
    ("a trailing dot beside the plain name", other_names("a", "a."), r"entry 3 \(a\.\): the name ends in a dot", None),
    ("one path with / and \\", other_names("d\\f.txt", "d/f.txt"),
     r"entry 3 \(d/f\.txt\) and entry 2: one name to Windows", "unpacked wrong"),
    ("names equal but for case", other_names("Read.me", "READ.ME"),
     r"entry 3 \(READ\.ME\) and entry 2: one name to Windows", None),
    ("\u00df and SS are two names", other_names("stra\u00dfe", "STRASSE"), None, "runs"),
    ("a stored checksum of 0", [("zero.bin", b"never written", 0)], r"entry 2 \(zero\.bin\): the checksum is 0",
     "decode"),
    ("a wrong checksum", [("bad.bin", b"content", 0x1234)], r"entry 2 \(bad\.bin\): the checksum is 00001234 but",
     "decode"),
    ("a flipped bit in the frame", flip_frame_byte, r"the attached data is damaged", "decode"),
    ("cut after its block", cut_to_the_block_end, r"image: the file ends at \d+ bytes, before the end of section",
     "not started"),
    ("a damaged stack reserve", set_stack_reserve, r"image: the optional header's SizeOfStackReserve differs",
     "not started"),
]


class VerifyAgreesWithTheLauncher(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()

    def launcher(self, work, crafted):
        """The launcher of the row, the entries it holds and the folder it unpacks into."""
        path = os.path.join(work, "launcher.exe")
        program = ("app.exe", probe_bytes())
        target = os.path.join(work, "target")
        if callable(crafted):
            entries = [program, ("x.txt", b"x")]
            block = attached_data.block_of(entries)
            # A folder of the build, which the block of another would unpack into.
            packed = harness.pack(path, attached_data=block, spec=harness.wine_path(target) + "\\{BUILD_ID}",
                                  options=["--json"])
            target = os.path.join(target, json.loads(packed.stdout)["build_id"])
            with open(path, "rb") as f:
                image = bytearray(f.read())
            crafted(image, block)
            with open(path, "wb") as f:
                f.write(image)
        else:
            entries = crafted if crafted[0][0] == "app.exe" else [program] + crafted
            # The packer refuses these names: the block is placed after the build.
            harness.pack_hand_made(path, attached_data.block_of(entries), options=["--quiet"])
        return path, entries, target

    def launcher_outcome(self, path, entries, target):
        try:
            result = harness.run(path, timeout=20)
        except RuntimeError as failure:
            if "CreateProcessW failed" in str(failure):
                return "not started"
            raise
        if result.timed_out:
            return "not started"
        if (result.exit_code, result.stdout, result.stderr) == (2, DECODE_ERROR, b""):
            return "decode"
        if result.exit_code == 2 and re.match(rb"^Error, failed to open '[^']+' for writing\.\r\n$", result.stderr):
            return "open"
        if result.exit_code == 2 and result.stderr.startswith(b"Error, couldn't launch child"):
            return "launch"
        self.assertEqual((result.exit_code, result.stderr), (0, b""))
        self.assertIsNotNone(result.report, "the program was not started")
        for name, content, *_ in entries:
            with open(os.path.join(target, *name.replace("/", "\\").split("\\")), "rb") as f:
                if f.read() != content:
                    return "unpacked wrong"
        return "runs"

    def test_table(self):
        for label, crafted, line, outcome in ROWS:
            with self.subTest(label):
                work = harness.scratch("agree")
                path, entries, target = self.launcher(work, crafted)
                verdict = subprocess.run([harness.PACK, "--verify", path], capture_output=True)
                shown = verdict.stdout.decode("utf-8", "replace")
                out = os.path.join(work, "extracted")
                extracted = subprocess.run([harness.PACK, "--extract", path, out], capture_output=True)
                if line is None:
                    self.assertEqual(verdict.returncode, 0, shown)
                    self.assertRegex(shown, r"^%s: ok: \d+ files" % re.escape(path))
                    self.assertEqual(extracted.returncode, 0, extracted.stderr)
                    for name, content, *_ in entries:
                        with open(os.path.join(out, *name.split("\\")), "rb") as f:
                            self.assertEqual(f.read(), content, name)
                else:
                    self.assertEqual(verdict.returncode, 2, shown)
                    self.assertRegex(shown, "(^|\n)" + re.escape(path) + ": " + line)
                    self.assertRegex(shown, r"\n%s: not ok: \d+ problems?\n$" % re.escape(path))
                    self.assertEqual(extracted.returncode, 2)
                    self.assertFalse(os.path.exists(out) and os.listdir(out), "a launcher with a problem extracted")
                if outcome is not None:
                    seen = self.launcher_outcome(path, entries, target)
                    self.assertEqual(seen, outcome)
                    self.assertEqual(seen == "runs", line is None, "--verify and the launcher disagree")


if __name__ == "__main__":
    unittest.main()
