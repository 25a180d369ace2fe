#!/usr/bin/env python3
"""The inspector on hostile files: the time and peak memory of --list,
--verify and --extract on a file made of one 12-byte unit repeated (a raw
block header, the signature and a frame header, so that every signature
starts a frame that runs on to the file's end), at three sizes, to show that
the search is linear; and on a block of 100,000 entries of 1,023-unit names,
whose decoder window is 2^27 bytes, to show the memory beyond the window
(its --extract ends at the first name, longer than a Linux file name may be);
and on 10,000 names of 509 folders each, more paths than the clash ledger
holds at once, which it then takes in parts, a walk of the stream for each.

usage: inspect_hostile.py   QUARLO_PACK names the packer (default: the host build's).
Prints markdown rows. Figures only.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import attached_data  # noqa: E402

PACK = os.environ.get("QUARLO_PACK") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build",
                                                     "host", "pack", "quarlo-pack")
UNIT = bytes.fromhex("480000") + attached_data.SIGNATURE + attached_data.FRAME_MAGIC + b"\0\0"


def measured(arguments, work):
    """(seconds, peak MiB, exit code) of one run, as GNU time reports them."""
    report = os.path.join(work, "time.txt")
    done = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%e %M"] + arguments,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        seconds, kib = f.read().split()[-2:]
    return float(seconds), int(kib) / 1024, done.returncode


def long_names_block(path, count, name):
    parts = [attached_data.entry("app.exe", b"MZ")]
    for i in range(count):
        parts.append(name(i).encode("utf-16-le") + b"\0\0" + struct.pack("<QI", 0, 1))
    stream = b"".join(parts) + attached_data.TERMINATOR
    with open(path, "wb") as f:
        f.write(attached_data.block(attached_data.frame(stream, "-19", "--long=27")))


def main():
    work = tempfile.mkdtemp(prefix="quarlo-inspect-bench-")
    try:
        print("| file | command | seconds | peak MiB | exit |")
        print("|---|---|---|---|---|")
        files = []
        for megabytes in (1.2, 3.6, 12):
            path = os.path.join(work, "units-%s.bin" % megabytes)
            with open(path, "wb") as f:
                f.write(UNIT * int(megabytes * 1e6 / len(UNIT)))
            files.append(("%s MB of 12-byte units" % megabytes, path))
        names = os.path.join(work, "names.bin")
        long_names_block(names, 100000, lambda i: "n" * 1016 + "%07d" % i)
        files.append(("100,000 names of 1,023 units (%d bytes)" % os.path.getsize(names), names))
        # 509 folders of its own in each name: 5 million paths, more than one ledger holds.
        deep = os.path.join(work, "deep.bin")
        long_names_block(deep, 10000, lambda i: "%06d" % i + "\\a" * 508 + "x")
        files.append(("10,000 names of 509 folders each (%d bytes)" % os.path.getsize(deep), deep))
        for label, path in files:
            out = os.path.join(work, "out")
            commands = [["--list", path], ["--verify", path], ["--extract", path, out]]
            # Extracted, the deep names would be five million folders.
            for command in commands[:2] if path == deep else commands:
                shutil.rmtree(out, ignore_errors=True)
                seconds, peak, code = measured([PACK] + command, work)
                print("| %s | %s | %.2f | %.1f | %d |" % (label, command[0], seconds, peak, code))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
