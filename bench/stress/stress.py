"""`make stress`: the reliability scenarios at length, on real launchers under
Wine, and the fuzz target for a long time; prints one table of figures (no
pass or fail: bench/stress/RESULTS.md holds a full run and its goals).

Environment: QUARLO_PACK, QUARLO_WIN_BUILD, WINEPREFIX, QUARLO_WINE_SCRATCH as
for the Wine tests (bench/stress/run.sh sets them). QUARLO_STRESS_FUZZ_SECONDS:
the fuzz row's wall time (default: one CPU-hour over all cores);
QUARLO_STRESS_FUZZ_WORKERS: fuzzing processes (default: one per core);
QUARLO_STRESS_SKIP_FUZZ=1 leaves that row out. QUARLO_STRESS_ONLY: a comma list
of the scenarios to run (concurrency, kills, full_disk, damage, console_events,
hostile_inputs, fuzz).
"""

import math
import os
import random
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "wine"))

import harness  # noqa: E402
import scenarios  # noqa: E402

rows = []


def row(scenario, runs, figures, goal):
    rows.append((scenario, str(runs), figures, goal))
    print("  done: %s (%s)" % (scenario, figures), file=sys.stderr, flush=True)


def concurrency():
    app = scenarios.large_app(harness.scratch("stress-concurrent"), 32, 32)
    seconds = scenarios.first_start_seconds(app)
    starts, failed, wrong = scenarios.concurrent_rounds(app, copies=16, rounds=20)
    row("first starts, 16 at once x 20 rounds (64 MB; one alone %.2f s)" % seconds, starts,
        "failed starts %d; children that saw another file %d" % (failed, wrong), "0; 0")


def kills():
    app = scenarios.large_app(harness.scratch("stress-kills"), 32, 128)
    kills_made, early, repaired = scenarios.kill_rounds(app, 50)
    row("killed at a random moment of a first start, then a normal start (160 MB)", kills_made,
        "repaired %d%%; %d of the kills came before the program started" % (round(100 * repaired / kills_made), early),
        "100 %")


def damage():
    app = scenarios.small_app(harness.scratch("stress-damage"))
    flipped = scenarios.flip_runs(app, 1000)
    cut = scenarios.truncation_runs(app, 50)
    for name, counts in (("one bit flipped in the attached data", flipped),
                         ("attached data cut short", cut)):
        row(name, counts.runs,
            "children started %d, of them from other files than the packed %d; files written outside "
            "the target %d; ends other than exit code 2 or the guard %d; runs repeated after Wine failed "
            "to start the driver %d"
            % (counts.started, counts.wrong, counts.outside, counts.other_exit, counts.retries),
            "0 from other files; 0 outside")


def console_events():
    launcher = scenarios.console_launcher(harness.scratch("stress-console"))
    for event in scenarios.CONSOLE_EVENTS:
        results = scenarios.event_runs(launcher, event, 20)
        codes = sorted({"0x%x" % r.exit_code for r in results if r.exit_code is not None})
        row("%s to a console launcher and its child, the launcher first, child ending on it" % event, len(results),
            "exit codes %s; child not started %d; event not sent %d; launcher did not end %d; "
            "ended 3 s or more after the event %d"
            % (", ".join(codes), sum(r.report is None for r in results), sum(not r.ctrl_c_sent for r in results),
               sum(r.timed_out for r in results),
               sum((r.ctrl_c_to_exit_ms or 0) >= 3000 for r in results)),
            "exit code 0 (the default handling) every run")


def free_drive_letter():
    used = set(os.listdir(os.path.join(harness.WINEPREFIX, "dosdevices")))
    for letter in "qrstuvwxy":
        if letter + ":" not in used:
            return letter
    raise RuntimeError("no free drive letter in the prefix")


def snapshot(root, skip):
    """{path: (size, mtime)} of everything under root but skip."""
    found = {}
    for directory, folders, names in os.walk(root):
        folders[:] = [f for f in folders if os.path.join(directory, f) != skip]
        for name in names:
            path = os.path.join(directory, name)
            status = os.stat(path)
            found[path] = (status.st_size, status.st_mtime_ns)
    return found


