#!/usr/bin/env python3
"""Benchmarks at scale: the corpora of bench/make-scale-corpora.py (10,000
small files, 2,000 folders, about 500 MB of PE files), each packed and
started like the main corpus of bench.py, alternated in rounds.

For each corpus: packing time and size against the zstd CLI at the same
level and window; first start against native tar and 7-Zip under Wine; warm
start against its native floor; both against file-calls.exe, the same
per-file system calls made alone under Wine, as microseconds per file; the
launcher's peak private and file-backed memory.

usage: scale.py [CORPUS...]   (after bench/run.sh made the corpora and tools)
QUARLO_BENCH_SCALE_RUNS sets the rounds (default 3). Prints markdown rows and
writes build/bench/scale.json. Figures only: nothing passes or fails.
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import frame  # noqa: E402
import measure  # noqa: E402
from measure import Command, Step, alternate, summary  # noqa: E402

ROOT_DIR = os.path.join(bench.OUT, "scale")
FILE_CALLS = os.path.join(bench.OUT, "file-calls.exe")
RUNS = int(os.environ.get("QUARLO_BENCH_SCALE_RUNS", "3"))
LEVEL, WINDOW_LOG = 19, 24  # the packer's defaults
CLI = ["zstd", "-%d" % LEVEL, "--long=%d" % WINDOW_LOG, "-T0"]
DEFAULT_CORPORA = ["many-files", "many-folders", "large"]


def listing(name):
    """The corpus's files as the packer stores them, main program first."""
    with open(os.path.join(ROOT_DIR, name + ".manifest")) as f:
        return [line.rstrip("\n").split(" ", 1) for line in f]


def in_packer_order(entries):
    """main.exe first, then by path: the packer's order where every file lies at the same depth."""
    return [entries[0]] + sorted(entries[1:], key=lambda entry: entry[1])


def write_listing(path, entries):
    """The listing that file-calls.exe reads: size and Windows path of each file."""
    with open(path, "w") as f:
        f.writelines("%s %s\n" % (size, relative.replace("/", "\\")) for size, relative in entries)


def per_file_us(a, b, files):
    return summary([1e6 * (x.seconds - y.seconds) / files for x, y in zip(a, b)])


