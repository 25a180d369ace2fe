"""A launcher whose attached data does not start with the signature refuses it:
one line on standard output, exit code 2, nothing unpacked, nothing started."""

import os
import unittest

import attached_data
import harness


def damaged_blocks():
    """A valid block with one byte of the signature changed in turn (its letter case flipped)."""
    with open(harness.PROBE, "rb") as f:
        block = attached_data.block_of([("app.exe", f.read())])
    for position in range(len(attached_data.SIGNATURE)):
        damaged = bytearray(block)
        damaged[position] ^= 0x20
        yield "byte %d is %r" % (position, bytes(damaged[:3])), bytes(damaged)


class AttachedDataHeaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        cls.cases = []
        for name, block in damaged_blocks():
            for console in (False, True):
                work = harness.scratch("header")
                out = os.path.join(work, "launcher.exe")
                harness.pack(out, attached_data=block, console=console, options=["--quiet"])
                cls.cases.append(("%s, %s" % (name, "console" if console else "gui"), out, os.path.join(work, "target")))

    def test_refused_with_message_on_stdout(self):
        for name, launcher, target in self.cases:
            with self.subTest(name):
                result = harness.run(launcher)
                self.assertEqual(result.exit_code, 2)
                self.assertEqual(result.stdout, harness.HEADER_ERROR)
                self.assertEqual(result.stderr, b"")
                self.assertIsNone(result.report, "the program was started")
                self.assertFalse(os.path.exists(target), "the target directory was made")

    def test_refused_without_standard_handles(self):
        for name, launcher, target in self.cases:
            with self.subTest(name):
                result = harness.run(launcher, stdin="none", stdout="none", stderr="none")
                self.assertEqual(result.exit_code, 2)
                self.assertIsNone(result.report, "the program was started")
                self.assertFalse(os.path.exists(target), "the target directory was made")


if __name__ == "__main__":
    unittest.main()
