#!/usr/bin/env python3
"""Draws the project's default launcher icon into resources/default.ico.

Ten 32-bit images, 256 to 16 pixels square (largest first): the 256 one as PNG,
the others as DIBs with alpha and an AND mask. The design is a rounded blue
square holding a white ring with an orange tail. Shapes are signed distance
functions, so every size is drawn crisply with one pixel of anti-aliasing.
Run: python3 scripts/make-default-icon.py [OUT.ico]
"""
import math
import os
import struct
import sys
import zlib

SIZES = [256, 128, 96, 64, 48, 40, 32, 24, 20, 16]
TOP = (0x2F, 0x7F, 0xD0)
BOTTOM = (0x17, 0x3E, 0x8C)
RING = (0xFF, 0xFF, 0xFF)
TAIL = (0xFF, 0xA5, 0x3A)


def rounded_square(x, y):
    # Distance to a square of half-size 0.46 with corners of radius 0.19, centred.
    half, radius = 0.46, 0.19
    qx = abs(x - 0.5) - (half - radius)
    qy = abs(y - 0.5) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def ring(x, y):
    return abs(math.hypot(x - 0.47, y - 0.46) - 0.24) - 0.045


def tail(x, y):
    # A capsule from (0.60, 0.60) to (0.79, 0.79).
    ax, ay, bx, by, radius = 0.60, 0.60, 0.79, 0.79, 0.058
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - t * dx, py - t * dy) - radius


def coverage(distance, size):
    # Distance in pixels, ramped over one pixel around the edge.
    return max(0.0, min(1.0, 0.5 - distance * size))


def over(under, colour, alpha):
    # Straight-alpha "over" of one layer onto (r, g, b, a) in 0..1.
    r, g, b, a = under
    out = alpha + a * (1 - alpha)
    if out <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = [(c / 255 * alpha + u * a * (1 - alpha)) / out for c, u in zip(colour, (r, g, b))]
    return (mix[0], mix[1], mix[2], out)


def draw(size):
    """Rows top to bottom of (r, g, b, a) bytes."""
    rows = []
    for j in range(size):
        row = []
        y = (j + 0.5) / size
        shade = [t + (b - t) * y for t, b in zip(TOP, BOTTOM)]
        for i in range(size):
            x = (i + 0.5) / size
            pixel = over((0.0, 0.0, 0.0, 0.0), shade, coverage(rounded_square(x, y), size))
            pixel = over(pixel, RING, coverage(ring(x, y), size) * pixel[3])
            pixel = over(pixel, TAIL, coverage(tail(x, y), size) * pixel[3])
            row.append(tuple(int(round(c * 255)) for c in pixel))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib(rows):
    size = len(rows)
    mask_stride = (size + 31) // 32 * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # DIBs run bottom-up
        bits = bytearray(mask_stride)
        for i, (r, g, b, a) in enumerate(row):
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "default.ico")
    images = [png(draw(s)) if s == 256 else dib(draw(s)) for s in SIZES]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(SIZES, images):
        edge = 0 if size == 256 else size
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out, "wb") as f:
        f.write(directory + b"".join(images))


if __name__ == "__main__":
    main()