def bench_corpus(name):
    corpus = os.path.join(ROOT_DIR, name)
    work = os.path.join(bench.OUT, "scale-run", name)
    os.makedirs(work, exist_ok=True)
    files = len(listing(name))
    tar, tar_zst, seven = (os.path.join(work, "corpus" + ext) for ext in (".tar", ".tar.zst", ".7z"))
    subprocess.run(["tar", "--sort=name", "--mtime=@0", "--owner=0", "--group=0", "--numeric-owner",
                    "--format=gnu", "-cf", tar, "-C", corpus, "."], check=True)
    if not os.path.exists(seven):
        # -mx=5: the extraction speed of LZMA hardly depends on the level, and
        # -mx=9 of 500 MB would take most of the run.
        subprocess.run([bench.SEVENZIP_LINUX, "a", "-mx=5", "-bd", "-bso0", seven] + sorted(os.listdir(corpus)),
                       cwd=corpus, check=True)
    attached = os.path.join(work, "attached")
    ours = Command("quarlo-pack, compression only", Step([bench.PACK, corpus, "--main", "main.exe", "-q",
                                                          "--emit-attached-data", attached]))
    cli = Command(" ".join(CLI) + " of the tar", Step(CLI + ["-q", "-f", tar, "-o", tar_zst]))
    packing = alternate([ours, cli], RUNS, work, warmup=False)

    target = os.path.join(work, "target")
    launcher = os.path.join(work, "launcher.exe")
    bench.pack(corpus, "main.exe", launcher, target, os.path.join(work, "launcher.attached"))
    frame_file = os.path.join(work, "frame.zst")
    frame.cut_frame(attached, frame_file)
    listing_file = os.path.join(work, "listing.txt")
    write_listing(listing_file, listing(name))
    calls_target = os.path.join(work, "calls-target")
    tiny, probe = os.path.join(bench.LAUNCHERS, "tiny.exe"), os.path.join(bench.RUN, "tiny", "main.exe")
    out_tar, out_7z = os.path.join(work, "tar-out"), os.path.join(work, "7za-out")

    first = [
        Command("launcher", bench.wine_step(launcher), prepare=bench.clear(target), sample_memory=True),
        Command("tiny launcher", bench.wine_step(tiny)),
        Command("tar", Step(["tar", "--zstd", "-xf", tar_zst, "-C", out_tar]), prepare=bench.clear(out_tar, make=True)),
        Command("7za", bench.wine_step(bench.SEVENZIP_WIN, "x", "-y", "-bso0", "-bsp0", "-o" + bench.wine_path(out_7z),
                                       bench.wine_path(seven)), prepare=bench.clear(out_7z)),
        Command("file calls", bench.wine_step(FILE_CALLS, "first", bench.wine_path(listing_file),
                                              bench.wine_path(calls_target)), prepare=bench.clear(calls_target)),
        Command("probe", bench.wine_step(probe)),
    ]
    first_samples = alternate(first, RUNS, work)
    warm = [
        Command("launcher", bench.wine_step(launcher), sample_memory=True),
        Command("tiny launcher", bench.wine_step(tiny)),
        Command("floor", [Step(["zstd", "-t", "-q", frame_file]), Step([bench.CRC_FILES, target])]),
        Command("file calls", bench.wine_step(FILE_CALLS, "warm", bench.wine_path(listing_file),
                                              bench.wine_path(target))),
        Command("probe", bench.wine_step(probe)),
    ]
    warm_samples = alternate(warm, RUNS, work)

    def seconds_of(samples):
        return {k: summary([s.seconds for s in v]) for k, v in samples.items()}

    def ratio(samples, a, b, less=None):
        xs, ys = samples[a], samples[b]
        zs = samples[less] if less else [None] * len(xs)
        return summary([(x.seconds - (z.seconds if z else 0)) / y.seconds for x, y, z in zip(xs, ys, zs)])

    f, w = first_samples, warm_samples
    return {
        "files": files,
        "corpus_bytes": sum(int(size) for size, _ in listing(name)),
        "pack_seconds": seconds_of(packing),
        "pack_ratio": summary([x.seconds / y.seconds for x, y in zip(packing[ours.name], packing[cli.name])]),
        "attached_bytes": os.path.getsize(attached), "frame_bytes": os.path.getsize(frame_file),
        "tar_zst_bytes": os.path.getsize(tar_zst), "7z_bytes": os.path.getsize(seven),
        "first_seconds": seconds_of(f), "warm_seconds": seconds_of(w),
        "first_vs_7za": ratio(f, "launcher", "7za"), "first_vs_tar": ratio(f, "launcher", "tar"),
        "first_vs_tar_less_startup": ratio(f, "launcher", "tar", "tiny launcher"),
        "warm_vs_floor": ratio(w, "launcher", "floor"),
        "warm_vs_floor_less_startup": ratio(w, "launcher", "floor", "tiny launcher"),
        "first_us_per_file": per_file_us(f["launcher"], f["tiny launcher"], files),
        "first_calls_us_per_file": per_file_us(f["file calls"], f["probe"], files),
        "warm_us_per_file": per_file_us(w["launcher"], w["tiny launcher"], files),
        "warm_calls_us_per_file": per_file_us(w["file calls"], w["probe"], files),
        "first_anon_kib": summary([s.anon_kib for s in f["launcher"]]),
        "first_file_kib": summary([s.file_kib for s in f["launcher"]]),
        "warm_anon_kib": summary([s.anon_kib for s in w["launcher"]]),
        "warm_file_kib": summary([s.file_kib for s in w["launcher"]]),
    }


