"""The zstd frame inside an attached-data block, cut out by walking the
frame's block headers, so native zstd can decode exactly what the launcher
decodes."""

import struct

ZSTD_MAGIC = b"\x28\xb5\x2f\xfd"


def frame_length(data, start):
    """Length of the zstd frame that starts at data[start]."""
    if data[start:start + 4] != ZSTD_MAGIC:
        raise ValueError("no zstd frame at %d" % start)
    at = start + 4
    descriptor = data[at]
    at += 1
    content_size_flag = descriptor >> 6
    single_segment = (descriptor >> 5) & 1
    has_checksum = (descriptor >> 2) & 1
    at += 0 if single_segment else 1  # window descriptor
    at += (0, 1, 2, 4)[descriptor & 3]  # dictionary id
    at += (1 if single_segment else 0, 2, 4, 8)[content_size_flag]
    while True:
        header = data[at] | data[at + 1] << 8 | data[at + 2] << 16
        at += 3
        kind = (header >> 1) & 3
        if kind == 3:
            raise ValueError("reserved block type at %d" % (at - 3))
        at += 1 if kind == 1 else header >> 3  # an RLE block holds one byte
        if header & 1:
            break
    return at + (4 if has_checksum else 0) - start


def window_log(data, start):
    """The window the frame declares, as a power of two (rounded up)."""
    descriptor = data[start + 4]
    if (descriptor >> 5) & 1:
        return None  # single segment: the window is the content size
    window = data[start + 5]
    exponent, mantissa = window >> 3, window & 7
    log = 10 + exponent
    return log + (1 if mantissa else 0)


def cut_frame(block_path, frame_path):
    """Writes the frame of an attached-data block to frame_path; returns (frame bytes, window log)."""
    with open(block_path, "rb") as f:
        data = f.read()
    if data[:3] != b"ZUQ":
        raise ValueError("%s: no attached-data signature" % block_path)
    length = frame_length(data, 3)
    trailer = struct.unpack("<Q", data[-8:])[0]
    if trailer != (3 + length + 7) // 8 * 8 or trailer + 8 != len(data):
        raise ValueError("%s: the trailer does not match the frame" % block_path)
    with open(frame_path, "wb") as f:
        f.write(data[3:3 + length])
    return length, window_log(data, 3)
