#!/usr/bin/env python3
"""`make bench`: the headline figures on the main corpus (bench/make-corpus.py).

- packing: the packer's run against the zstd CLI at the same level, window
  and thread count, wall time, CPU and peak memory, and the frame's size;
- first and warm start under Wine against native `tar --zstd -xf` and 7-Zip
  under Wine, and against their native floors (decoding the same frame;
  testing it and checksumming the tree);
- start-up: a launcher against its program started alone, GUI and console;
- peak memory of a start, and the launcher's fixed size.

Compared commands alternate in rounds after one untimed round (none for
packing: the corpus was just written). Prints the tables and writes
build/bench/headline.json. Figures only: nothing here passes or fails.
QUARLO_BENCH_RUNS sets the rounds of the starts (default 7),
QUARLO_BENCH_PACK_RUNS those of packing (default 3); QUARLO_BENCH_PACK_ONE_THREAD=0
leaves out packing on one thread (about a minute a round), which CI's short form does.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frame  # noqa: E402
import bench_harness as h  # noqa: E402
import measure  # noqa: E402
from measure import Command, Step, alternate, figures, ratios, summary  # noqa: E402

# packtest's own helpers are in tests/support.
for tests in ("pack", "support"):
    sys.path.insert(0, os.path.join(h.ROOT, "tests", tests))
import packtest  # noqa: E402

CORPUS = os.path.join(h.OUT, "corpus")
WORK = os.path.join(h.OUT, "headline")
TARGET = os.path.join(h.RUN, "main")
RUNS = int(os.environ.get("QUARLO_BENCH_RUNS", "7"))
PACK_RUNS = int(os.environ.get("QUARLO_BENCH_PACK_RUNS", "3"))
PACK_ONE_THREAD = os.environ.get("QUARLO_BENCH_PACK_ONE_THREAD", "1") != "0"
STARTUP_RUNS = 2 * RUNS
# A frame whose descriptor has its reserved bit set fails in the decoder's first call.
FRAME_DESCRIPTOR = 3 + 4  # the attached data's signature, then the frame's magic number


def bench_packing(tar, threads):
    """The packer against the zstd CLI at the same level, window and thread count; returns the
    figures, the launcher, its frame and the CLI's .tar.zst."""
    tag = "" if threads == h.THREADS else "-t%d" % threads
    launcher = os.path.join(WORK, "main%s.exe" % tag)
    attached = os.path.join(WORK, "main%s.attached" % tag)
    tar_zst = tar + tag + ".zst"
    ours = Command("quarlo-pack --threads %d" % threads,
                   Step([h.PACK, CORPUS, "--main", "main.exe", "-q", "--threads", str(threads), "--gui",
                         "--emit-attached-data", attached, "-o", launcher, "--spec", h.wine_path(TARGET)]))
    cli_argv = h.zstd_cli(threads)
    cli = Command(" ".join(cli_argv), Step(cli_argv + ["-q", "-f", tar, "-o", tar_zst]))
    load = os.getloadavg()[0]
    samples = alternate([ours, cli], PACK_RUNS, WORK, warmup=False)
    frame_file = os.path.join(WORK, "main%s.zst" % tag)
    frame_bytes, _ = frame.cut_frame(attached, frame_file)
    result = {name: figures(got) for name, got in samples.items()}
    result["against_cli"] = ratios(samples[ours.name], samples[cli.name])
    result["bytes"] = {"corpus": h.corpus_bytes(CORPUS), "files": h.corpus_files(CORPUS), "frame": frame_bytes,
                       "attached": os.path.getsize(attached), "tar_zst": os.path.getsize(tar_zst),
                       "launcher": os.path.getsize(launcher)}
    result["names"] = [ours.name, cli.name]
    result["load_average"] = [load, os.getloadavg()[0]]
    return result, launcher, frame_file, tar_zst


