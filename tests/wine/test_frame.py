"""Damaged attached data after a good signature: the launcher ends with the
decode message on standard output and exit code 2, and the program never starts."""

import os
import struct
import unittest

import attached_data
import harness

DECODE_ERROR = b"Error, couldn't decode attached data.\r\n"


def frame_of(stream):
    return attached_data.frame(stream, "--no-check", "-3")


def raw_frame(content, descriptor, window, extra=b""):
    """One frame of one raw block, with a chosen header descriptor and window descriptor."""
    header = (len(content) << 3) | 1  # raw block, the last one
    return attached_data.FRAME_MAGIC + bytes([descriptor, window]) + extra + struct.pack("<I", header)[:3] + content


def damaged_blocks():
    with open(harness.PROBE, "rb") as f:
        entries = [("app.exe", f.read()), ("data.bin", os.urandom(300000))]
    frame = frame_of(attached_data.file_stream(entries))
    reserved = bytearray(frame)
    reserved[6:9] = b"\xff\xff\xff"  # the first block header: reserved block type
    small = attached_data.file_stream([("app.exe", b"MZ not run")])
    return [
        ("reserved block type", attached_data.block(bytes(reserved))),
        ("frame cut in the middle", attached_data.block(frame[:len(frame) // 2])),
        ("frame cut at its last byte, nothing after it", attached_data.block(frame[:-1], trailer=False)),
        ("stream ends before its terminator",
         attached_data.block(frame_of(attached_data.file_stream(entries, terminated=False)))),
        ("window of 2^27 + 2^24", attached_data.block(raw_frame(small, 0x00, 0x89))),
        ("frame names a dictionary", attached_data.block(raw_frame(small, 0x01, 0x70, b"\x07"))),
    ]


class DamagedFrameTest(unittest.TestCase):
    def test_decode_failure_ends_the_run(self):
        harness.check_setup()
        for name, block in damaged_blocks():
            with self.subTest(name):
                work = harness.scratch("frame")
                launcher = os.path.join(work, "launcher.exe")
                harness.pack(launcher, attached_data=block, options=["--quiet"])
                result = harness.run(launcher)
                self.assertEqual(result.exit_code, 2)
                self.assertEqual(result.stdout, DECODE_ERROR)
                self.assertEqual(result.stderr, b"")
                self.assertIsNone(result.report, "the program was started")

    def test_largest_window_decodes(self):
        # The same raw frame with a window of exactly 2^27 bytes is accepted.
        harness.check_setup()
        with open(harness.PROBE, "rb") as f:
            probe = f.read()
        work = harness.scratch("frame-window")
        launcher = os.path.join(work, "launcher.exe")
        stream = attached_data.file_stream([("app.exe", probe)])
        blocks = [stream[i:i + 131072] for i in range(0, len(stream), 131072)]
        frame = attached_data.FRAME_MAGIC + b"\x00\x88"
        for index, part in enumerate(blocks):
            last = 1 if index == len(blocks) - 1 else 0
            frame += struct.pack("<I", (len(part) << 3) | last)[:3] + part
        harness.pack(launcher, attached_data=attached_data.block(frame), options=["--quiet"])
        result = harness.run(launcher, env={"PROBE_EXIT": "7"})
        self.assertEqual(result.exit_code, 7)
        self.assertIsNotNone(result.report)


if __name__ == "__main__":
    unittest.main()
