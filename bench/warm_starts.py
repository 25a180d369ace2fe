#!/usr/bin/env python3
"""`make bench`, after the headline figures: warm starts with and without
--quick-check against the first start and against the main program started
alone (a plain program's start), on the main corpus and on two corpora of
many files (bench/make-scale-corpora.py's small-files, 10,000 files of 1 to
16 KiB, and mid-app, 3,000 files and about 60 MB).

For each corpus two GUI launchers are packed at the defaults, one with
--quick-check. Compared in alternated rounds after one untimed round: the
first start (target folder removed before it) of each, the warm start of
each, and the corpus's main program (the probe) started from the unpacked
folder. Also the launcher of the probe alone with --quick-check, warm: one
file, so what a quick warm start costs beyond a plain one when there is
next to nothing to list.

usage: warm_starts.py [CORPUS...]   (default: main mid-app small-files; any
corpus of bench/make-scale-corpora.py made under build/bench/scale)

Prints the tables and writes build/bench/warm.json (warm-NAMES.json for
other corpora). Figures only: nothing
passes or fails. QUARLO_BENCH_RUNS sets the rounds (default 7).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_harness as h  # noqa: E402
import measure  # noqa: E402
from measure import Command, alternate, figures, ratios, summary  # noqa: E402

RUNS = int(os.environ.get("QUARLO_BENCH_RUNS", "7"))
DEFAULT_CORPORA = ["main", "mid-app", "small-files"]
WORK = os.path.join(h.OUT, "warm")
# The goal of the quick check: at most 1.5 times a plain program's start and 150 ms.
GOAL_FACTOR, GOAL_SECONDS = 1.5, 0.150

NAMES = ("first start", "first start, --quick-check", "warm start", "warm start, --quick-check",
         "the main program alone")


def bench_corpus(name, corpus, tiny_quick):
    work = os.path.join(WORK, name)
    os.makedirs(work, exist_ok=True)
    exact, quick = os.path.join(work, "exact.exe"), os.path.join(work, "quick.exe")
    exact_target, quick_target = os.path.join(h.RUN, name + "-exact"), os.path.join(h.RUN, name + "-quick")
    h.pack(corpus, exact, exact_target, os.path.join(work, "exact.attached"))
    h.pack(corpus, quick, quick_target, os.path.join(work, "quick.attached"), ["--quick-check"])
    record = os.path.join(h.RUN, ".quarlo-builds", ".quarlo-builds", name + "-quick")

    def clear_quick():
        h.clear(quick_target)()
        if os.path.exists(record):
            os.remove(record)

    first = Command(NAMES[0], h.wine_step(exact), prepare=h.clear(exact_target))
    first_quick = Command(NAMES[1], h.wine_step(quick), prepare=clear_quick)
    # Checked once: the trees must be the corpus, or the figures mean nothing.
    for command, target in ((first, exact_target), (first_quick, quick_target)):
        measure.run(command, work)
        h.same_tree(target, corpus)
    if not os.path.exists(record):
        raise RuntimeError("the --quick-check launcher of %s wrote no record" % name)
    commands = [first, first_quick, Command(NAMES[2], h.wine_step(exact)), Command(NAMES[3], h.wine_step(quick)),
                Command(NAMES[4], h.wine_step(os.path.join(exact_target, "main.exe"))),
                Command("the probe's launcher alone, --quick-check, warm", h.wine_step(tiny_quick))]
    samples = alternate(commands, RUNS, work)
    s = lambda n: samples[n]  # noqa: E731
    plain = s(NAMES[4])
    result = {n: figures(v) for n, v in samples.items()}
    result["files"], result["bytes"] = h.corpus_files(corpus), h.corpus_bytes(corpus)
    result["warm_vs_first"] = ratios(s(NAMES[2]), s(NAMES[0]))
    result["quick_vs_first"] = ratios(s(NAMES[3]), s(NAMES[0]))
    result["quick_vs_plain"] = ratios(s(NAMES[3]), plain)
    result["quick_vs_warm"] = ratios(s(NAMES[3]), s(NAMES[2]))
    # Per round: the quick warm start less the goal's bound, and less the plain start.
    result["quick_less_goal"] = summary(q.seconds - (GOAL_FACTOR * p.seconds + GOAL_SECONDS)
                                        for q, p in zip(s(NAMES[3]), plain))
    result["quick_less_plain"] = summary(q.seconds - p.seconds for q, p in zip(s(NAMES[3]), plain))
    result["tiny_quick_less_plain"] = summary(t.seconds - p.seconds
                                              for t, p in zip(s(commands[5].name), plain))
    result["names"] = [c.name for c in commands]
    return result


def ms(value):
    return "%+.0f ms" % (1000 * value) if value < 0 else "%.0f ms" % (1000 * value)


def corpus_folder(name):
    return os.path.join(h.OUT, "corpus") if name == "main" else os.path.join(h.OUT, "scale", name)


def report(names, results):
    rows = []
    for name in names:
        r = results[name]
        rows.append((name, "{:,}".format(r["files"]), h.mib(r["bytes"]), h.seconds(r[NAMES[0]]["seconds"]),
                     h.seconds(r[NAMES[2]]["seconds"]), h.seconds(r[NAMES[3]]["seconds"]),
                     h.seconds(r[NAMES[4]]["seconds"]), h.ratio(r["warm_vs_first"]["wall"]),
                     h.ratio_range(r["warm_vs_first"]["wall"]), h.ratio(r["quick_vs_plain"]["wall"]),
                     h.ratio_range(r["quick_vs_plain"]["wall"])))
    starts = h.table(("Corpus", "Files", "Size", "First start", "Warm", "Warm, --quick-check", "Program alone",
                      "Warm / first", "Range", "Quick / program alone", "Range"), rows)
    goal_rows = []
    for name in names:
        r = results[name]
        less, plain, tiny = r["quick_less_goal"], r["quick_less_plain"], r["tiny_quick_less_plain"]
        goal_rows.append((name, ms(plain["median"]), "%s to %s" % (ms(plain["min"]), ms(plain["max"])),
                          "%.1f µs" % (1e6 * plain["median"] / r["files"]), ms(tiny["median"]),
                          ms(less["median"]), "%s to %s" % (ms(less["min"]), ms(less["max"])),
                          h.ratio(r["quick_vs_warm"]["wall"]), h.ratio(r["quick_vs_first"]["wall"])))
    goal = h.table(("Corpus", "Quick less program alone", "Range", "Per file", "1 file (the probe's launcher)",
                    "Quick less (1.5 × alone + 150 ms)", "Range", "Quick / warm", "Quick / first"), goal_rows)
    command_rows = []
    for name in names:
        r = results[name]
        for command in r["names"]:
            f = r[command]
            command_rows.append((name, command, h.seconds(f["seconds"]), h.seconds_range(f["seconds"]),
                                 h.seconds(f["cpu_seconds"]), h.seconds_range(f["cpu_seconds"])))
    commands = h.table(("Corpus", "Command", "Wall", "Wall range", "CPU", "CPU range"), command_rows)
    return "\n\n".join([starts, goal, commands])


def main():
    names = sys.argv[1:] or DEFAULT_CORPORA
    for directory in (WORK, h.LAUNCHERS, h.RUN, h.SCRATCH):
        os.makedirs(directory, exist_ok=True)
    started = time.time()
    results = {"machine": h.machine(), "rounds": {"starts": RUNS}, "threads": h.THREADS}
    h.start_server()
    try:
        tiny_quick, _ = h.one_program_launcher(h.PROBE, "tiny-quick", ["--quick-check"])
        for name in names:
            results[name] = bench_corpus(name, corpus_folder(name), tiny_quick)
            print("%s done, load average %.1f" % (name, os.getloadavg()[0]), file=sys.stderr, flush=True)
    finally:
        h.stop_server()
    json_name = "warm.json" if names == DEFAULT_CORPORA else "warm-%s.json" % "-".join(names)
    h.finish(results, started, json_name, lambda r: report(names, r), "%d rounds of starts" % RUNS)


if __name__ == "__main__":
    main()
