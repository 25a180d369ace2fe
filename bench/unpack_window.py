#!/usr/bin/env python3
"""The first start of a large corpus with and without --unpack-window, on a
virtual X display, alternated: the window must not slow the unpacking.

usage: unpack_window.py [--load N] [--hold-desktop] [--gui-child] [CORPUS ...]
  (default: the large corpora of make-scale-corpora.py that exist)

Both launchers run under the same display, in a prefix of the benchmark's
own (Wine's desktop takes the display of its first program), each into its
own target folder, cleared and synced before every start so that one start's
writing back does not fall on the next. --load N keeps N processes spinning
on the processors for the whole run.

A window needs Wine's desktop process, which Wine starts on demand and ends a
second after the last program of the desktop: with the corpus's console main
program, only the start with the window brings it up. --hold-desktop keeps it
running for the whole run, as the shell always runs on Windows. --gui-child
makes the main program one that shows a window of its own and ends (in a
linked copy of the corpus), as a desktop application's first start does: then
both starts need the desktop.

Prints, for each launcher, the wall
time (median, minimum, maximum) and the CPU of its processes and of the Wine
server; then the ratio of the medians, and the median and quartiles of the
rounds' ratios (each round runs both, in turn first).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "wine"))

import bench_harness as bench  # noqa: E402
import display  # noqa: E402
from measure import Command, Step, alternate, summary  # noqa: E402

RUNS = int(os.environ.get("QUARLO_BENCH_WINDOW_RUNS", "11"))
PREFIX = os.path.join(bench.OUT, "wineprefix-display")


def clear_and_sync(target):
    clear = bench.clear(target)

    def prepare():
        clear()
        os.sync()
    return prepare


def with_gui_child(corpus, work):
    """A copy of corpus, its files linked, whose main.exe shows a window and ends."""
    copy = os.path.join(work, os.path.basename(corpus.rstrip("/")) + "-gui")
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(corpus, copy, copy_function=os.link)
    os.remove(os.path.join(copy, "main.exe"))
    shutil.copyfile(bench.GUI_CHILD, os.path.join(copy, "main.exe"))
    return copy


def measure_corpus(corpus, env, work, arguments):
    name = os.path.basename(corpus.rstrip("/"))
    launchers = {}
    for kind, options in (("without", []), ("with", ["--unpack-window"])):
        launcher = os.path.join(work, "%s-%s.exe" % (name, kind))
        target = os.path.join(work, "%s-%s-target" % (name, kind))
        bench.pack(corpus, launcher, target, os.path.join(work, "%s-%s.attached" % (name, kind)), options)
        launchers[kind] = (launcher, target)
    commands = [Command("%s --unpack-window" % kind, Step([bench.WINE, launcher] + arguments, env=env),
                        prepare=clear_and_sync(target))
                for kind, (launcher, target) in launchers.items()]
    samples = alternate(commands, RUNS, work, balanced=True)
    for _, target in launchers.values():
        shutil.rmtree(target, ignore_errors=True)

    files = sum(len(fs) for _, _, fs in os.walk(corpus))
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(corpus) for f in fs)
    print("%s: %d files, %.1f MiB; %d alternated runs each" % (name, files, size / (1 << 20), RUNS))
    for command in commands:
        taken = samples[command.name]
        wall = summary(s.seconds for s in taken)
        print("  %-24s wall %.3f s (%.3f-%.3f), CPU %.3f s of which the server %.3f s" %
              (command.name, wall["median"], wall["min"], wall["max"],
               statistics.median(s.cpu for s in taken), statistics.median(s.server for s in taken)))
    without, with_window = (samples[c.name] for c in commands)
    rounds = statistics.quantiles([w.seconds / o.seconds for w, o in zip(with_window, without)], n=4)
    print("  with / without: medians %.3f; rounds %.3f, quartiles %.3f-%.3f; CPU medians %.3f" %
          (statistics.median(s.seconds for s in with_window) / statistics.median(s.seconds for s in without),
           rounds[1], rounds[0], rounds[2],
           statistics.median(s.all_cpu for s in with_window) / statistics.median(s.all_cpu for s in without)),
          flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--load", type=int, default=0, help="processes kept spinning during the run")
    parser.add_argument("--hold-desktop", action="store_true", help="keep Wine's desktop process running")
    parser.add_argument("--gui-child", action="store_true", help="a main program that shows a window")
    parser.add_argument("corpora", nargs="*")
    arguments = parser.parse_args()
    corpora = arguments.corpora or [c for c in (os.path.join(bench.OUT, "scale", n) for n in ("large", "large-b"))
                                    if os.path.isdir(c)]
    if not corpora:
        sys.exit("unpack_window.py: no corpus: make one with bench/make-scale-corpora.py")
    work = os.path.join(bench.OUT, "unpack-window")
    os.makedirs(work, exist_ok=True)
    subprocess.run(["bash", os.path.join(bench.ROOT, "scripts", "wine-prefix.sh"), PREFIX], check=True)
    spinners = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(arguments.load)]
    try:
        with display.VirtualDisplay() as screen:
            env = dict(bench.WINE_ENV, WINEPREFIX=PREFIX, DISPLAY=screen.name)
            bench.start_server(env)
            holder = None
            if arguments.hold_desktop:
                holder = subprocess.Popen([bench.WINE, bench.GUI_CHILD, "--hold-desktop"], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            print("%d cores, %d spinning processes, load average %.1f at the start; desktop %s; main program %s" %
                  (os.cpu_count(), arguments.load, os.getloadavg()[0],
                   "held" if arguments.hold_desktop else "started on demand",
                   "a GUI program showing a window" if arguments.gui_child else "the console probe"), flush=True)
            for corpus in corpora:
                if arguments.gui_child:
                    copy = with_gui_child(corpus, work)
                    measure_corpus(copy, env, work, ["--show-window"])
                    shutil.rmtree(copy)
                else:
                    measure_corpus(corpus, env, work, [])
            bench.stop_server(env)
            if holder:
                holder.wait()
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()


if __name__ == "__main__":
    main()
