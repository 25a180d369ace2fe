#!/usr/bin/env python3
"""A first start with --keep-builds 1 that removes an old build of about
4,000 files, against one that removes nothing, while the program runs a few
seconds, alternated: the removal must not delay the start.

usage: old_builds.py [--files N] [--program-ms MS] [--runs N]

Three launchers of one corpus (the probe as main.exe and N small files in 40
folders, made here from a fixed seed), versions 1, 2 and 3, unpack beside
each other in one parent folder of the bench's own prefix. Before each
sample, untimed, the parent is emptied and earlier starts made again:
  removes one:     version 1 and version 2 start (and write their records);
                   the timed first start of version 3 keeps 2 and removes 1;
  removes nothing: version 1 starts; the timed first start of version 2
                   keeps 1.
Both timed starts unpack the whole corpus. Their program sleeps for
--program-ms. Prints, for each, the wall time of the launcher (median,
minimum, maximum), the time until its program had started (the probe's
report), the CPU of its processes and of the Wine server; then the ratio of
the medians and the quartiles of the rounds' ratios (each round runs both,
in turn first), and whether each removal was done by the launcher's end.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

import bench_harness as bench
from measure import Command, Step, alternate, reap_orphans, summary

WORK = os.path.join(bench.OUT, "old-builds")


def make_corpus(path, files):
    """The probe as main.exe and `files` files of 200 bytes to 16 KiB, the same every time."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    shutil.copyfile(bench.PROBE, os.path.join(path, "main.exe"))
    draw = random.Random(28)
    for i in range(files):
        folder = os.path.join(path, "data", "%02d" % (i % 40))
        os.makedirs(folder, exist_ok=True)
        size = draw.randint(200, 16384)
        # Half text-like, half random: some of it compresses.
        content = bytes(draw.getrandbits(8) for _ in range(size // 2)) + (b"%08d " % i) * (size // 18)
        with open(os.path.join(folder, "file-%04d.bin" % i), "wb") as f:
            f.write(content)


def pack(corpus, version, parent):
    out = os.path.join(WORK, "launcher-%d.exe" % version)
    argv = [bench.PACK, corpus, "--main", "main.exe", "-q", "-o", out, "--gui", "--company", "Vantrel",
            "--product", "Tessaline", "--app-version", "%d.0.0.0" % version, "--keep-builds", "1",
            "--spec", bench.wine_path(parent) + "\\{VERSION}"]
    subprocess.run(argv, check=True)
    return out


def start(launcher):
    subprocess.run([bench.WINE, launcher], env=bench.WINE_ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--files", type=int, default=4000)
    parser.add_argument("--program-ms", type=int, default=3000)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("QUARLO_BENCH_OLD_BUILDS_RUNS", "7")))
    arguments = parser.parse_args()
    os.makedirs(WORK, exist_ok=True)
    subprocess.run(["bash", os.path.join(bench.ROOT, "scripts", "wine-prefix.sh"), bench.PREFIX], check=True)
    corpus = os.path.join(WORK, "corpus")
    make_corpus(corpus, arguments.files)
    parent = os.path.join(WORK, "Tessaline")
    launchers = [pack(corpus, version, parent) for version in (1, 2, 3)]
    observed = {}  # per command: (seconds until its program started, what the parent held) per sample

    def timed_start(name, launcher, earlier):
        report = os.path.join(WORK, "report-%d.txt" % len(observed))
        env = dict(bench.WINE_ENV, PROBE_SLEEP_MS=str(arguments.program_ms), PROBE_REPORT=bench.wine_path(report))
        begun = []

        def prepare():
            shutil.rmtree(parent, ignore_errors=True)
            os.makedirs(parent)
            for earlier_launcher in earlier:
                start(earlier_launcher)
            reap_orphans()
            if os.path.exists(report):
                os.remove(report)
            os.sync()
            begun[:] = [time.time()]

        def after(_sample):
            observed[name].append((os.stat(report).st_mtime - begun[0],
                                   " ".join(sorted(n for n in os.listdir(parent) if not n.startswith(".")))))
        observed[name] = []
        return Command(name, Step([bench.WINE, launcher], env=env), prepare=prepare, after=after)

    commands = [timed_start("removes one old build", launchers[2], launchers[:2]),
                timed_start("removes nothing", launchers[1], launchers[:1])]
    bench.start_server()
    print("%d cores, load average %.1f at the start; %d files in the corpus, a program of %d ms; %d alternated runs"
          % (os.cpu_count(), os.getloadavg()[0], arguments.files, arguments.program_ms, arguments.runs), flush=True)
    samples = alternate(commands, arguments.runs, WORK, balanced=True)
    bench.stop_server()
    for command in commands:
        taken = samples[command.name]
        wall = summary(s.seconds for s in taken)
        looks = observed[command.name][1:]  # the first is the warm-up round's
        ready = summary(seconds for seconds, _ in looks)
        print("  %-22s wall %.3f s (%.3f-%.3f); program started after %.3f s (%.3f-%.3f); CPU %.3f s, the server %.3f s"
              % (command.name, wall["median"], wall["min"], wall["max"], ready["median"], ready["min"], ready["max"],
                 statistics.median(s.cpu for s in taken), statistics.median(s.server for s in taken)))
        print("    folders left at the launcher's end: %s" % ", ".join(sorted(set(left for _, left in looks))))
    one, none = (samples[c.name] for c in commands)
    rounds = statistics.quantiles([a.seconds / b.seconds for a, b in zip(one, none)], n=4)
    print("  removes one / removes nothing: medians %.3f; rounds %.3f, quartiles %.3f-%.3f; load average %.1f at the end"
          % (statistics.median(s.seconds for s in one) / statistics.median(s.seconds for s in none),
             rounds[1], rounds[0], rounds[2], os.getloadavg()[0]), flush=True)


if __name__ == "__main__":
    sys.exit(main())
