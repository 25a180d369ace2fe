#!/usr/bin/env python3
"""Builds the benchmark corpora at scale from files of installed Debian
packages, so that every run on a machine with the same packages gets the same
bytes. Two corpora of each kind, the second made another way, so that a
figure can be checked on a corpus nobody tuned for:

usage: make-scale-corpora.py PROBE.EXE OUT_DIR [NAME...]

  many-files    10,000 slices of PE files, 1 to 64 KiB (sizes spread evenly
                over their logarithm), in 200 folders two levels deep
  text-files    10,000 slices of C headers, 1 to 8 KiB, cut at line ends, in
                100 folders
  many-folders  4,000 slices of PE files as in many-files, in 2,000 folders
                three deep
  text-folders  3,000 slices of C headers as in text-files, in 1,500 folders
                four deep
  small-files   10,000 slices of PE files, 1 to 16 KiB (sizes spread evenly),
                in 100 folders: the many small files of a warm start
  mid-app       3,000 slices of PE files, 1 to 40 KiB (spread evenly), about
                60 MB in 150 folders two levels deep
  large         whole PE files (Wine's and MinGW-w64's) in path order up to
                about 500 MB
  large-b       whole Wine DLLs in reverse name order up to about 400 MB

Slices are drawn by a fixed-seed generator. Every corpus has the probe as
main.exe. Writes OUT_DIR/NAME and OUT_DIR/NAME.manifest (size and path of
each file). Without NAME, all of them. QUARLO_BENCH_SCALE_SIZE (default 1)
scales every count of files and folders and every byte limit, for a short
run that shows the whole bench works (CI makes them at 0.01).
"""

import os
import random
import shutil
import sys

SOURCES = ["/usr/lib/x86_64-linux-gnu/wine", "/usr/lib/gcc/x86_64-w64-mingw32", "/usr/x86_64-w64-mingw32"]
WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
HEADERS = ["/usr/include", "/usr/x86_64-w64-mingw32/include"]
SIZE = float(os.environ.get("QUARLO_BENCH_SCALE_SIZE", "1"))
LARGE_BYTES = 500 * 1000 * 1000 * SIZE
LARGE_B_BYTES = 400 * 1000 * 1000 * SIZE


def scaled(count):
    """A count of files or folders at QUARLO_BENCH_SCALE_SIZE, one at least."""
    return max(1, round(count * SIZE))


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


def slices(out, files, folders, seed, largest_kib=64, even=False):
    """`files` slices of 1 to largest_kib KiB of the PE files, spread over `folders`; their sizes
    spread evenly over their logarithm, or with even over the sizes themselves."""
    generator = random.Random(seed)
    sources = [p for p in peFiles() if os.path.getsize(p) >= largest_kib << 10]
    made = []
    for index in range(files):
        source = sources[generator.randrange(len(sources))]
        if even:
            length = generator.randrange(1 << 10, (largest_kib << 10) + 1)
        else:
            length = int(2 ** generator.uniform(10, 10 + (largest_kib.bit_length() - 1)))
        with open(source, "rb") as f:
            f.seek(generator.randrange(os.path.getsize(source) - length + 1))
            data = f.read(length)
        folder = folders[index % len(folders)]
        relative = os.path.join(folder, "f%05d.bin" % index)
        write(out, relative, data)
        made.append(relative)
    return made


def headerFiles():
    """Every C header of at least 8 KiB under the header folders, in path order."""
    found = []
    for source in HEADERS:
        for directory, _, names in os.walk(source):
            for name in names:
                path = os.path.join(directory, name)
                if name.endswith(".h") and os.path.isfile(path) and os.path.getsize(path) >= 8 << 10:
                    found.append(path)
    return sorted(found)


def smallFiles(out):
    return slices(out, 10000, ["lib%03d" % k for k in range(100)], 18, largest_kib=16, even=True)


def midApp(out):
    folders = [os.path.join("part%d" % (k // 15), "mod%03d" % k) for k in range(150)]
    return slices(out, 3000, folders, 19, largest_kib=40, even=True)


def textSlices(out, files, folders, seed):
    """`files` slices of 1 to 8 KiB of C headers, each from a line start to a line end."""
    generator = random.Random(seed)
    sources = headerFiles()
    made = []
    for index in range(files):
        with open(sources[generator.randrange(len(sources))], "rb") as f:
            text = f.read()
        length = int(2 ** generator.uniform(10, 13))
        start = text.rfind(b"\n", 0, generator.randrange(len(text) - length + 1)) + 1
        end = text.find(b"\n", start + length)
        data = text[start:end + 1 if end >= 0 else len(text)]
        relative = os.path.join(folders[index % len(folders)], "f%05d.txt" % index)
        write(out, relative, data)
        made.append(relative)
    return made


def manyFiles(out):
    folders = [os.path.join("lib%02d" % (k // 10), "mod%03d" % k) for k in range(scaled(200))]
    return slices(out, scaled(10000), folders, 14)


def manyFolders(out):
    folders = [os.path.join("pkg%02d" % (k // 100), "sub%02d" % (k // 10 % 10), "dir%04d" % k)
               for k in range(scaled(2000))]
    return slices(out, scaled(4000), folders, 15)


def textFiles(out):
    return textSlices(out, scaled(10000), ["doc%03d" % k for k in range(scaled(100))], 16)


def textFolders(out):
    folders = [os.path.join("a%d" % (k // 500), "b%02d" % (k // 50 % 10), "c%d" % (k // 5 % 10), "d%04d" % k)
               for k in range(scaled(1500))]
    return textSlices(out, scaled(3000), folders, 17)


def wholeFiles(out, sources, limit):
    made, total = [], 0
    for source in sources:
        if total >= limit:
            break
        relative = os.path.join("bin", os.path.relpath(source, "/usr").replace(os.sep, "_"))
        with open(source, "rb") as f:
            write(out, relative, f.read())
        made.append(relative)
        total += os.path.getsize(source)
    return made


def large(out):
    return wholeFiles(out, peFiles(), LARGE_BYTES)


def largeB(out):
    dlls = sorted((os.path.join(WINE_DLLS, n) for n in os.listdir(WINE_DLLS) if n.lower().endswith(".dll")),
                  reverse=True)
    return wholeFiles(out, dlls, LARGE_B_BYTES)


CORPORA = {"small-files": smallFiles, "mid-app": midApp, "many-files": manyFiles, "text-files": textFiles, "many-folders": manyFolders,
           "text-folders": textFolders, "large": large, "large-b": largeB}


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
