#!/usr/bin/env python3
"""The per-file cost of the small-file corpora with the Wine server and every
Windows process on one CPU.

Under Wine each file's calls are round trips to the Wine server; where waking
the server on another CPU is slow (a busy host), that latency swamps the
comparison of bench/scale.py. Here the server of the bench's prefix is started
pinned to one CPU and every start runs pinned to the same one, so nothing of
the launcher's own work overlaps the server's: the stricter comparison.

usage: one_cpu.py [CORPUS...]   (default: many-files many-folders; after
bench/run.sh made the corpora and tools). Alternated rounds
(QUARLO_BENCH_SCALE_RUNS, default 3) after one untimed round of: the
launcher, file-calls.exe, the launcher carrying only the probe and the probe;
first starts (targets cleared) and warm starts. Per file, less the fixed start,
as bench/scale.py computes it. Writes build/bench/one-cpu.json. Figures only.
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import measure  # noqa: E402
import scale  # noqa: E402
from measure import Command, Step, alternate, summary  # noqa: E402

DEFAULT_CORPORA = ["many-files", "many-folders"]
CPU = str(max(os.sched_getaffinity(0)))


def pinned(*argv):
    return Step(["taskset", "-c", CPU, bench.WINE] + list(argv), env=bench.WINE_ENV)


def start_pinned_server():
    bench.stop_server()
    subprocess.run(["taskset", "-c", CPU, bench.WINESERVER, "-p"], env=bench.WINE_ENV, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    subprocess.run(["taskset", "-c", CPU, bench.WINE, bench.PROBE], env=bench.WINE_ENV, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)


def corpus_figures(name, tiny, probe):
    corpus = os.path.join(scale.ROOT_DIR, name)
    work = os.path.join(bench.OUT, "one-cpu", name)
    os.makedirs(work, exist_ok=True)
    entries = scale.listing(name)
    files = len(entries)
    launcher, target = os.path.join(work, "launcher.exe"), os.path.join(work, "target")
    bench.pack(corpus, "main.exe", launcher, target, os.path.join(work, "launcher.attached"))
    listing_file = os.path.join(work, "listing.txt")
    scale.write_listing(listing_file, scale.in_packer_order(entries))
    calls_target = os.path.join(work, "calls-target")
    figures = {"files": files}
    for phase in ("first", "warm"):
        first = phase == "first"
        commands = [
            Command("launcher", pinned(launcher), prepare=bench.clear(target) if first else None),
            Command("file calls", pinned(scale.FILE_CALLS, phase, bench.wine_path(listing_file),
                                         bench.wine_path(calls_target)),
                    prepare=bench.clear(calls_target) if first else None),
            Command("tiny launcher", pinned(tiny)),
            Command("probe", pinned(probe)),
        ]
        samples = alternate(commands, scale.RUNS, work)
        ours = scale.per_file_us(samples["launcher"], samples["tiny launcher"], files)
        floor = scale.per_file_us(samples["file calls"], samples["probe"], files)
        ratios = [(a.seconds - b.seconds) / (c.seconds - d.seconds) for a, b, c, d in
                  zip(samples["launcher"], samples["tiny launcher"], samples["file calls"], samples["probe"])]
        figures[phase] = {"launcher_us_per_file": ours, "calls_us_per_file": floor, "ratio": summary(ratios)}
    return figures


def main():
    names = sys.argv[1:] or DEFAULT_CORPORA
    for directory in (bench.LAUNCHERS, bench.RUN, bench.SCRATCH):
        os.makedirs(directory, exist_ok=True)
    started = time.time()
    start_pinned_server()
    try:
        tiny, _, probe = bench.tiny_launchers()
        results = {name: corpus_figures(name, tiny, probe) for name in names}
    finally:
        bench.stop_server()
    results["cpu"] = CPU
    results["load_average_at_end"] = os.getloadavg()
    results["total_seconds"] = round(time.time() - started, 1)
    with open(os.path.join(bench.OUT, "one-cpu.json"), "w") as f:
        json.dump(results, f, indent=2)
    us = lambda x: "%.0f µs (%.0f–%.0f)" % (x["median"], x["min"], x["max"])  # noqa: E731
    print("| Per file, the Wine server and the programs on CPU %s | launcher less the tiny launcher | "
          "file-calls.exe less the probe | ratio, per round |" % CPU)
    print("|---|---|---|---|")
    for name in names:
        for phase in ("first", "warm"):
            r = results[name][phase]
            print("| %s (%d files), %s start | %s | %s | %s |" % (name, results[name]["files"], phase,
                                                                 us(r["launcher_us_per_file"]),
                                                                 us(r["calls_us_per_file"]), bench.ratio(r["ratio"])))
    if measure.wine_create_failures_line():
        print(measure.wine_create_failures_line())
    print("\n%d rounds; total %.0f s; load average %.1f at the end." % (scale.RUNS, results["total_seconds"],
                                                                       results["load_average_at_end"][0]))


if __name__ == "__main__":
    main()
