#!/usr/bin/env python3
"""The first start of the large corpus with and without --unpack-window, on a
virtual X display, alternated: the window must not slow the unpacking.

usage: unpack_window.py [CORPUS]   (default: the large corpus of make-scale-corpora.py)

Both launchers run under the same display, in a prefix of the benchmark's
own (Wine's desktop takes the display of its first program), each into its
own target folder, cleared before every start. Prints the medians, minima
and maxima and the ratio of the medians.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "wine"))

import bench_harness as bench  # noqa: E402
import display  # noqa: E402
from measure import Command, Step, alternate, summary  # noqa: E402

RUNS = int(os.environ.get("QUARLO_BENCH_WINDOW_RUNS", "5"))
PREFIX = os.path.join(bench.OUT, "wineprefix-display")


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(bench.OUT, "scale", "large")
    work = os.path.join(bench.OUT, "unpack-window")
    os.makedirs(work, exist_ok=True)
    subprocess.run(["bash", os.path.join(bench.ROOT, "scripts", "wine-prefix.sh"), PREFIX], check=True)
    launchers = {}
    for name, options in (("without", []), ("with", ["--unpack-window"])):
        launcher, target = os.path.join(work, name + ".exe"), os.path.join(work, name + "-target")
        bench.pack(corpus, launcher, target, os.path.join(work, name + ".attached"), options)
        launchers[name] = (launcher, target)
    with display.VirtualDisplay() as screen:
        env = dict(bench.WINE_ENV, WINEPREFIX=PREFIX, DISPLAY=screen.name)
        subprocess.run([bench.WINESERVER, "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, start_new_session=True)
        subprocess.run([bench.WINE, bench.PROBE], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       check=True)
        commands = [Command("first start, " + name + " --unpack-window", Step([bench.WINE, launcher], env=env),
                            prepare=bench.clear(target))
                    for name, (launcher, target) in launchers.items()]
        samples = alternate(commands, RUNS, work)
        subprocess.run([bench.WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(corpus) for f in fs)
    print("corpus: %s, %d files, %.1f MiB; %d alternated runs each" %
          (corpus, sum(len(fs) for _, _, fs in os.walk(corpus)), size / (1 << 20), RUNS))
    medians = {}
    for command in commands:
        s = summary([sample.seconds for sample in samples[command.name]])
        medians[command.name] = s["median"]
        print("%-36s median %.3f s (%.3f-%.3f)" % (command.name, s["median"], s["min"], s["max"]))
    with_window, without = medians[commands[1].name], medians[commands[0].name]
    print("ratio of the medians, with / without: %.3f" % (with_window / without))
    shutil.rmtree(os.path.join(work, "with-target"), ignore_errors=True)
    shutil.rmtree(os.path.join(work, "without-target"), ignore_errors=True)


if __name__ == "__main__":
    main()
