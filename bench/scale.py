#!/usr/bin/env python3
"""`make bench-scale`: the corpora of bench/make-scale-corpora.py (many small
files, many folders, large PE files, two of each kind) and the second corpus
of the main kind (app-b, bench/make-corpus.py from other DLLs), each packed
and started as bench/headline.py does the main corpus, in alternated rounds.

For each corpus: packing against the zstd CLI at the same level, window and
threads (wall, CPU, peak) and the frame's size; first start against native
tar and 7-Zip under Wine, warm start against its native floor; and, per
file, both against file-calls.exe, the same per-file system calls made alone
under Wine; the launcher's peak private and file-backed memory.

usage: scale.py CORPUS...   (after bench/run.sh made the corpora)
QUARLO_BENCH_SCALE_RUNS sets the rounds of the starts (default 3),
QUARLO_BENCH_SCALE_PACK_RUNS those of packing (default 2). Prints the tables
and writes build/bench/scale.json. Figures only: nothing passes or fails.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frame  # noqa: E402
import bench_harness as h  # noqa: E402
import measure  # noqa: E402
from measure import Command, Step, alternate, figures, ratios, summary  # noqa: E402

ROOT_DIR = os.path.join(h.OUT, "scale")
RUNS = int(os.environ.get("QUARLO_BENCH_SCALE_RUNS", "3"))
PACK_RUNS = int(os.environ.get("QUARLO_BENCH_SCALE_PACK_RUNS", "2"))
# The per-file figures mean something only where the files are many and small: on
# the other corpora the time is decoding and checksums, not the calls.
MANY_FILES = 1000


def write_listing(corpus, path):
    """The listing that file-calls.exe reads (size and Windows path of each file), main.exe first
    and the rest in path order, as the packer stores them."""
    with open(corpus + ".manifest") as f:
        entries = [line.rstrip("\n").split(" ", 1) for line in f]
    entries = [entries[0]] + sorted(entries[1:], key=lambda entry: entry[1].replace("\\", "/"))
    with open(path, "w") as f:
        f.writelines("%s %s\n" % (size, relative.replace("/", "\\")) for size, relative in entries)
    return len(entries)


def per_file(samples, files):
    """Per file, less the fixed start: the launcher (less the launcher of the probe alone) and
    file-calls.exe (less the probe alone), in µs of wall time, and their ratio per round in wall
    time and in CPU."""
    ours, tiny, calls, probe = (samples[k] for k in ("launcher", "tiny launcher", "file calls", "probe"))

    def extra(a, b, of):
        return [of(x) - of(y) for x, y in zip(a, b)]

    wall, cpu = (lambda s: s.seconds), (lambda s: s.all_cpu)
    return {"launcher_us": summary(1e6 * v / files for v in extra(ours, tiny, wall)),
            "calls_us": summary(1e6 * v / files for v in extra(calls, probe, wall)),
            "wall": summary(x / y for x, y in zip(extra(ours, tiny, wall), extra(calls, probe, wall))),
            "cpu": summary(x / y for x, y in zip(extra(ours, tiny, cpu), extra(calls, probe, cpu)))}


def bench_corpus(name, tiny, probe):
    corpus = os.path.join(ROOT_DIR, name)
    work = os.path.join(h.OUT, "scale-run", name)
    os.makedirs(work, exist_ok=True)
    # -mx=5: LZMA's extraction speed hardly depends on the level, and -mx=9 of 500 MB takes minutes.
    tar, seven = h.make_archives(corpus, work, 5)
    tar_zst = tar + ".zst"
    target = os.path.join(work, "target")
    launcher, attached = os.path.join(work, "launcher.exe"), os.path.join(work, "launcher.attached")
    ours = Command("quarlo-pack", Step([h.PACK, corpus, "--main", "main.exe", "-q", "--threads", str(h.THREADS),
                                        "--gui", "--emit-attached-data", attached, "-o", launcher,
                                        "--spec", h.wine_path(target)]))
    cli = Command("zstd CLI", Step(h.ZSTD_CLI + ["-q", "-f", tar, "-o", tar_zst]))
    packing = alternate([ours, cli], PACK_RUNS, work, warmup=False)
    frame_file = os.path.join(work, "frame.zst")
    frame_bytes, _ = frame.cut_frame(attached, frame_file)
    listing = os.path.join(work, "listing.txt")
    files = write_listing(corpus, listing)
    calls_target = os.path.join(work, "calls-target")
    out_tar, out_7z = os.path.join(work, "tar-out"), os.path.join(work, "7za-out")

    first_launcher = Command("launcher", h.wine_step(launcher), prepare=h.clear(target), sample_memory=True)
    measure.run(first_launcher, work)
    h.same_tree(target, corpus)
    first = [
        first_launcher,
        Command("tiny launcher", h.wine_step(tiny)),
        Command("tar", Step(["tar", "--zstd", "-xf", tar_zst, "-C", out_tar]), prepare=h.clear(out_tar, make=True)),
        Command("7za", h.wine_step(h.SEVENZIP_WIN, "x", "-y", "-bso0", "-bsp0", "-o" + h.wine_path(out_7z),
                                   h.wine_path(seven)), prepare=h.clear(out_7z)),
        Command("file calls", h.wine_step(h.FILE_CALLS, "first", h.wine_path(listing), h.wine_path(calls_target)),
                prepare=h.clear(calls_target)),
        Command("probe", h.wine_step(probe)),
    ]
    f = alternate(first, RUNS, work)
    h.same_tree(out_tar, corpus)
    h.same_tree(out_7z, corpus)
    warm = [
        Command("launcher", h.wine_step(launcher), sample_memory=True),
        Command("tiny launcher", h.wine_step(tiny)),
        Command("floor", [Step(["zstd", "-t", "-q", frame_file]), Step([h.CRC_FILES, target])]),
        Command("file calls", h.wine_step(h.FILE_CALLS, "warm", h.wine_path(listing), h.wine_path(target))),
        Command("probe", h.wine_step(probe)),
    ]
    w = alternate(warm, RUNS, work)
    return {
        "files": files, "corpus_bytes": h.corpus_bytes(corpus), "frame_bytes": frame_bytes,
        "tar_zst_bytes": os.path.getsize(tar_zst), "7z_bytes": os.path.getsize(seven),
        "packing": {k: figures(v) for k, v in packing.items()},
        "pack_vs_cli": ratios(packing[ours.name], packing[cli.name]),
        "first": {k: figures(v) for k, v in f.items()}, "warm": {k: figures(v) for k, v in w.items()},
        "first_vs_7za": ratios(f["launcher"], f["7za"]),
        "first_vs_tar": ratios(f["launcher"], f["tar"], f["tiny launcher"]),
        "warm_vs_floor": ratios(w["launcher"], w["floor"], w["tiny launcher"]),
        "first_per_file": per_file(f, files),
        "warm_per_file": per_file(w, files),
    }


def report(names, results):
    corpora = h.table(("Corpus", "Files", "Size", "Frame", "× the CLI's .tar.zst", ".7z (-mx=5)"),
                      [(n, "{:,}".format(r["files"]), h.mib(r["corpus_bytes"]), h.mib(r["frame_bytes"]),
                        "%.4f×" % (r["frame_bytes"] / r["tar_zst_bytes"]), h.mib(r["7z_bytes"]))
                       for n, r in ((n, results[n]) for n in names)])
    rows = []
    for n in names:
        r = results[n]

        def add(figure, ours, against, theirs, pair, wall="wall", cpu="cpu"):
            rows.append((n, figure, h.seconds(ours), against, h.seconds(theirs), h.ratio(pair[wall]),
                         h.ratio_range(pair[wall]), h.ratio(pair[cpu]), h.ratio_range(pair[cpu])))

        p, fs, ws = r["packing"], r["first"], r["warm"]
        add("packing", p["quarlo-pack"]["seconds"], "zstd CLI", p["zstd CLI"]["seconds"], r["pack_vs_cli"])
        add("first start", fs["launcher"]["seconds"], "7za (Wine)", fs["7za"]["seconds"], r["first_vs_7za"])
        add("first start", fs["launcher"]["seconds"], "tar (native)", fs["tar"]["seconds"], r["first_vs_tar"])
        add("first, data alone", fs["launcher"]["seconds"], "tar (native)", fs["tar"]["seconds"], r["first_vs_tar"],
            "wall_less_start", "cpu_less_start")
        add("warm start", ws["launcher"]["seconds"], "floor (native)", ws["floor"]["seconds"], r["warm_vs_floor"])
        add("warm, data alone", ws["launcher"]["seconds"], "floor (native)", ws["floor"]["seconds"],
            r["warm_vs_floor"], "wall_less_start", "cpu_less_start")
    starts = h.table(("Corpus", "Figure", "Ours", "Against", "Theirs", "Ratio", "Range", "CPU ratio", "CPU range"), rows)
    us = lambda s: "%.0f µs" % s["median"]  # noqa: E731
    per_file_rows = []
    for n in names:
        for kind in ("first", "warm"):
            r = results[n][kind + "_per_file"]
            if results[n]["files"] >= MANY_FILES:
                per_file_rows.append((n, kind, us(r["launcher_us"]), us(r["calls_us"]), h.ratio(r["wall"]),
                                      h.ratio_range(r["wall"]), h.ratio(r["cpu"]), h.ratio_range(r["cpu"])))
    per_file = h.table(("Corpus", "Start", "Launcher", "file-calls.exe", "Ratio", "Range", "CPU ratio", "CPU range"),
                       per_file_rows)
    memory = h.table(("Corpus", "Private, first", "File-backed, first", "Private, warm", "File-backed, warm",
                      "Packer peak", "CLI peak"),
                     [(n, h.mib(1024 * r["first"]["launcher"]["anon_kib"]["median"]),
                       h.mib(1024 * r["first"]["launcher"]["file_kib"]["median"]),
                       h.mib(1024 * r["warm"]["launcher"]["anon_kib"]["median"]),
                       h.mib(1024 * r["warm"]["launcher"]["file_kib"]["median"]),
                       h.mib(1024 * r["packing"]["quarlo-pack"]["peak_kib"]["median"]),
                       h.mib(1024 * r["packing"]["zstd CLI"]["peak_kib"]["median"]))
                      for n, r in ((n, results[n]) for n in names)])
    return "\n\n".join([corpora, starts, per_file, memory])


def main():
    names = sys.argv[1:]
    if not names:
        sys.exit(__doc__)
    for directory in (h.LAUNCHERS, h.RUN, h.SCRATCH):
        os.makedirs(directory, exist_ok=True)
    started = time.time()
    results = {"machine": h.machine(), "rounds": {"starts": RUNS, "packing": PACK_RUNS}, "threads": h.THREADS}
    h.start_server()
    try:
        tiny, probe = h.one_program_launcher(h.PROBE, "tiny")
        for name in names:
            results[name] = bench_corpus(name, tiny, probe)
            print("%s done, load average %.1f" % (name, os.getloadavg()[0]), file=sys.stderr, flush=True)
    finally:
        h.stop_server()
    h.finish(results, started, "scale.json", lambda r: report(names, r),
             "%d rounds of starts, %d of packing" % (RUNS, PACK_RUNS))


if __name__ == "__main__":
    main()