def rows(name, r):
    s = bench.seconds
    fs, ws = r["first_seconds"], r["warm_seconds"]
    med = lambda x: "%.2f×" % x["median"]  # noqa: E731
    us = lambda x: "%.0f µs (%.0f–%.0f)" % (x["median"], x["min"], x["max"])  # noqa: E731
    label = "%s (%d files, %s)" % (name, r["files"], bench.size(r["corpus_bytes"]))
    return [
        (label, "packing, compression only", s(r["pack_seconds"]["quarlo-pack, compression only"]),
         " ".join(CLI) + " of the tar", s(r["pack_seconds"][" ".join(CLI) + " of the tar"]),
         bench.ratio(r["pack_ratio"]), "size %s against %s: %.4f×; .7z (-mx=5) %s"
         % (bench.size(r["frame_bytes"]), bench.size(r["tar_zst_bytes"]), r["frame_bytes"] / r["tar_zst_bytes"],
            bench.size(r["7z_bytes"]))),
        (label, "first start (Wine)", s(fs["launcher"]), "7za x (Wine) / tar --zstd -xf (native)",
         "%s / %s" % (s(fs["7za"]), s(fs["tar"])), "%s / %s" % (med(r["first_vs_7za"]), med(r["first_vs_tar"])),
         "against tar less the start-up: %s" % bench.ratio(r["first_vs_tar_less_startup"])),
        (label, "warm start (Wine)", s(ws["launcher"]), "zstd -t + crc-files (native floor)", s(ws["floor"]),
         bench.ratio(r["warm_vs_floor"]), "less the start-up: %s" % bench.ratio(r["warm_vs_floor_less_startup"])),
        (label, "per file, first / warm start (launcher less the tiny launcher)",
         "%s / %s" % (us(r["first_us_per_file"]), us(r["warm_us_per_file"])),
         "file-calls.exe less the probe (Wine)",
         "%s / %s" % (us(r["first_calls_us_per_file"]), us(r["warm_calls_us_per_file"])),
         "%.2f× / %.2f×" % (r["first_us_per_file"]["median"] / r["first_calls_us_per_file"]["median"],
                           r["warm_us_per_file"]["median"] / r["warm_calls_us_per_file"]["median"]),
         "the launcher's figure includes decoding and checksums"),
        (label, "peak RssAnon / RssFile, first; warm", "%.1f / %.1f; %.1f / %.1f MiB"
         % (r["first_anon_kib"]["median"] / 1024, r["first_file_kib"]["median"] / 1024,
            r["warm_anon_kib"]["median"] / 1024, r["warm_file_kib"]["median"] / 1024), "", "", "",
         "window 2^%d; goal: private ≤ window + 4 MiB" % WINDOW_LOG),
    ]


def main():
    names = sys.argv[1:] or DEFAULT_CORPORA
    for directory in (bench.LAUNCHERS, bench.RUN, bench.SCRATCH):
        os.makedirs(directory, exist_ok=True)
    started = time.time()
    bench.start_server()
    try:
        bench.tiny_launchers()
        results = {name: bench_corpus(name) for name in names}
    finally:
        bench.stop_server()
    results["load_average_at_end"] = os.getloadavg()
    results["total_seconds"] = round(time.time() - started, 1)
    with open(os.path.join(bench.OUT, "scale.json"), "w") as f:
        json.dump(results, f, indent=2)
    header = ("Corpus", "Ours", "Median (min–max)", "Against", "Median (min–max)", "Ratio (min–max)", "Note")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for name in names:
        for row in rows(name, results[name]):
            print("| " + " | ".join(row) + " |")
    if measure.wine_create_failures_line():
        print(measure.wine_create_failures_line())
    print("\n%d rounds; total %.0f s; figures in build/bench/scale.json." % (RUNS, results["total_seconds"]))


if __name__ == "__main__":
    main()
