#!/usr/bin/env python3
"""The launcher's fixed size: what every launcher carries besides its
application. Packs the smallest program the packer accepts (the headers of a
PE image, a few hundred bytes) with the packer's defaults and prints
the launcher's size, its attached data and, per section, the bytes in the file
and the zero bytes among them. Figures only: nothing here passes or fails."""

import os
import subprocess
import sys
import tempfile

import pefile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
PACK = os.path.join(ROOT, "build", "host", "pack", "quarlo-pack")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "tests", "pack"))
import packtest  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as work:
        app = os.path.join(work, "app")
        os.makedirs(app)
        program = packtest.pe_image()
        with open(os.path.join(app, "app.exe"), "wb") as f:
            f.write(program)
        out = os.path.join(work, "tiny.exe")
        block = os.path.join(work, "tiny.attached")
        subprocess.run([PACK, app, "--main", "app.exe", "-o", out, "--emit-attached-data", block, "--quiet"],
                       check=True)
        with open(out, "rb") as f:
            data = f.read()
        attached = os.path.getsize(block)
    image = pefile.PE(data=data)
    print("| Section | Bytes in the file | Of them zero | Memory size |")
    print("|---|---|---|---|")
    for section in image.sections:
        raw = data[section.PointerToRawData:section.PointerToRawData + section.SizeOfRawData]
        print("| %s | %s | %s | %s |" % (section.Name.rstrip(b"\0").decode(), "{:,}".format(section.SizeOfRawData),
                                          "{:,}".format(raw.count(0)), "{:,}".format(section.Misc_VirtualSize)))
    print()
    print("launcher with a %d-byte application: %s bytes; attached data %s bytes; fixed part %s bytes"
          % (len(program), "{:,}".format(len(data)), "{:,}".format(attached), "{:,}".format(len(data) - attached)))


if __name__ == "__main__":
    main()
