#!/usr/bin/env python3
"""Start-up in the two common real cases: a GUI launcher whose program is a
GUI program (gui-child.exe, which ends at once) and a console launcher whose
program is a console program (the probe), each against its program started
alone under Wine; and a console launcher whose frame has one byte flipped,
which ends with "Error, couldn't decode attached data." before any file or
child. Alternated rounds after one untimed round. For each start: wall time,
CPU of the process started and of its child (bench/wine_cpu.py), CPU of the
Wine server.

usage: startup.py   (after bench/run.sh built gui-child.exe and the prefix)
QUARLO_BENCH_RUNS sets the rounds (default 18). Prints markdown rows.
Figures only.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import wine_cpu  # noqa: E402
from measure import summary  # noqa: E402

GUI_CHILD = os.path.join(bench.OUT, "gui-child.exe")
RUNS = int(os.environ.get("QUARLO_BENCH_RUNS", "18"))
FRAME_DESCRIPTOR = 3 + 4  # the attached data's signature, then the frame's magic number
DECODE_FAILURE = 2
DECODE_MESSAGE = b"Error, couldn't decode attached data."


def launcher_of(program, name, options):
    """A launcher of program alone as main.exe, with a target of its own; returns it and the target's main.exe."""
    app = os.path.join(bench.SCRATCH, name + "-app")
    os.makedirs(app, exist_ok=True)
    shutil.copyfile(program, os.path.join(app, "main.exe"))
    exe = os.path.join(bench.LAUNCHERS, name + ".exe")
    target = os.path.join(bench.RUN, name)
    bench.pack(app, "main.exe", exe, target, os.path.join(bench.SCRATCH, name + ".attached"), options)
    return exe, os.path.join(target, "main.exe")


def failing_launcher():
    """A console launcher whose frame descriptor is inverted: its reserved bit set, the decoder's
    first call fails, before any file is checked."""
    exe, _ = launcher_of(bench.PROBE, "console-fails", ["--console"])
    with open(os.path.join(bench.SCRATCH, "console-fails.attached"), "rb") as f:
        attached = f.read()
    with open(exe, "rb") as f:
        image = bytearray(f.read())
    at = image.find(attached)
    if at < 0 or image.find(attached, at + 1) >= 0:
        raise RuntimeError("the attached data are not once in %s" % exe)
    image[at + FRAME_DESCRIPTOR] ^= 0xFF
    with open(exe, "wb") as f:
        f.write(image)
    ended = subprocess.run([bench.WINE, exe], env=bench.WINE_ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
    if ended.returncode != DECODE_FAILURE or DECODE_MESSAGE not in ended.stdout:
        raise RuntimeError("the damaged launcher did not fail in decoding: %d %r" % (ended.returncode, ended.stdout))
    return exe


def ms(values):
    s = summary([1000 * v for v in values])
    return "%.0f ms (%.0f–%.0f)" % (s["median"], s["min"], s["max"])


def main():
    for directory in (bench.LAUNCHERS, bench.RUN, bench.SCRATCH):
        os.makedirs(directory, exist_ok=True)
    bench.start_server()
    try:
        gui, gui_alone = launcher_of(GUI_CHILD, "gui-gui", [])
        console, console_alone = launcher_of(bench.PROBE, "console-console", ["--console"])
        starts = [wine_cpu.Start("GUI launcher, GUI child", [bench.WINE, gui], bench.WINE_ENV),
                  wine_cpu.Start("GUI child alone", [bench.WINE, gui_alone], bench.WINE_ENV),
                  wine_cpu.Start("console launcher, console child", [bench.WINE, console], bench.WINE_ENV),
                  wine_cpu.Start("console child alone (the probe)", [bench.WINE, console_alone], bench.WINE_ENV),
                  wine_cpu.Start("console launcher, frame damaged (fails, no child)", [bench.WINE, failing_launcher()],
                                 bench.WINE_ENV, expect=DECODE_FAILURE)]
        wine_cpu.adopt_orphans()
        runner = wine_cpu.Runner(bench.PREFIX, bench.SCRATCH)
        samples = wine_cpu.alternate(runner, starts, RUNS)
    finally:
        bench.stop_server()
    print("| Figure | Ours | Median (min–max) | Against | Median (min–max) | Ratio (min–max) | Note |")
    print("|---|---|---|---|---|---|---|")
    for ours, alone in ((starts[0], starts[1]), (starts[2], starts[3])):
        a, b = samples[ours.name], samples[alone.name]
        extra = summary([x.seconds - y.seconds for x, y in zip(a, b)])
        print("| Start-up | %s (Wine) | %s | %s (Wine) | %s | %s | +%.0f ms (%.0f–%.0f) per start; peak %s |"
              % (ours.name, bench.seconds(summary([s.seconds for s in a])), alone.name,
                 bench.seconds(summary([s.seconds for s in b])),
                 bench.ratio(summary([x.seconds / y.seconds for x, y in zip(a, b)])),
                 1000 * extra["median"], 1000 * extra["min"], 1000 * extra["max"],
                 bench.mib(summary([s.peak_kib for s in a]))))
    print()
    print("| Start (Wine) | Wall | CPU of the process started, user + system | CPU of its child and console host"
          " | CPU of the Wine server |")
    print("|---|---|---|---|---|")
    for start in starts:
        got = samples[start.name]
        print("| %s | %s | %s | %s | %s |" % (start.name, ms([s.seconds for s in got]),
                                             ms([s.user + s.system for s in got]), ms([s.others for s in got]),
                                             ms([s.server for s in got])))
    print("\n%d alternated rounds; medians (min–max); the process started includes /usr/bin/time's own CPU"
          " (about 2 ms); load average %.2f %.2f %.2f at the end." % ((RUNS,) + os.getloadavg()))


if __name__ == "__main__":
    main()
