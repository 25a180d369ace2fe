#!/usr/bin/env python3
"""The benchmarks behind `make bench`: packing, first and warm start under
Wine, start-up overhead and peak memory, each against its baseline or floor.
Prints one markdown table and writes the figures to build/bench/results.json.
Figures only: nothing here passes or fails.

Run by bench/run.sh, which makes the corpus, the tools and the Wine prefix
first. QUARLO_BENCH_RUNS sets the repetitions of the start figures (default 9);
QUARLO_BENCH_QUICK=1 runs everything once, to try the script itself.
"""

import json
import os
import platform
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frame  # noqa: E402
import measure  # noqa: E402
from measure import Command, Step, alternate, compare, run, summary  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
OUT = os.path.join(ROOT, "build", "bench")
PACK = os.path.join(ROOT, "build", "host", "pack", "quarlo-pack")
PROBE = os.path.join(ROOT, "build", "windows", "tests", "wine", "windows", "probe.exe")
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
PREFIX = os.path.join(OUT, "wineprefix")
SEVENZIP_WIN = os.path.join(OUT, "node_modules", "7zip-bin", "win", "x64", "7za.exe")
SEVENZIP_LINUX = os.path.join(OUT, "node_modules", "7zip-bin", "linux", "x64", "7za")
CRC_FILES = os.path.join(OUT, "crc-files")
CORPUS = os.path.join(OUT, "corpus")
LAUNCHERS = os.path.join(OUT, "launchers")
RUN = os.path.join(OUT, "run")
SCRATCH = os.path.join(OUT, "scratch")

TAR = os.path.join(OUT, "corpus.tar")
TAR_ZST = os.path.join(OUT, "corpus.tar.zst")
SEVEN_Z = os.path.join(OUT, "corpus.7z")
TARGET = os.path.join(RUN, "target")

RUNS = int(os.environ.get("QUARLO_BENCH_RUNS", "9"))
PACK_RUNS = 5
SWEEP_RUNS = 5
WINDOW_LOGS = list(range(20, 28))
# Level 22 takes about seven times as long as 19: three runs there.
LEVELS = [(9, PACK_RUNS), (18, PACK_RUNS), (19, PACK_RUNS), (22, 3)]
if os.environ.get("QUARLO_BENCH_QUICK"):  # one run of everything, to try the script itself
    RUNS = PACK_RUNS = SWEEP_RUNS = 1
    WINDOW_LOGS = [20, 27]
    LEVELS = [(19, 1)]