def bench_starts(launcher, frame_file, tar_zst, seven, tiny, probe):
    out_tar, out_7z = os.path.join(h.RUN, "tar-out"), os.path.join(h.RUN, "7za-out")
    first = Command("launcher, first start", h.wine_step(launcher), prepare=h.clear(TARGET), sample_memory=True)
    # A first start, checked once: the launcher's tree must be the corpus, or the figures mean nothing.
    measure.run(first, WORK)
    h.same_tree(TARGET, CORPUS)
    commands = [
        first,
        Command("launcher, warm start", h.wine_step(launcher), sample_memory=True),
        Command("launcher of the probe alone", h.wine_step(tiny)),
        Command("tar --zstd -xf (native)", Step(["tar", "--zstd", "-xf", tar_zst, "-C", out_tar]),
                prepare=h.clear(out_tar, make=True)),
        Command("7za x (Wine)", h.wine_step(h.SEVENZIP_WIN, "x", "-y", "-bso0", "-bsp0", "-o" + h.wine_path(out_7z),
                                          h.wine_path(seven)), prepare=h.clear(out_7z)),
        Command("zstd -d of the frame (native)", Step(["zstd", "-d", "-q", "-c", frame_file])),
        Command("zstd -t of the frame + crc-files of the tree (native)",
                [Step(["zstd", "-t", "-q", frame_file]), Step([h.CRC_FILES, TARGET])]),
        Command("the probe alone (Wine)", h.wine_step(probe), sample_memory=True),
    ]
    load = os.getloadavg()[0]
    samples = alternate(commands, RUNS, WORK)
    h.same_tree(out_tar, CORPUS)
    h.same_tree(out_7z, CORPUS)
    s = lambda name: samples[name]  # noqa: E731
    first_s, warm_s, start = s("launcher, first start"), s("launcher, warm start"), s("launcher of the probe alone")
    result = {name: figures(got) for name, got in samples.items()}
    result["first_vs_7za"] = ratios(first_s, s("7za x (Wine)"))
    result["first_vs_tar"] = ratios(first_s, s("tar --zstd -xf (native)"), start)
    result["first_vs_floor"] = ratios(first_s, s("zstd -d of the frame (native)"), start)
    result["warm_vs_7za"] = ratios(warm_s, s("7za x (Wine)"))
    result["warm_vs_tar"] = ratios(warm_s, s("tar --zstd -xf (native)"))
    result["warm_vs_floor"] = ratios(warm_s, s("zstd -t of the frame + crc-files of the tree (native)"), start)
    result["names"] = [c.name for c in commands]
    result["load_average"] = [load, os.getloadavg()[0]]
    return result


def damaged_launcher():
    """A console launcher of the probe whose frame descriptor is inverted: it starts, decodes
    nothing and exits with 2 before any file or child."""
    exe, _ = h.one_program_launcher(h.PROBE, "console-damaged", ["--console"])
    with open(os.path.join(h.SCRATCH, "console-damaged.attached"), "rb") as f:
        attached = f.read()
    with open(exe, "rb") as f:
        image = bytearray(f.read())
    at = image.find(attached)
    if at < 0 or image.find(attached, at + 1) >= 0:
        raise RuntimeError("the attached data are not once in %s" % exe)
    image[at + FRAME_DESCRIPTOR] ^= 0xFF
    with open(exe, "wb") as f:
        f.write(image)
    return exe


def bench_startup():
    gui, gui_alone = h.one_program_launcher(h.GUI_CHILD, "gui-gui")
    console, console_alone = h.one_program_launcher(h.PROBE, "console-console", ["--console"])
    commands = [Command("GUI launcher, GUI program", h.wine_step(gui)),
                Command("GUI program alone", h.wine_step(gui_alone)),
                Command("console launcher, console program", h.wine_step(console)),
                Command("console program alone", h.wine_step(console_alone)),
                Command("console launcher, frame damaged (no child)", h.wine_step(damaged_launcher()), expect=2)]
    load = os.getloadavg()[0]
    samples = alternate(commands, STARTUP_RUNS, WORK)
    result = {name: figures(got) for name, got in samples.items()}
    result["load_average"] = [load, os.getloadavg()[0]]
    for ours, alone, key in ((commands[0], commands[1], "gui"), (commands[2], commands[3], "console")):
        a, b = samples[ours.name], samples[alone.name]
        result[key] = ratios(a, b)
        result[key]["added_seconds"] = summary(x.seconds - y.seconds for x, y in zip(a, b))
        result[key]["added_cpu_seconds"] = summary(x.all_cpu - y.all_cpu for x, y in zip(a, b))
    result["names"] = [c.name for c in commands]
    return result


