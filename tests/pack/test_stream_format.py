"""The attached data the packer writes, read back independently: the frame is
cut out by hand, decoded by the reference zstd tool, and the file stream parsed
here; order, names, sizes, checksums and the trailer must all match the tree."""
import os
import random
import struct
import unittest
import zlib

import attached_data
from packtest import (MAX_WINDOW, PROGRAM, SIGNATURE, TempDir, find_block, frame_length, frame_window, make_tree,
                      parse_stream, run, text, zstd_decode)

RANDOM = os.urandom(400 * 1024)  # crosses the packer's 128 KiB staging buffer

TREE = {
    "main/app.exe": PROGRAM + b" the program",
    "main/lib.dll": b"library",
    "zeta.txt": b"z",
    "Alpha.txt": b"A",
    "b.txt": b"bee",
    "empty.txt": b"",
    "link.txt": ("link", "b.txt"),
    "\ue000.txt": b"private use",
    "\U0001F600.txt": b"astral",
    "a/x.bin": RANDOM,
    "a/c.txt": b"see",
    "a/sub/y.txt": b"why",
    "linkdir": ("link", "a/sub"),
    "emptydir": None,
}

# The main executable first; then each folder's files before its subfolders,
# each group in UTF-16 code-unit order (U+1F600 is D83D DE00, before U+E000).
EXPECTED_ORDER = [
    ("main\\app.exe", PROGRAM + b" the program"),
    ("Alpha.txt", b"A"),
    ("b.txt", b"bee"),
    ("empty.txt", b""),
    ("link.txt", b"bee"),
    ("zeta.txt", b"z"),
    ("\U0001F600.txt", b"astral"),
    ("\ue000.txt", b"private use"),
    ("a\\c.txt", b"see"),
    ("a\\x.bin", RANDOM),
    ("a\\sub\\y.txt", b"why"),
    ("linkdir\\y.txt", b"why"),
    ("main\\lib.dll", b"library"),
]


def word_text(length):
    generator = random.Random(5)
    words = [bytes(generator.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(generator.randint(2, 9)))
             for _ in range(3000)]
    out = bytearray()
    while len(out) < length:
        out += b" ".join(generator.choice(words) for _ in range(12)) + b"\n"
    return bytes(out)


class StreamFormat(unittest.TestCase):
    def pack_block(self, tmp, *options, main="main\\app.exe"):
        app = os.path.join(tmp, "app")
        if not os.path.exists(app):
            make_tree(app, TREE)
        block_path = os.path.join(tmp, "attached.bin")
        result = run(app, "--main", main, "--emit-attached-data", block_path, "--quiet", *options)
        self.assertEqual(result.returncode, 0, text(result.stderr))
        with open(block_path, "rb") as f:
            return f.read()

    def test_block_layout_and_stream_match_the_tree(self):
        with TempDir() as tmp:
            block = self.pack_block(tmp)
        self.assertEqual(block[:7], SIGNATURE)
        length = frame_length(block, 3)
        trailer_at = len(block) - 8
        self.assertEqual(trailer_at % 8, 0)
        self.assertEqual(struct.unpack("<Q", block[trailer_at:])[0], trailer_at)
        self.assertLess(trailer_at - (3 + length), 8, "padding of 8 or more bytes")
        self.assertEqual(block[3 + length:trailer_at], b"\0" * (trailer_at - 3 - length))
        self.assertEqual(find_block(block), (0, length, len(block)))

        window, dictionary_flag, _ = frame_window(block, 3)
        self.assertLessEqual(window, MAX_WINDOW)
        self.assertEqual(dictionary_flag, 0)
        self.assertEqual((block[7] >> 2) & 1, 1, "the frame carries its content checksum")

        entries = parse_stream(zstd_decode(block[3:3 + length]))
        self.assertEqual([(name, content) for name, _, _, content in entries], EXPECTED_ORDER)
        for name, size, checksum, content in entries:
            self.assertEqual(size, len(content), name)
            self.assertEqual(checksum, zlib.crc32(content) or 1, name)
        self.assertEqual(dict((e[0], e[2]) for e in entries)["empty.txt"], 1, "crc32 0 is stored as 1")

    def test_every_padding_length(self):
        # Incompressible programs one byte apart: the frame grows by one byte
        # each time, so the padding before the trailer takes all eight lengths.
        # Fixed bytes: now and then fresh random ones hold a short match.
        noise = random.Random(8).randbytes(107)
        paddings = set()
        for extra in range(8):
            with self.subTest(extra=extra), TempDir() as tmp:
                make_tree(os.path.join(tmp, "app"), {"main/app.exe": PROGRAM + noise[:100 + extra]})
                block = self.pack_block(tmp, "--level", "1")
                length = frame_length(block, 3)
                padding = len(block) - 8 - 3 - length
                self.assertIn(padding, range(8))
                self.assertEqual(block[3 + length:-8], b"\0" * padding)
                self.assertEqual(struct.unpack("<Q", block[-8:])[0], len(block) - 8)
                paddings.add(padding)
        self.assertEqual(paddings, set(range(8)), "the inputs did not reach every padding length")

    def test_same_bytes_whatever_the_thread_count(self):
        # Text with matches near and far, at the default level, in three 1 MiB
        # jobs (a 2^18 window), each starting with the window before it and
        # long-distance matching on: the frame's tail then differs between one
        # zstd worker and none.
        with TempDir() as tmp:
            make_tree(os.path.join(tmp, "app"), {"main/app.exe": PROGRAM + word_text(5 << 19)})
            blocks = [self.pack_block(tmp, "--window-log", "18", "--threads", threads)
                      for threads in ("1", "3", str(max(4, os.cpu_count() or 4)))]
        self.assertEqual(blocks[0], blocks[1])
        self.assertEqual(blocks[0], blocks[2])

    def test_main_given_with_slashes_leads_once(self):
        with TempDir() as tmp:
            block = self.pack_block(tmp, main="main/app.exe")
        names = [e[0] for e in parse_stream(zstd_decode(block[3:3 + frame_length(block, 3)]))]
        self.assertEqual(names[0], "main\\app.exe")
        self.assertEqual(names.count("main\\app.exe"), 1)

    def test_window_log_bounds_the_declared_window(self):
        # A stream well above 4 KiB: --window-log 12 must give exactly 2^12,
        # and the default gives the smallest power of two holding the stream.
        stream_length = len(attached_data.file_stream(EXPECTED_ORDER))
        smallest = 1 << max(10, (stream_length - 1).bit_length())
        for options, expected in (((), smallest), (("--window-log", "12"), 1 << 12),
                                  (("--window-log", "27", "--level", "3"), smallest)):
            with self.subTest(options=options), TempDir() as tmp:
                block = self.pack_block(tmp, *options)
                self.assertEqual(frame_window(block, 3)[0], expected)
                entries = parse_stream(zstd_decode(block[3:3 + frame_length(block, 3)]))
                self.assertEqual([(e[0], e[3]) for e in entries], EXPECTED_ORDER)


if __name__ == "__main__":
    unittest.main()