# The packer's defaults: level 19, window 2^24.
WINDOW_LOG = 24
ZSTD_CLI = ["zstd", "-19", "--long=%d" % WINDOW_LOG, "-T0"]
JOBS_CLI = ["-B%dM" % (2 << WINDOW_LOG >> 20), "--zstd=ovlog=9"]  # the packer's job layout
MIB = 1 << 20


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_environment():
    environment = dict(os.environ)
    for name in list(environment):
        if name in ("DISPLAY", "WAYLAND_DISPLAY") or name.upper().startswith(("QUARLO_", "PROBE_")):
            del environment[name]
    environment.update({"WINEPREFIX": PREFIX, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="})
    return environment


WINE_ENV = wine_environment()


def wine_step(exe, *arguments):
    return Step([WINE, exe] + list(arguments), env=WINE_ENV)


def clear(*paths, make=False):
    def prepare():
        for path in paths:
            shutil.rmtree(path, ignore_errors=True)
            if make:
                os.makedirs(path)
    return prepare


def output_of(argv, **kwargs):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs).stdout.decode()


def crc_listing(directory):
    return output_of([CRC_FILES, directory]).strip()


def pack(app, main, out, spec_dir, attached, options=()):
    """Builds a launcher (or, without out, only its attached data); GUI unless options say --console."""
    argv = [PACK, app, "--main", main, "-q", "--emit-attached-data", attached]
    if out:
        argv += ["-o", out, "--spec", wine_path(spec_dir)]
        if "--console" not in options:
            argv.append("--gui")
    subprocess.run(argv + list(options), check=True)


# --- Preparation -----------------------------------------------------------

def make_archives():
    """A deterministic tar of the corpus, and a .7z of it (made once per tar)."""
    subprocess.run(["tar", "--sort=name", "--mtime=@0", "--owner=0", "--group=0", "--numeric-owner",
                    "--format=gnu", "-cf", TAR, "-C", CORPUS, "."], check=True)
    digest = output_of(["sha256sum", TAR]).split()[0]
    stamp = SEVEN_Z + ".source"
    if not (os.path.exists(SEVEN_Z) and os.path.exists(stamp) and open(stamp).read() == digest):
        if os.path.exists(SEVEN_Z):
            os.remove(SEVEN_Z)
        names = sorted(os.listdir(CORPUS))
        subprocess.run([SEVENZIP_LINUX, "a", "-mx=9", "-bd", "-bso0", SEVEN_Z] + names, cwd=CORPUS, check=True)
        with open(stamp, "w") as f:
            f.write(digest)


def start_server():
    """A persistent server of the bench's own prefix, detached from every
    run's output, with the prefix's services started once before timing."""
    subprocess.run([WINESERVER, "-p"], env=WINE_ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, start_new_session=True)
    subprocess.run([WINE, PROBE], env=WINE_ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)


def stop_server():
    subprocess.run([WINESERVER, "-k"], env=WINE_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        memory_kib = int(f.readline().split()[1])
    return {
        "cpu": cpu,
        "cores": os.cpu_count(),
        "memory_gib": round(memory_kib / 2**20, 1),
        "kernel": platform.release(),
        "wine": output_of([WINE, "--version"]).strip(),
        "zstd": output_of(["zstd", "--version"]).strip(),
        "tar": output_of(["tar", "--version"]).splitlines()[0],
        "7za_windows": "21.07 (7zip-bin 5.2.0)",
        "7za_linux": "p7zip 16.02 (7zip-bin 5.2.0)",
        "load_average_at_start": os.getloadavg(),
    }


# --- The measurements ------------------------------------------------------

def bench_packing(results):
    attached = os.path.join(SCRATCH, "pack.attached")
    linked = os.path.join(SCRATCH, "pack.exe")
    ours = Command("quarlo-pack, compression only", Step([PACK, CORPUS, "--main", "main.exe", "-q",
                                                          "--emit-attached-data", attached]))
    cli = Command(" ".join(ZSTD_CLI) + " of the tar", Step(ZSTD_CLI + ["-q", "-f", TAR, "-o", TAR_ZST]))
    # With --long the CLI's own job size is 256 MiB: one job, one core. With
    # the packer's jobs of twice the window it spreads over the cores too.
    jobs = Command(" ".join(ZSTD_CLI + JOBS_CLI) + " of the tar",
                   Step(ZSTD_CLI + JOBS_CLI + ["-q", "-f", TAR, "-o", TAR_ZST + ".jobs"]))
    full = Command("quarlo-pack, with the launcher .exe", Step([PACK, CORPUS, "--main", "main.exe", "-q", "-o", linked,
                                                               "--spec", wine_path(TARGET), "--gui"]))
    # The corpus was just written: the page cache is warm, no untimed round.
    samples = alternate([ours, cli, jobs, full], PACK_RUNS, SCRATCH, warmup=False)

    def pair(x, y):
        sx, sy = samples[x.name], samples[y.name]
        return {"a": x.name, "b": y.name, "a_seconds": summary([s.seconds for s in sx]),
                "b_seconds": summary([s.seconds for s in sy]),
                "ratio": summary([u.seconds / v.seconds for u, v in zip(sx, sy)]),
                "a_peak_kib": summary([s.peak_kib for s in sx]), "b_peak_kib": summary([s.peak_kib for s in sy])}

    results["packing"] = {
        "compression_only": pair(ours, cli),
        "same_jobs": pair(ours, jobs),
        "with_link": pair(full, cli),
        "sizes": {"corpus_bytes": sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(CORPUS)
                                      for n in ns),
                  "attached_data_bytes": os.path.getsize(attached),
                  "tar_bytes": os.path.getsize(TAR),
                  "tar_zst_bytes": os.path.getsize(TAR_ZST),
                  "tar_zst_jobs_bytes": os.path.getsize(TAR_ZST + ".jobs"),
                  "7z_mx9_bytes": os.path.getsize(SEVEN_Z),
                  "launcher_exe_bytes": os.path.getsize(linked)},
    }


def tiny_launchers():
    """Launchers that carry only the (unpadded) probe: their runs cost the
    fixed start-up alone. Returns (GUI launcher, console launcher, the probe)."""
    app = os.path.join(SCRATCH, "tiny-app")
    os.makedirs(app, exist_ok=True)
    shutil.copyfile(PROBE, os.path.join(app, "main.exe"))
    tiny_target = os.path.join(RUN, "tiny")
    gui = os.path.join(LAUNCHERS, "tiny.exe")
    console = os.path.join(LAUNCHERS, "tiny-console.exe")
    pack(app, "main.exe", gui, tiny_target, os.path.join(SCRATCH, "tiny.attached"))
    pack(app, "main.exe", console, tiny_target, os.path.join(SCRATCH, "tiny-console.attached"), ["--console"])
    subprocess.run([WINE, gui], env=WINE_ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return gui, console, os.path.join(tiny_target, "main.exe")


def bench_first_start(results, launcher, frame_file, start_cost):
    out_7z = os.path.join(RUN, "7za-out")
    out_tar = os.path.join(RUN, "tar-out")
    ours = Command("launcher, first start (Wine)", wine_step(launcher), prepare=clear(TARGET))
    # One checked run: the launcher's tree must be the corpus, or the figures mean nothing.
    run(ours, SCRATCH)
    if crc_listing(TARGET) != crc_listing(CORPUS):
        raise RuntimeError("the launcher's target directory differs from the corpus")
    seven = Command("7za x of the .7z (Wine)", wine_step(SEVENZIP_WIN, "x", "-y", "-bso0", "-bsp0",
                                                         "-o" + wine_path(out_7z), wine_path(SEVEN_Z)),
                    prepare=clear(out_7z))
    tar = Command("tar --zstd -xf of the .tar.zst (native)", Step(["tar", "--zstd", "-xf", TAR_ZST, "-C", out_tar]),
                  prepare=clear(out_tar, make=True))
    floor = Command("zstd -d of our frame to /dev/null (native floor)", Step(["zstd", "-d", "-q", "-c", frame_file]))
    results["first_start"] = [compare(ours, seven, RUNS, SCRATCH),
                              compare(ours, tar, RUNS, SCRATCH, start_cost),
                              compare(ours, floor, RUNS, SCRATCH, start_cost)]
    for directory in (out_7z, out_tar):
        if crc_listing(directory) != crc_listing(CORPUS):
            raise RuntimeError("%s differs from the corpus" % directory)


def bench_warm_start(results, launcher, frame_file, start_cost):
    ours = Command("launcher, warm start (Wine)", wine_step(launcher))
    run(ours, SCRATCH)  # completes the target directory
    floor = Command("zstd -t of our frame + crc-files of the tree (native floor)",
                    [Step(["zstd", "-t", "-q", frame_file]), Step([CRC_FILES, TARGET])])
    results["warm_start"] = compare(ours, floor, RUNS, SCRATCH, start_cost)


def bench_overhead(results, gui, console, probe):
    direct = Command("the probe started directly (Wine)", wine_step(probe))
    launched = Command("launcher carrying only the probe (Wine)", wine_step(gui))
    launched_console = Command("the same, built with --console (Wine)", wine_step(console))
    samples = alternate([launched, direct, launched_console], 2 * RUNS, SCRATCH)
    rows = []
    for ours in (launched, launched_console):
        sa, sb = samples[ours.name], samples[direct.name]
        rows.append({"a": ours.name, "b": direct.name, "a_seconds": summary([s.seconds for s in sa]),
                     "b_seconds": summary([s.seconds for s in sb]),
                     "ratio": summary([x.seconds / y.seconds for x, y in zip(sa, sb)]),
                     "difference_seconds": summary([x.seconds - y.seconds for x, y in zip(sa, sb)]),
                     "a_peak_kib": summary([s.peak_kib for s in sa]), "b_peak_kib": summary([s.peak_kib for s in sb])})
    results["startup_overhead"] = rows


def bench_window_sweep(results, probe):
    first, warm = [], []
    rows = {}
    for log in WINDOW_LOGS:
        exe = os.path.join(LAUNCHERS, "window%d.exe" % log)
        attached = os.path.join(LAUNCHERS, "window%d.attached" % log)
        pack(CORPUS, "main.exe", exe, TARGET, attached, ["--window-log", str(log)])
        _, declared = frame.cut_frame(attached, os.path.join(SCRATCH, "window%d.zst" % log))
        rows[str(log)] = {"attached_data_bytes": os.path.getsize(attached), "declared_window_log": declared}
        first.append(Command(str(log), wine_step(exe), prepare=clear(TARGET), sample_memory=True))
        warm.append(Command(str(log), wine_step(exe), sample_memory=True))
    # The probe alone gives Wine's own share of the resident set.
    baseline = Command("probe", wine_step(probe), sample_memory=True)
    rows["probe"] = {}
    for kind, commands in (("first", first), ("warm", warm + [baseline])):
        # Every window unpacks the same tree: the first start of the round completes it for the warm ones.
        samples = alternate(commands, SWEEP_RUNS, SCRATCH)
        for command in commands:
            got = samples[command.name]
            rows[command.name].update({
                kind + "_seconds": summary([s.seconds for s in got]),
                kind + "_peak_kib": summary([s.peak_kib for s in got]),
                kind + "_anon_kib": summary([s.anon_kib for s in got]),
                kind + "_file_kib": summary([s.file_kib for s in got]),
            })
    results["window_sweep"] = rows


def bench_level_sweep(results):
    rows = {}
    for level, runs in LEVELS:
        attached = os.path.join(SCRATCH, "level%d.attached" % level)
        frame_file = os.path.join(SCRATCH, "level%d.zst" % level)
        packing = Command("level %d" % level, Step([PACK, CORPUS, "--main", "main.exe", "-q", "--level",
                                                    str(level), "--emit-attached-data", attached]))
        got = alternate([packing], runs, SCRATCH, warmup=False)[packing.name]
        frame.cut_frame(attached, frame_file)
        decode = Command("decode %d" % level, Step(["zstd", "-d", "-q", "-c", frame_file]))
        decoded = alternate([decode], PACK_RUNS, SCRATCH)[decode.name]
        rows[str(level)] = {"attached_data_bytes": os.path.getsize(attached),
                            "pack_seconds": summary([s.seconds for s in got]),
                            "pack_peak_kib": summary([s.peak_kib for s in got]),
                            "native_decode_seconds": summary([s.seconds for s in decoded])}
    results["level_sweep"] = rows


# --- Report ----------------------------------------------------------------

def seconds(s):
    return "%.3f s (%.3f–%.3f)" % (s["median"], s["min"], s["max"])


def ratio(r):
    return "%.2f× (%.2f–%.2f)" % (r["median"], r["min"], r["max"])


def mib(kib):
    return "%.1f MiB (%.1f–%.1f)" % (kib["median"] / 1024, kib["min"] / 1024, kib["max"] / 1024)


def size(n):
    return "%.2f MiB" % (n / MIB)


def table(results):
    rows = []
    add = rows.append

    def compared(figure, entry, goal):
        note = goal
        if "work_ratio" in entry:
            note += "; less the start-up (%s): %s" % (seconds(entry["start_cost_seconds"]), ratio(entry["work_ratio"]))
        add((figure, entry["a"], seconds(entry["a_seconds"]), entry["b"], seconds(entry["b_seconds"]),
             ratio(entry["ratio"]), note))

    p = results["packing"]
    z = p["sizes"]
    compared("Packing", p["compression_only"], "goal ≤ 1.00× at the same size")
    compared("Packing", p["same_jobs"], "same job layout as the packer")
    compared("Packing", p["with_link"], "the whole packer run")
    add(("Compressed size", "attached data, level 19, window 2^%d" % WINDOW_LOG, size(z["attached_data_bytes"]),
         ".tar.zst (CLI default / %s) / .7z (7za -mx=9)" % " ".join(JOBS_CLI),
         "%s / %s / %s" % (size(z["tar_zst_bytes"]), size(z["tar_zst_jobs_bytes"]), size(z["7z_mx9_bytes"])),
         "%.3f× / %.3f× / %.3f×" % (z["attached_data_bytes"] / z["tar_zst_bytes"],
                                    z["attached_data_bytes"] / z["tar_zst_jobs_bytes"],
                                    z["attached_data_bytes"] / z["7z_mx9_bytes"]),
         "corpus %s in 65 files; tar %s; launcher .exe %s" % (size(z["corpus_bytes"]), size(z["tar_bytes"]),
                                                              size(z["launcher_exe_bytes"]))))
    for entry, goal in zip(results["first_start"], ["goal < 1.00×", "goal ≤ 1.50×", "floor"]):
        compared("First start", entry, goal)
    compared("Warm start", results["warm_start"], "goal ≤ 1.20×")
    for entry in results["startup_overhead"]:
        d = entry["difference_seconds"]
        add(("Start-up overhead", entry["a"], seconds(entry["a_seconds"]), entry["b"], seconds(entry["b_seconds"]),
             ratio(entry["ratio"]), "+%.0f ms (%.0f–%.0f) per start" % (1000 * d["median"], 1000 * d["min"],
                                                                      1000 * d["max"])))
    sweep = results["window_sweep"]
    base = sweep["probe"]
    for name, peak in (("first start", results["first_start"][0]["a_peak_kib"]),
                       ("warm start", results["warm_start"]["a_peak_kib"])):
        add(("Peak memory, %s" % name, "launcher, window 2^%d: %%M of its Wine process" % WINDOW_LOG, mib(peak),
             "the probe alone under Wine", mib(base["warm_peak_kib"]),
             "+%.1f MiB" % ((peak["median"] - base["warm_peak_kib"]["median"]) / 1024),
             "goal ≤ window + 4 MiB = %d MiB above the probe" % ((1 << WINDOW_LOG >> 20) + 4)))
    add(("Window sweep, probe alone", "sampled RssAnon / RssFile peaks",
         "%.1f / %.1f MiB" % (base["warm_anon_kib"]["median"] / 1024, base["warm_file_kib"]["median"] / 1024),
         "", "", "", "Wine's own share of the figures below"))
    for log in WINDOW_LOGS:
        row = sweep[str(log)]
        add(("Window 2^%d, level 19" % log, "attached data; peak %M: first / warm start",
             "%s; %.1f / %.1f MiB" % (size(row["attached_data_bytes"]), row["first_peak_kib"]["median"] / 1024,
                                      row["warm_peak_kib"]["median"] / 1024),
             "sampled RssAnon / RssFile peaks: first; warm",
             "%.1f / %.1f; %.1f / %.1f MiB" % (row["first_anon_kib"]["median"] / 1024,
                                               row["first_file_kib"]["median"] / 1024,
                                               row["warm_anon_kib"]["median"] / 1024,
                                               row["warm_file_kib"]["median"] / 1024),
             "+%.1f / +%.1f MiB above the probe" % ((row["first_peak_kib"]["median"] - base["warm_peak_kib"]["median"])
                                                   / 1024, (row["warm_peak_kib"]["median"] -
                                                            base["warm_peak_kib"]["median"]) / 1024),
             "%.3f× the 2^27 size; first / warm start %.3f / %.3f s; goal ≤ %.0f MiB"
             % (row["attached_data_bytes"] / sweep[str(WINDOW_LOGS[-1])]["attached_data_bytes"], row["first_seconds"]["median"],
                row["warm_seconds"]["median"], (2**log + 4 * MIB) / MIB)))
    levels = results["level_sweep"]
    for level, row in levels.items():
        add(("Level %s, window 2^%d" % (level, WINDOW_LOG), "attached data; packing, compression only",
             "%s; %s" % (size(row["attached_data_bytes"]), seconds(row["pack_seconds"])),
             "native zstd -d of the frame", seconds(row["native_decode_seconds"]),
             "%.3f× the level-19 size" % (row["attached_data_bytes"] / levels["19"]["attached_data_bytes"]),
             "%d runs; packer peak %s" % (row["pack_seconds"]["runs"], mib(row["pack_peak_kib"]))))
    header = ("Figure", "Ours", "Median (min–max)", "Against", "Median (min–max)", "Ratio (min–max)", "Goal / note")
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def main():
    for directory in (LAUNCHERS, RUN, SCRATCH):
        os.makedirs(directory, exist_ok=True)
    started = time.time()
    results = {"machine": machine(), "runs": {"starts": RUNS, "overhead": 2 * RUNS, "packing": PACK_RUNS,
                                              "window_sweep": SWEEP_RUNS}}
    make_archives()
    start_server()
    try:
        bench_packing(results)
        launcher = os.path.join(LAUNCHERS, "default.exe")
        attached = os.path.join(LAUNCHERS, "default.attached")
        pack(CORPUS, "main.exe", launcher, TARGET, attached)
        frame_file = os.path.join(OUT, "default.zst")
        frame.cut_frame(attached, frame_file)
        gui, console, probe = tiny_launchers()
        start_cost = Command("launcher carrying only the probe (Wine)", wine_step(gui))
        bench_first_start(results, launcher, frame_file, start_cost)
        bench_warm_start(results, launcher, frame_file, start_cost)
        bench_overhead(results, gui, console, probe)
        bench_window_sweep(results, probe)
        bench_level_sweep(results)
    finally:
        stop_server()
    results["machine"]["load_average_at_end"] = os.getloadavg()
    results["total_seconds"] = round(time.time() - started, 1)
    with open(os.path.join(OUT, "results.json"), "w") as f:
        json.dump(results, f, indent=2)
    if measure.wine_create_failures_line():
        print(measure.wine_create_failures_line())
    print(table(results))
    print()
    print("Figures: median of the runs (min–max); ratios per pair of alternated runs. %d runs per start figure,"
          " %d for packing, %d per window; total %.0f s; results in build/bench/results.json."
          % (RUNS, PACK_RUNS, SWEEP_RUNS, results["total_seconds"]))


if __name__ == "__main__":
    main()