def fixed_size():
    """The launcher of the smallest PE image the packer accepts, at the packer's defaults: its
    size less its attached data is what every launcher carries besides its application."""
    with tempfile.TemporaryDirectory() as work:
        app = os.path.join(work, "app")
        os.makedirs(app)
        with open(os.path.join(app, "app.exe"), "wb") as f:
            f.write(packtest.pe_image())
        out, block = os.path.join(work, "tiny.exe"), os.path.join(work, "tiny.attached")
        subprocess.run([h.PACK, app, "--main", "app.exe", "-o", out, "--emit-attached-data", block, "-q"], check=True)
        return {"launcher": os.path.getsize(out), "attached": os.path.getsize(block),
                "fixed": os.path.getsize(out) - os.path.getsize(block)}


def ms(value):
    return "%.0f ms" % (1000 * value)


def ms_range(s):
    return "%.0f–%.0f ms" % (1000 * s["min"], 1000 * s["max"])


def report(r):
    p, st, up = r["packing"], r["starts"], r["startup"]
    ours, cli = p["names"]
    b = p["bytes"]
    rows = []

    def compared(figure, value, against, their, pair, less=False):
        wall, cpu = ("wall_less_start", "cpu_less_start") if less else ("wall", "cpu")
        rows.append((figure, value, against, their, h.ratio(pair[wall]), h.ratio_range(pair[wall]),
                     h.ratio(pair[cpu]), h.ratio_range(pair[cpu])))

    compared("Packing", h.seconds(p[ours]["seconds"]), cli, h.seconds(p[cli]["seconds"]), p["against_cli"])
    one = r.get("packing_one_thread")
    if one:
        compared("Packing, one thread", h.seconds(one[one["names"][0]]["seconds"]), one["names"][1],
                 h.seconds(one[one["names"][1]]["seconds"]), one["against_cli"])
    rows.append(("Frame size", h.mib(b["frame"]), ".tar.zst of the CLI", h.mib(b["tar_zst"]),
                 "%.4f×" % (b["frame"] / b["tar_zst"]), "exact", "", ""))
    first, warm = h.seconds(st["launcher, first start"]["seconds"]), h.seconds(st["launcher, warm start"]["seconds"])
    seven = h.seconds(st["7za x (Wine)"]["seconds"])
    tar = h.seconds(st["tar --zstd -xf (native)"]["seconds"])
    compared("First start", first, "7za x (Wine)", seven, st["first_vs_7za"])
    compared("First start", first, "tar --zstd -xf (native)", tar, st["first_vs_tar"])
    compared("First start, data alone", "", "tar --zstd -xf (native)", tar, st["first_vs_tar"], less=True)
    compared("First start, data alone", "", "zstd -d of the frame (native)",
             h.seconds(st["zstd -d of the frame (native)"]["seconds"]), st["first_vs_floor"], less=True)
    compared("Warm start", warm, "7za x (Wine)", seven, st["warm_vs_7za"])
    compared("Warm start", warm, "tar --zstd -xf (native)", tar, st["warm_vs_tar"])
    floor = "zstd -t of the frame + crc-files of the tree (native)"
    compared("Warm start", warm, "zstd -t + crc-files (native)", h.seconds(st[floor]["seconds"]), st["warm_vs_floor"])
    compared("Warm start, data alone", "", "zstd -t + crc-files (native)", h.seconds(st[floor]["seconds"]),
             st["warm_vs_floor"], less=True)
    compared("Start-up, GUI", h.seconds(up["GUI launcher, GUI program"]["seconds"]), "the GUI program alone (Wine)",
             h.seconds(up["GUI program alone"]["seconds"]), up["gui"])
    compared("Start-up, console", h.seconds(up["console launcher, console program"]["seconds"]),
             "the console program alone (Wine)", h.seconds(up["console program alone"]["seconds"]), up["console"])
    headline = h.table(("Figure", "Ours", "Against", "Theirs", "Ratio", "Range", "CPU ratio", "CPU range"), rows)

    def command_rows(section, names):
        out = []
        for name in names:
            f = section[name]
            out.append((name, h.seconds(f["seconds"]), h.seconds_range(f["seconds"]), h.seconds(f["cpu_seconds"]),
                        h.seconds_range(f["cpu_seconds"]), h.mib(1024 * f["peak_kib"]["median"])))
        return out

    commands = h.table(("Command", "Wall", "Wall range", "CPU", "CPU range", "Peak (%M)"),
                       command_rows(p, p["names"]) + (command_rows(one, one["names"]) if one else [])
                       + command_rows(st, st["names"]) + command_rows(up, up["names"]))

    probe = st["the probe alone (Wine)"]
    memory_rows = []
    for name in ("launcher, first start", "launcher, warm start"):
        f = st[name]
        memory_rows.append((name, h.mib(1024 * f["anon_kib"]["median"]), h.mib(1024 * f["file_kib"]["median"]),
                            h.mib(1024 * f["peak_kib"]["median"]), h.mib(1024 * probe["peak_kib"]["median"])))
    memory_rows.append(("the probe alone (Wine)", h.mib(1024 * probe["anon_kib"]["median"]),
                        h.mib(1024 * probe["file_kib"]["median"]), h.mib(1024 * probe["peak_kib"]["median"]), ""))
    memory = h.table(("Start", "Private (RssAnon)", "File-backed (RssFile)", "Peak (%M)", "The probe's %M"),
                     memory_rows)

    added = h.table(("Start-up added", "Wall", "Wall range", "CPU", "CPU range"),
                    [(label, ms(up[key]["added_seconds"]["median"]), ms_range(up[key]["added_seconds"]),
                      ms(up[key]["added_cpu_seconds"]["median"]), ms_range(up[key]["added_cpu_seconds"]))
                     for label, key in (("GUI launcher, GUI program", "gui"),
                                        ("console launcher, console program", "console"))])
    fixed = r["fixed_size"]
    sizes = ("Main corpus: %d files, %s (%d bytes); frame %d bytes, .tar.zst %d bytes; launcher %d bytes."
             "\nFixed size of a launcher (the smallest PE image packed at the defaults): %d bytes"
             " (%d bytes in all, %d of them attached data)."
             % (b["files"], h.mib(b["corpus"]), b["corpus"], b["frame"], b["tar_zst"],
                b["launcher"], fixed["fixed"], fixed["launcher"], fixed["attached"]))
    parts = [("packing", p), ("packing on one thread", one), ("starts", st), ("start-up", up)]
    loads = "Load average at the start and end of each part: " + "; ".join(
        "%s %.1f to %.1f" % (label, part["load_average"][0], part["load_average"][1]) for label, part in parts if part)
    return "\n\n".join([headline, commands, memory, added, sizes, loads])


def main():
    for directory in (WORK, h.LAUNCHERS, h.RUN, h.SCRATCH):
        os.makedirs(directory, exist_ok=True)
    started = time.time()
    results = {"machine": h.machine(), "rounds": {"starts": RUNS, "packing": PACK_RUNS, "startup": STARTUP_RUNS},
               "threads": h.THREADS}
    tar, seven = h.make_archives(CORPUS, WORK, 9)
    results["fixed_size"] = fixed_size()
    results["packing"], launcher, frame_file, tar_zst = bench_packing(tar, h.THREADS)
    if PACK_ONE_THREAD:
        results["packing_one_thread"] = bench_packing(tar, 1)[0]
    h.start_server()
    try:
        tiny, probe = h.one_program_launcher(h.PROBE, "tiny")
        results["starts"] = bench_starts(launcher, frame_file, tar_zst, seven, tiny, probe)
        results["startup"] = bench_startup()
    finally:
        h.stop_server()
    h.finish(results, started, "headline.json", report,
             "%d rounds of starts, %d of packing, %d of start-up" % (RUNS, PACK_RUNS, STARTUP_RUNS))


if __name__ == "__main__":
    main()
