#!/usr/bin/env python3
"""Builds the benchmark corpus: an application folder shaped like a mid-sized
desktop program, made only from files of installed Debian packages so that
every run (and every machine with the same packages) gets the same bytes.

usage: make-corpus.py PROBE.EXE ICON.ICO OUT_DIR [FIRST_PICK]

Shape: 65 files, about 84 MiB. The main program (probe.exe padded to 10 MiB)
comes first; 33 files in the root, 4 in plugins, 18 in five folders four
levels deep, 1 three levels deep, 9 small ones in graphics.
Writes OUT_DIR/main.exe and the tree, plus OUT_DIR.manifest (one line per
file: size and relative path, the main program first).
"""

import hashlib
import os
import shutil
import sys

DLL_DIR = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
MAIN = "main.exe"
MAIN_SIZE = 10 << 20

# Every 6th DLL in name order from the third on: with Wine 8.0's DLLs this is
# a realistic mix (one 26 MB library, many of 0.1 to 6 MB) that lands the
# tree at 84 MiB. FIRST_PICK (another start below 6) makes a second corpus of
# the same shape from other DLLs, none of them in the first.
PICK_START = 2
PICK_STEP = 6

# Where the 55 picked libraries go, in pick order: (folder, count).
PLACES = [
    ("", 32),
    ("plugins", 4),
    ("lib\\engine\\x64\\audio", 1),
    ("lib\\engine\\x64\\render", 10),
    ("lib\\engine\\x64\\net", 3),
    ("lib\\engine\\x64\\input", 1),
    ("lib\\engine\\x64\\script", 3),
    ("lib\\engine\\x64", 1),
]

SVG_NAMES = ["open", "save", "close", "undo", "redo", "search", "settings", "help"]


def svgText(index, name):
    """A small, distinct icon drawing; its shapes vary with the index."""
    hue = (index * 47) % 360
    shapes = []
    for k in range(6 + index):
        x = (k * 37 + index * 11) % 48 + 8
        y = (k * 23 + index * 29) % 48 + 8
        r = (k * 5 + index) % 9 + 3
        shapes.append('  <circle cx="%d" cy="%d" r="%d" fill="hsl(%d,60%%,%d%%)" opacity="0.8"/>'
                      % (x, y, r, (hue + k * 31) % 360, 30 + (k * 7) % 40))
        shapes.append('  <path d="M%d %d L%d %d L%d %d Z" stroke="#%06x" stroke-width="1.5" fill="none"/>'
                      % (x, y, (x + 17) % 64, (y + 5) % 64, (x + 3) % 64, (y + 19) % 64,
                         (index * 0x1f3d5b + k * 0x0a0b0c) & 0xFFFFFF))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">\n'
            '  <title>%s</title>\n%s\n</svg>\n' % (name, "\n".join(shapes)))


def place(root, relative, source=None, data=None):
    path = os.path.join(root, *relative.split("\\"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if source is not None:
        shutil.copyfile(source, path)
    else:
        with open(path, "wb") as f:
            f.write(data)
    os.utime(path, (0, 0))  # fixed times: a tar of the tree is the same every run
    return path


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    probe, icon, out = sys.argv[1:4]
    start = int(sys.argv[4]) if len(sys.argv) == 5 else PICK_START
    names = sorted(n for n in os.listdir(DLL_DIR) if n.lower().endswith(".dll"))
    picked = names[start::PICK_STEP][:sum(count for _, count in PLACES)]
    rest = [n for n in names if n not in set(picked)]

    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    manifest = []

    # The main program: the probe with an overlay of library bytes that are
    # not in the tree, so the padding compresses like code and not like zeros
    # or repeats. The PE loader ignores bytes past the last section.
    with open(probe, "rb") as f:
        image = bytearray(f.read())
    for name in rest:
        if len(image) >= MAIN_SIZE:
            break
        with open(os.path.join(DLL_DIR, name), "rb") as f:
            image += f.read(MAIN_SIZE - len(image))
    place(out, MAIN, data=bytes(image))
    manifest.append(MAIN)

    # The libraries get names of their own: a system library's name beside
    # the program would be loaded in place of the system's.
    index = 0
    for folder, count in PLACES:
        for name in picked[index:index + count]:
            relative = (folder + "\\" if folder else "") + "app_" + name
            place(out, relative, source=os.path.join(DLL_DIR, name))
            manifest.append(relative)
        index += count

    for i, name in enumerate(SVG_NAMES):
        relative = "graphics\\%s.svg" % name
        place(out, relative, data=svgText(i, name).encode("ascii"))
        manifest.append(relative)
    place(out, "graphics\\app.ico", source=icon)
    manifest.append("graphics\\app.ico")

    total = 0
    digest = hashlib.sha256()
    with open(out.rstrip("/") + ".manifest", "w") as f:
        for relative in manifest:
            path = os.path.join(out, *relative.split("\\"))
            size = os.path.getsize(path)
            total += size
            with open(path, "rb") as g:
                digest.update(relative.encode() + b"\0" + g.read())
            f.write("%d %s\n" % (size, relative))
    print("corpus: %d files, %d bytes (%.1f MiB), sha256 %s" % (len(manifest), total, total / 2**20,
                                                               digest.hexdigest()[:16]))


if __name__ == "__main__":
    main()
