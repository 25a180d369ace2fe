#!/usr/bin/env python3
"""Where a GUI launcher's start with a GUI child goes, part by part, from
Wine's own trace (WINEDEBUG=+timestamp,+process,+loaddll) of a few starts
one after the other, after one untimed start.

Wine stamps each trace line with its tick count, milliseconds of the
system's raw monotonic clock, so the start's spawn and end, read here on the
same clock, bound the parts. The markers, in the launcher's own thread
unless said otherwise:
  - its first line, and the line that loads its image (named after the .exe);
  - the last line of the run of DLL loads that follows it (the imports; a
    DLL loaded later, such as imm32 during user32's set-up, counts as set-up);
  - the first line that names a QUARLO_ variable: the launcher's first
    statement clears them (the call before it, SetDllDirectoryW, is not traced);
  - CreateProcessInternalW of the child, and its return ("started process
    pid P tid T"); the child's lines are those of thread T.

usage: startup_trace.py   (after bench/startup.py made the launchers)
QUARLO_BENCH_TRACE_RUNS sets the starts (default 5). Prints a markdown table.
Figures only.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import startup  # noqa: E402
from measure import summary  # noqa: E402

RUNS = int(os.environ.get("QUARLO_BENCH_TRACE_RUNS", "5"))
TRACE_ENV = dict(bench.WINE_ENV, WINEDEBUG="+timestamp,+process,+loaddll")
LINE = re.compile(r"^(\d+)\.(\d{3}):([0-9a-f]{4}):trace:(\w+):(.*)")
STARTED = re.compile(r"CreateProcessInternalW started process pid ([0-9a-f]+) tid ([0-9a-f]+)")
PARTS = [
    ("before the launcher's first trace line", "Wine's loader: the wine64 exec, the preloader, the server connection"),
    ("the launcher's image and imported DLLs", "from its first line to the last of the DLL loads that follow its image"),
    ("from its DLLs to its first statement", "the DLLs' and the C runtime's initialisation (user32's set-up with imm32,"
                                             " the time-zone names)"),
    ("the launcher's own work", "the environment, the target, the lock, the check of the cached file, up to"
                                " CreateProcess"),
    ("CreateProcess of the child, until it returns", "Wine's creation of the second process"),
    ("the child, to its last line", "its loader, DLLs and C runtime set-up, while the launcher waits"),
    ("the wait's end and the launcher's exit", "the child's end seen by the launcher, the exit code, the process end"),
]


def parse(path):
    """The trace's lines as (milliseconds, thread, channel, text)."""
    lines = []
    with open(path, errors="replace") as f:
        for raw in f:
            m = LINE.match(raw)
            if m:
                lines.append((int(m.group(1)) * 1000 + int(m.group(2)), m.group(3), m.group(4), m.group(5)))
    return lines


def marker(lines, test, what):
    for line in lines:
        if test(line):
            return line
    raise RuntimeError("the trace has no line for %s" % what)


def split(lines, exe, spawn_ms, end_ms):
    """The parts' milliseconds of one traced start, in the order of PARTS."""
    name = os.path.basename(exe).lower()
    image = marker(lines, lambda l: l[2] == "loaddll" and ('\\\\%s"' % name) in l[3].lower(), "the launcher's image")
    own = [l for l in lines if l[1] == image[1]]
    after = own.index(image)
    last_import = image
    for line in own[after + 1:]:
        if line[2] != "loaddll":
            break
        last_import = line
    first_statement = marker(own, lambda l: "QUARLO_" in l[3], "the launcher's first statement")
    create = marker(own, lambda l: "CreateProcessInternalW app" in l[3], "CreateProcessInternalW")
    started = marker(own, lambda l: STARTED.search(l[3]), "the child's start")
    child_thread = "%04x" % int(STARTED.search(started[3]).group(2), 16)
    child = [l for l in lines if l[1] == child_thread]
    if not child:
        raise RuntimeError("the trace has no line of the child's thread %s" % child_thread)
    bounds = [spawn_ms, own[0][0], last_import[0], first_statement[0], create[0], started[0], child[-1][0], end_ms]
    return [b - a for a, b in zip(bounds, bounds[1:])]


def traced_start(exe, trace):
    with open(trace, "wb") as err:
        spawn = time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
        subprocess.run([bench.WINE, exe], env=TRACE_ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=err, check=True)
        end = time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
    return 1000 * spawn, 1000 * end


def main():
    for directory in (bench.LAUNCHERS, bench.RUN, bench.SCRATCH):
        os.makedirs(directory, exist_ok=True)
    bench.start_server()
    try:
        exe, _ = startup.launcher_of(startup.GUI_CHILD, "gui-gui", [])
        trace = os.path.join(bench.SCRATCH, "startup.trace")
        traced_start(exe, trace)
        splits, walls = [], []
        for _ in range(RUNS):
            spawn, end = traced_start(exe, trace)
            splits.append(split(parse(trace), exe, spawn, end))
            walls.append(end - spawn)
    finally:
        bench.stop_server()
    print("| Part of a GUI launcher's start with a GUI child | ms, median (min–max) | What it is |")
    print("|---|---|---|")
    for index, (part, what) in enumerate(PARTS):
        s = summary([parts[index] for parts in splits])
        print("| %s | %.1f (%.0f–%.0f) | %s |" % (part, s["median"], s["min"], s["max"], what))
    s = summary(walls)
    print("| the whole start, traced | %.1f (%.0f–%.0f) | the sum of the parts |" % (s["median"], s["min"], s["max"]))
    print("\n%d traced starts one after the other; the trace's timestamps are whole milliseconds." % RUNS)


if __name__ == "__main__":
    main()