def full_disk():
    work = harness.scratch("stress-disk")
    disk = os.path.join(work, "disk")
    os.mkdir(disk)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", disk],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if mounted.returncode != 0:
        row("full disk (a 48 MB tmpfs as a Wine drive)", 0, "not available: " + mounted.stdout.decode().strip(), "")
        return
    letter = free_drive_letter()
    link = os.path.join(harness.WINEPREFIX, "dosdevices", letter + ":")
    os.symlink(disk, link)
    try:
        os.makedirs(os.path.join(disk, "other"))
        with open(os.path.join(disk, "other", "keep.txt"), "wb") as f:
            f.write(b"another program's file")
        filler = os.path.join(disk, "filler.bin")
        with open(filler, "wb") as f:
            f.write(b"\0" * (24 << 20))
        files = {"data\\part.bin": random.Random(8).randbytes(30 << 20), "z.txt": b"last"}
        app = scenarios.App(work, files)
        spec = letter.upper() + ":\\cache\\target"
        target = os.path.join(disk, "cache", "target")
        launcher = os.path.join(work, "disk-launcher.exe")
        app_folder = os.path.join(work, "app")
        harness.pack(launcher, app_folder, spec=spec, options=["--quiet", "--level", "1"])
        before = snapshot(disk, target)
        full = harness.run(launcher, env=app.env)
        message = re.fullmatch(rb"Error, couldn't unpack file to target path\. \(\[Error 112\] [^\r\n]+\)\r\n",
                               full.stderr or b"")
        untouched = snapshot(disk, target) == before
        os.remove(filler)
        after = harness.run(launcher, env=app.env)
        repaired = after.exit_code == 0 and app.saw_packed_files(after.report)
        row("full disk (a 48 MB tmpfs as Wine drive %s:, 24 MB free, 30 MB to write)" % letter.upper(), 2,
            "exit %d; message %s (%r); child started %s; other files touched %s; after freeing space repaired %s"
            % (full.exit_code, "exact" if message and full.stdout == b"" else "OTHER",
               (full.stderr or b"").decode(errors="replace").strip(), "yes" if full.report else "no",
               "no" if untouched else "YES", "yes" if repaired else "NO"),
            "exit 2, the message, no child, nothing else touched, repaired")
    finally:
        os.remove(link)
        subprocess.run(["umount", disk])


def hostile_inputs():
    script = os.path.join(HERE, "hostile_inputs.py")
    if not os.path.exists(script):
        row("the packer's hostile inputs", 0, "not available", "each refused with its message, nothing written")
        return
    done = subprocess.run([sys.executable, script, harness.PACK], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    lines = done.stdout.decode(errors="replace").strip().splitlines()
    row("the packer's hostile inputs (bench/stress/hostile_inputs.py)", "-",
        "exit %d; %s" % (done.returncode, lines[-1] if lines else "no output"),
        "each refused with its message, nothing written")
    print(done.stdout.decode(errors="replace"), file=sys.stderr)


def fuzz():
    if os.environ.get("QUARLO_STRESS_SKIP_FUZZ") == "1":
        row("fuzz target", 0, "left out (QUARLO_STRESS_SKIP_FUZZ=1)", "no crash")
        return
    workers = int(os.environ.get("QUARLO_STRESS_FUZZ_WORKERS") or os.cpu_count() or 1)
    seconds = int(os.environ.get("QUARLO_STRESS_FUZZ_SECONDS") or math.ceil(3600 / workers))
    build = os.path.join(SOURCE, "build", "fuzz")
    begun = time.monotonic()
    done = subprocess.run(["bash", os.path.join(SOURCE, "tests", "fuzz", "run.sh"), SOURCE, build, str(seconds),
                           os.environ.get("QUARLO_PACK", ""), str(workers)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    spent = time.monotonic() - begun
    output = done.stdout.decode(errors="replace")
    status = re.findall(r"#(\d+):? .*?cov: (\d+) ft: (\d+).*?crash: (\d+)/(\d+)/(\d+)", output)
    if status:
        executions, cov, features, ooms, timeouts, crashes = status[-1]
        figures = ("%s executions, coverage %s edges / %s features, crashes %s, timeouts %s, out of memory %s"
                   % (executions, cov, features, crashes, timeouts, ooms))
    else:
        figures = "no status line"
    figures += "; fuzzer exit %d" % done.returncode
    # run.sh fuzzes the launcher's reader, then the inspector's: the figures are the last one's.
    row("fuzz targets, %d workers x %d s each (%.2f CPU-hours)" % (workers, seconds, workers * spent / 3600), "-",
        figures, "no crash")
    if done.returncode != 0:
        print(output, file=sys.stderr)


def main():
    harness.check_setup()
    begun = time.monotonic()
    only = os.environ.get("QUARLO_STRESS_ONLY")
    for scenario in (concurrency, kills, full_disk, damage, console_events, hostile_inputs, fuzz):
        if only and scenario.__name__ not in only.split(","):
            continue
        try:
            scenario()
        except Exception as error:  # one broken row must not cost the others
            row(scenario.__name__, "-", "did not finish: %s: %s" % (type(error).__name__, error), "")
    widths = [max(len(r[i]) for r in rows + [("scenario", "runs", "figures", "goal")]) for i in range(4)]
    line = "| %s | %s | %s | %s |"
    print(line % tuple(h.ljust(w) for h, w in zip(("scenario", "runs", "figures", "goal"), widths)))
    print(line % tuple("-" * w for w in widths))
    for r in rows:
        print(line % tuple(c.ljust(w) for c, w in zip(r, widths)))
    print("\n%d cores, %.0f s in all" % (os.cpu_count() or 1, time.monotonic() - begun))
    shutil.rmtree(os.path.join(harness.SCRATCH), ignore_errors=True)


if __name__ == "__main__":
    main()
