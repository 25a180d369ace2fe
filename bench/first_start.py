#!/usr/bin/env python3
"""Where the first start of the many-folders corpus spends what it costs
above the floor: the launcher's first start (target cleared) against
file-calls.exe `first` (the same per-file calls alone, bench/requests.py
counts the same requests for both), each less its fixed start (the launcher
carrying only the probe; the probe alone), split into the CPU of the process
started (user, system, minor page faults), of its child, and of the Wine
server (bench/wine_cpu.py). file-calls.exe takes the files in the
launcher's order, so that it makes the same directory calls at the same
points. Beside it the launcher's own per-file work done
natively: decoding the frame (zstd -d) and the CRC-32 of what it writes.

usage: first_start.py   (after bench/run.sh made the many-folders corpus and file-calls.exe)
QUARLO_BENCH_FIRST_RUNS sets the alternated rounds (default 3). Prints
markdown tables. Figures only.
"""

import os
import resource
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import frame  # noqa: E402
import scale  # noqa: E402
import wine_cpu  # noqa: E402
from measure import summary  # noqa: E402

CORPUS = "many-folders"
RUNS = int(os.environ.get("QUARLO_BENCH_FIRST_RUNS", "3"))
WORK = os.path.join(bench.OUT, "first-start")
NATIVE_RUNS = 5
# Per start: name, value, the factor to its unit, the unit.
FIGURES = [("wall", lambda s: s.seconds, 1e6, "µs"), ("user", lambda s: s.user, 1e6, "µs"),
           ("system", lambda s: s.system, 1e6, "µs"), ("user + system", lambda s: s.user + s.system, 1e6, "µs"),
           ("child", lambda s: s.others, 1e6, "µs"),
           ("Wine server", lambda s: s.server, 1e6, "µs"),
           ("wall less the CPU of all these", lambda s: s.seconds - s.client - s.server, 1e6, "µs"),
           ("minor page faults of the process started", lambda s: s.minor_faults, 1, "")]


def native_decoding(frame_file):
    """CPU seconds of the zstd CLI decoding the frame to nowhere, the least of NATIVE_RUNS."""
    best = None
    for _ in range(NATIVE_RUNS):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(["zstd", "-d", "-q", "-c", frame_file], stdout=subprocess.DEVNULL, check=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
        best = cpu if best is None else min(best, cpu)
    return best


def native_checksums(corpus, entries):
    """Seconds of zlib's CRC-32 over every file's content in 32 KiB pieces, as the launcher checksums
    what it writes; the content read first, the least of NATIVE_RUNS."""
    contents = []
    for _, relative in entries:
        with open(os.path.join(corpus, relative), "rb") as f:
            contents.append(f.read())
    best = None
    for _ in range(NATIVE_RUNS):
        started = time.perf_counter()
        for data in contents:
            crc = 0
            for at in range(0, len(data), 32768):
                crc = zlib.crc32(data[at:at + 32768], crc)
        seconds = time.perf_counter() - started
        best = seconds if best is None else min(best, seconds)
    return best


def span(values, factor, unit, digits=0):
    s = summary([factor * v for v in values])
    return "%.*f%s (%.*f–%.*f)" % (digits, s["median"], " " + unit if unit else "", digits, s["min"], digits, s["max"])


def main():
    for directory in (bench.LAUNCHERS, bench.RUN, bench.SCRATCH, WORK):
        os.makedirs(directory, exist_ok=True)
    entries = scale.listing(CORPUS)
    files = len(entries)
    corpus = os.path.join(scale.ROOT_DIR, CORPUS)
    launcher, attached = os.path.join(WORK, "launcher.exe"), os.path.join(WORK, "launcher.attached")
    target, calls_target = os.path.join(WORK, "target"), os.path.join(WORK, "calls-target")
    bench.pack(corpus, "main.exe", launcher, target, attached)
    frame_file = os.path.join(WORK, "frame.zst")
    frame.cut_frame(attached, frame_file)
    listing = os.path.join(WORK, "listing.txt")
    scale.write_listing(listing, scale.in_packer_order(entries))  # the launcher's calls in its order
    bench.start_server()
    try:
        tiny, _, probe = bench.tiny_launchers()
        env = bench.WINE_ENV
        starts = [wine_cpu.Start("launcher, first start", [bench.WINE, launcher], env, bench.clear(target)),
                  wine_cpu.Start("file-calls.exe first", [bench.WINE, scale.FILE_CALLS, "first", bench.wine_path(listing),
                                                          bench.wine_path(calls_target)], env, bench.clear(calls_target)),
                  wine_cpu.Start("launcher carrying only the probe", [bench.WINE, tiny], env),
                  wine_cpu.Start("the probe alone", [bench.WINE, probe], env)]
        wine_cpu.adopt_orphans()
        runner = wine_cpu.Runner(bench.PREFIX, bench.SCRATCH)
        samples = wine_cpu.alternate(runner, starts, RUNS)
    finally:
        bench.stop_server()
    load = os.getloadavg()
    decoding, checksums = native_decoding(frame_file), native_checksums(corpus, entries)
    window_pages = (1 << frame.window_log(open(attached, "rb").read(), 3)) // resource.getpagesize()

    print("| Start (Wine), %s, %d files | %s |" % (CORPUS, files, " | ".join(f[0] for f in FIGURES)))
    print("|---|" + "---|" * len(FIGURES))
    for start in starts:
        got = samples[start.name]
        print("| %s | %s |" % (start.name, " | ".join(span([get(s) for s in got], factor / 1e3 if unit else 1,
                                                              "ms" if unit else "") for _, get, factor, unit in FIGURES)))

    ours, floor, ours_fixed, floor_fixed = (samples[s.name] for s in starts)
    print("\n| Per file, less the fixed start | launcher | file-calls.exe | excess |")
    print("|---|---|---|---|")
    for name, get, factor, unit in FIGURES:
        a = [(get(x) - get(z)) / files for x, z in zip(ours, ours_fixed)]
        b = [(get(y) - get(w)) / files for y, w in zip(floor, floor_fixed)]
        digits = 0 if unit else 2
        print("| %s | %s | %s | %s |" % (name, span(a, factor, unit, digits), span(b, factor, unit, digits),
                                        span([x - y for x, y in zip(a, b)], factor, unit, digits)))
    print("\n| The launcher's own work, done natively | total | per file |")
    print("|---|---|---|")
    for name, seconds in (("zstd -d of the frame to nowhere (CPU)", decoding),
                          ("CRC-32 of the written content (zlib, 32 KiB pieces)", checksums)):
        print("| %s | %.0f ms | %.1f µs |" % (name, 1e3 * seconds, 1e6 * seconds / files))
    print("| pages of the decoder's window, each faulted in once | %d | %.2f |" % (window_pages, window_pages / files))
    print("\n%d alternated rounds after one untimed round; medians (min–max); load average %.2f %.2f %.2f."
          % ((RUNS,) + load))


if __name__ == "__main__":
    main()
