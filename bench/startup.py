#!/usr/bin/env python3
"""Start-up in the two common real cases: a GUI launcher whose program is a
GUI program (gui-child.exe, which ends at once) and a console launcher whose
program is a console program (the probe), each against its program started
alone under Wine. Alternated rounds after one untimed round.

usage: startup.py   (after bench/run.sh built gui-child.exe and the prefix)
QUARLO_BENCH_RUNS sets the rounds (default 18). Prints markdown rows.
Figures only.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
from measure import Command, alternate, summary  # noqa: E402

GUI_CHILD = os.path.join(bench.OUT, "gui-child.exe")
RUNS = int(os.environ.get("QUARLO_BENCH_RUNS", "18"))


def launcher_of(program, name, options):
    app = os.path.join(bench.SCRATCH, name + "-app")
    os.makedirs(app, exist_ok=True)
    shutil.copyfile(program, os.path.join(app, "main.exe"))
    exe = os.path.join(bench.LAUNCHERS, name + ".exe")
    target = os.path.join(bench.RUN, name)
    bench.pack(app, "main.exe", exe, target, os.path.join(bench.SCRATCH, name + ".attached"), options)
    return exe, os.path.join(target, "main.exe")


def main():
    for directory in (bench.LAUNCHERS, bench.RUN, bench.SCRATCH):
        os.makedirs(directory, exist_ok=True)
    bench.start_server()
    try:
        gui, gui_alone = launcher_of(GUI_CHILD, "gui-gui", [])
        console, console_alone = launcher_of(bench.PROBE, "console-console", ["--console"])
        commands = [Command("GUI launcher, GUI child", bench.wine_step(gui)),
                    Command("GUI child alone", bench.wine_step(gui_alone)),
                    Command("console launcher, console child", bench.wine_step(console)),
                    Command("console child alone", bench.wine_step(console_alone))]
        samples = alternate(commands, RUNS, bench.SCRATCH)
    finally:
        bench.stop_server()
    for ours, alone in ((commands[0], commands[1]), (commands[2], commands[3])):
        a, b = samples[ours.name], samples[alone.name]
        extra = summary([x.seconds - y.seconds for x, y in zip(a, b)])
        print("| Start-up | %s (Wine) | %s | %s (Wine) | %s | %s | +%.0f ms (%.0f–%.0f) per start; peak %s |"
              % (ours.name, bench.seconds(summary([s.seconds for s in a])), alone.name,
                 bench.seconds(summary([s.seconds for s in b])),
                 bench.ratio(summary([x.seconds / y.seconds for x, y in zip(a, b)])),
                 1000 * extra["median"], 1000 * extra["min"], 1000 * extra["max"],
                 bench.mib(summary([s.peak_kib for s in a]))))
    print("\n%d rounds." % RUNS)


if __name__ == "__main__":
    main()
