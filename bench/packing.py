#!/usr/bin/env python3
"""Packing time alone, for comparing packers: on the benchmark corpus the
packer writing the launcher against the same packer writing only the
attached data (the difference is what making the .exe around the block
costs), the launcher around that prepared block (--attached-data: no
compression at all), and the launcher of a one-file application, where the
.exe is most of the run. Alternated rounds, after one untimed round.

usage: packing.py [THREADS]   (after bench/run.sh made build/bench/corpus)
QUARLO_PACK names the packer to time (default: the host build's).
Prints markdown rows. Figures only.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
from measure import Command, Step, alternate, summary  # noqa: E402


def main():
    pack = os.environ.get("QUARLO_PACK") or bench.PACK
    threads = sys.argv[1] if len(sys.argv) > 1 else "2"
    scratch = bench.SCRATCH
    os.makedirs(scratch, exist_ok=True)
    tiny = os.path.join(scratch, "one-file-app")
    os.makedirs(tiny, exist_ok=True)
    shutil.copyfile(bench.PROBE, os.path.join(tiny, "main.exe"))
    corpus = [pack, bench.CORPUS, "--main", "main.exe", "-q", "--threads", threads]
    prepared = os.path.join(scratch, "p.bin")
    block = Command("corpus, compression only", Step(corpus + ["--emit-attached-data", prepared]))
    launcher = Command("corpus, the launcher .exe", Step(corpus + ["-o", os.path.join(scratch, "p.exe")]))
    small = Command("one-file application, the launcher .exe",
                    Step([pack, tiny, "--main", "main.exe", "-q", "--threads", threads, "-o",
                          os.path.join(scratch, "tiny.exe")]))
    around = Command("corpus, the launcher around the prepared block",
                     Step([pack, "--attached-data", prepared, "-q", "-o", os.path.join(scratch, "around.exe")]))
    samples = alternate([block, launcher, around, small], bench.PACK_RUNS, scratch)
    for command in (launcher, block, around, small):
        got = samples[command.name]
        print("| %s | %s | peak %s |" % (command.name, bench.seconds(summary([s.seconds for s in got])),
                                         bench.mib(summary([s.peak_kib for s in got]))))
    extra = [x.seconds - y.seconds for x, y in zip(samples[launcher.name], samples[block.name])]
    print("| corpus, the .exe around the block (per round) | %s | |" % bench.seconds(summary(extra)))


if __name__ == "__main__":
    main()
