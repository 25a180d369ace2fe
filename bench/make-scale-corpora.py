#!/usr/bin/env python3
"""Builds the large benchmark corpora from the PE files of installed Debian
packages (Wine's and MinGW-w64's DLLs and programs under /usr), so that every
run on a machine with the same packages gets the same bytes.

usage: make-scale-corpora.py PROBE.EXE OUT_DIR [NAME...]

  many-files    10,000 files of 1 to 64 KiB (sizes spread evenly over their
                logarithm) in 200 folders, two levels deep
  many-folders  4,000 files of the same kind in 2,000 folders, three deep
  large         whole PE files in path order up to about 500 MB

Each file of the first two is a slice of one PE file, drawn by a fixed-seed
generator. Every corpus has the probe as main.exe. Writes OUT_DIR/NAME and
OUT_DIR/NAME.manifest (size and path of each file). Without NAME, all three.
"""

import os
import random
import shutil
import sys

SOURCES = ["/usr/lib/x86_64-linux-gnu/wine", "/usr/lib/gcc/x86_64-w64-mingw32", "/usr/x86_64-w64-mingw32"]
LARGE_BYTES = 500 * 1000 * 1000


def peFiles():
    """Every .dll and .exe under the sources, in path order."""
    found = []
    for source in SOURCES:
        for directory, _, names in os.walk(source):
            for name in names:
                if name.lower().endswith((".dll", ".exe")):
                    found.append(os.path.join(directory, name))
    return sorted(found)


def write(root, relative, data):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (0, 0))  # fixed times: a tar of the tree is the same every run


def slices(out, files, folders, seed):
    """`files` slices of 1 to 64 KiB of the PE files, spread over `folders`."""
    generator = random.Random(seed)
    sources = [p for p in peFiles() if os.path.getsize(p) >= 64 << 10]
    made = []
    for index in range(files):
        source = sources[generator.randrange(len(sources))]
        length = int(2 ** generator.uniform(10, 16))
        with open(source, "rb") as f:
            f.seek(generator.randrange(os.path.getsize(source) - length + 1))
            data = f.read(length)
        folder = folders[index % len(folders)]
        relative = os.path.join(folder, "f%05d.bin" % index)
        write(out, relative, data)
        made.append(relative)
    return made


def manyFiles(out):
    folders = [os.path.join("lib%02d" % (k // 10), "mod%03d" % k) for k in range(200)]
    return slices(out, 10000, folders, 14)


def manyFolders(out):
    folders = [os.path.join("pkg%02d" % (k // 100), "sub%02d" % (k // 10 % 10), "dir%04d" % k) for k in range(2000)]
    return slices(out, 4000, folders, 15)


def large(out):
    made, total = [], 0
    for source in peFiles():
        if total >= LARGE_BYTES:
            break
        relative = os.path.join("bin", os.path.relpath(source, "/usr").replace(os.sep, "_"))
        with open(source, "rb") as f:
            write(out, relative, f.read())
        made.append(relative)
        total += os.path.getsize(source)
    return made


CORPORA = {"many-files": manyFiles, "many-folders": manyFolders, "large": large}


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    probe, root = sys.argv[1:3]
    for name in sys.argv[3:] or list(CORPORA):
        out = os.path.join(root, name)
        if os.path.exists(out):
            shutil.rmtree(out)
        os.makedirs(out)
        with open(probe, "rb") as f:
            write(out, "main.exe", f.read())
        made = ["main.exe"] + CORPORA[name](out)
        total = 0
        with open(out + ".manifest", "w") as f:
            for relative in made:
                size = os.path.getsize(os.path.join(out, relative))
                total += size
                f.write("%d %s\n" % (size, relative))
        print("%s: %d files, %d bytes (%.1f MiB)" % (name, len(made), total, total / 2**20))


if __name__ == "__main__":
    main()
