#!/usr/bin/env python3
"""Where a warm start's time goes, per cached file: the system calls of a
check under Wine and natively, the decoding and the checksum.

usage: warm_calls.py CORPUS...   (names under build/bench/scale, or "main"
for build/bench/corpus; bench/setup.sh and the corpora made first)

For each corpus it packs a launcher, unpacks it once, and then:
- under Wine, file-calls.exe over the unpacked tree: a check through a
  mapping (open, size, mapping, view, unmap, two closes), a check by reading
  (open, size, reads, close), each with every call timed on its own
  ("breakdown") and, untimed per call, with the CRC-32 of the launcher's
  checksum code; the listing of every folder; the calls of a first start;
- natively, crc-files over the same tree by mapping and by reading, each call
  timed; `zstd -t` of the launcher's frame (the decoding a warm start does);
- the launcher's first and warm starts and the probe alone, alternated.

Prints the tables (figures only: nothing passes or fails). QUARLO_BENCH_RUNS
sets the rounds (default 5).
"""

import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_harness as h  # noqa: E402
import frame  # noqa: E402
import measure  # noqa: E402
from measure import Command, Step, alternate  # noqa: E402

RUNS = int(os.environ.get("QUARLO_BENCH_RUNS", "5"))
WORK = os.path.join(h.OUT, "warm-calls")


def corpus_dir(name):
    return os.path.join(h.OUT, "corpus") if name == "main" else os.path.join(h.OUT, "scale", name)


def write_listing(corpus, path):
    """file-calls.exe's listing: main.exe first, the rest in path order, as the packer stores them."""
    entries = []
    for directory, _, names in os.walk(corpus):
        for name in names:
            full = os.path.join(directory, name)
            entries.append((os.path.getsize(full), os.path.relpath(full, corpus)))
    entries.sort(key=lambda entry: (entry[1] != "main.exe", entry[1].replace("\\", "/")))
    with open(path, "w") as f:
        f.writelines("%d %s\n" % (size, relative.replace("/", "\\")) for size, relative in entries)
    return len(entries)


CALL_LINE = re.compile(r"^(.+?)\s+(\d+) calls\s+([\d.]+) us\s+([\d.]+) us/file")


def per_call(output):
    """{call: µs per file} from a breakdown's output (file-calls.exe or crc-files)."""
    found = {}
    for line in output.splitlines():
        match = CALL_LINE.match(line.strip())
        if match:
            found[match.group(1).strip()] = float(match.group(4))
    return found


def loop_us(output):
    match = re.search(r"([\d.]+) us/file", output)
    return float(match.group(1))


def median_runs(argv, runs, env=None):
    """The medians over runs of each figure of a breakdown, and of the loop's µs per file."""
    calls, loops = [], []
    for _ in range(runs):
        out = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True).stdout.decode()
        calls.append(per_call(out))
        loops.append(loop_us(out))
    names = calls[0].keys()
    return {n: statistics.median(c.get(n, 0.0) for c in calls) for n in names}, statistics.median(loops)


def bench_corpus(name, probe):
    corpus = corpus_dir(name)
    work = os.path.join(WORK, name)
    os.makedirs(work, exist_ok=True)
    target = os.path.join(work, "target")
    launcher, attached = os.path.join(work, "launcher.exe"), os.path.join(work, "launcher.attached")
    h.pack(corpus, launcher, target, attached)
    frame_file = os.path.join(work, "frame.zst")
    frame.cut_frame(attached, frame_file)
    listing = os.path.join(work, "listing.txt")
    files = write_listing(corpus, listing)
    calls_target = os.path.join(work, "calls-target")
    first = Command("first start", h.wine_step(launcher), prepare=h.clear(target))
    measure.run(first, work)
    h.same_tree(target, corpus)

    wine = lambda mode, extra: [h.WINE, h.FILE_CALLS, mode, h.wine_path(listing), h.wine_path(target)] + extra  # noqa
    result = {"files": files, "bytes": h.corpus_bytes(corpus)}
    for mode in ("warm", "warm-read", "list"):
        result["wine " + mode], result["wine %s loop" % mode] = median_runs(wine(mode, ["breakdown"]), RUNS, h.WINE_ENV)
        if mode != "list":
            _, result["wine %s checksum loop" % mode] = median_runs(wine(mode, ["checksum"]), RUNS, h.WINE_ENV)
            _, result["wine %s plain loop" % mode] = median_runs(wine(mode, []), RUNS, h.WINE_ENV)
    for how, extra in (("map", []), ("read", ["--read"])):
        result["native " + how], result["native %s loop" % how] = median_runs(
            [h.CRC_FILES, "--breakdown"] + extra + [target], RUNS)

    commands = [first, Command("warm start", h.wine_step(launcher)),
                Command("file-calls first", h.wine_step(h.FILE_CALLS, "first", h.wine_path(listing),
                                                        h.wine_path(calls_target)), prepare=h.clear(calls_target)),
                Command("zstd -t (native)", Step(["zstd", "-t", "-q", frame_file])),
                Command("probe alone", h.wine_step(probe))]
    samples = alternate(commands, RUNS, work)
    result["starts"] = {n: statistics.median(s.seconds for s in v) for n, v in samples.items()}
    result["starts cpu"] = {n: statistics.median(s.all_cpu for s in v) for n, v in samples.items()}
    return result


def report(name, r):
    files = r["files"]
    lines = ["## %s: %d files, %s" % (name, files, h.mib(r["bytes"])), ""]
    rows = []
    for kind in ("wine warm", "wine warm-read", "wine list", "native map", "native read"):
        for call, us in r[kind].items():
            rows.append((kind, call, "%.1f µs" % us))
        rows.append((kind, "the loop, every call timed", "%.1f µs" % r[kind + " loop"]))
    for kind in ("wine warm", "wine warm-read"):
        rows.append((kind, "the loop, untimed", "%.1f µs" % r[kind + " plain loop"]))
        rows.append((kind, "the loop with the checksum, untimed", "%.1f µs" % r[kind + " checksum loop"]))
    lines.append(h.table(("Way", "Call", "Per file"), rows))
    lines.append("")
    st, cpu = r["starts"], r["starts cpu"]
    lines.append(h.table(("Command", "Wall", "CPU with the server's", "Wall per file less the probe"),
                         [(n, "%.3f s" % st[n], "%.3f s" % cpu[n],
                           "%.0f µs" % (1e6 * (st[n] - st["probe alone"]) / files)) for n in st]))
    return "\n".join(lines)


def main():
    names = sys.argv[1:]
    if not names:
        sys.exit(__doc__)
    for directory in (WORK, h.LAUNCHERS, h.RUN, h.SCRATCH):
        os.makedirs(directory, exist_ok=True)
    print("load average %.1f at the start" % os.getloadavg()[0])
    h.start_server()
    try:
        _, probe = h.one_program_launcher(h.PROBE, "tiny")
        for name in names:
            print(report(name, bench_corpus(name, probe)), flush=True)
            print("load average %.1f" % os.getloadavg()[0], flush=True)
    finally:
        h.stop_server()


if __name__ == "__main__":
    main()
