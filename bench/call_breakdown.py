#!/usr/bin/env python3
"""The per-file floor call by call: file-calls.exe with "breakdown" times every
call on its own, once for a first start and once for a warm start of each
small-file corpus, under Wine with the bench's prefix and server.

usage: call_breakdown.py [CORPUS...]   (default: many-files many-folders; after
bench/run.sh made the corpora and tools). Prints a table of microseconds per
file and per call for each kind of call, and writes build/bench/breakdown.json.
The timer calls add their own cost, so the totals are above the floor of
bench/scale.py: the split between the calls is the figure. Nothing passes or
fails.
"""

import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import scale  # noqa: E402

DEFAULT_CORPORA = ["many-files", "many-folders"]
CALL_LINE = re.compile(r"^(.+?)\s+(\d+) calls\s+(\d+) us\s+([\d.]+) us/file\s+([\d.]+) us/call$")
TOTAL_LINE = re.compile(r"^(\d+) files ([\d.]+) s ([\d.]+) us/file$")


def run_breakdown(mode, listing_file, target):
    out = subprocess.run([bench.WINE, scale.FILE_CALLS, mode, bench.wine_path(listing_file), bench.wine_path(target),
                          "breakdown"], env=bench.WINE_ENV, check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    calls, total = {}, None
    for line in out.splitlines():
        line = line.strip()
        if TOTAL_LINE.match(line):
            total = float(TOTAL_LINE.match(line).group(3))
        elif CALL_LINE.match(line):
            name, count, _, per_file, per_call = CALL_LINE.match(line).groups()
            calls[name] = {"calls": int(count), "us_per_file": float(per_file), "us_per_call": float(per_call)}
    if total is None:
        raise RuntimeError("file-calls.exe printed no total:\n" + out)
    return {"us_per_file": total, "calls": calls}


def breakdown(name):
    work = os.path.join(bench.OUT, "breakdown", name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    listing_file = os.path.join(work, "listing.txt")
    scale.write_listing(listing_file, scale.listing(name))
    target = os.path.join(work, "target")
    result = {"first": run_breakdown("first", listing_file, target),
              "warm": run_breakdown("warm", listing_file, target),
              "load_average": os.getloadavg()}
    shutil.rmtree(work, ignore_errors=True)
    return result


def main():
    names = sys.argv[1:] or DEFAULT_CORPORA
    bench.start_server()
    try:
        results = {name: breakdown(name) for name in names}
    finally:
        bench.stop_server()
    with open(os.path.join(bench.OUT, "breakdown.json"), "w") as f:
        json.dump(results, f, indent=2)
    columns = [(name, mode) for name in names for mode in ("first", "warm")]
    print("| Call | " + " | ".join("%s %s, µs/file (µs/call)" % column for column in columns) + " |")
    print("|" + "---|" * (len(columns) + 1))
    kinds = []
    for name, mode in columns:
        kinds += [kind for kind in results[name][mode]["calls"] if kind not in kinds]
    for kind in kinds:
        cells = []
        for name, mode in columns:
            call = results[name][mode]["calls"].get(kind)
            cells.append("%.1f (%.1f; %d calls)" % (call["us_per_file"], call["us_per_call"], call["calls"])
                         if call else "")
        print("| %s | %s |" % (kind, " | ".join(cells)))
    print("| all, per file (loop total) | %s |" % " | ".join("%.1f" % results[n][m]["us_per_file"] for n, m in columns))
    print("\nload average at the end of each corpus: %s" % "; ".join(
        "%s %.1f" % (name, results[name]["load_average"][0]) for name in names))


if __name__ == "__main__":
    main()
