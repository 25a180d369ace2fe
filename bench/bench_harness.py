"""What the benchmark scripts share: where the built programs, tools and
corpora lie, the bench's own Wine prefix and server, packing a launcher,
the archives of the baselines, checking an unpacked tree, a description of
the machine, and the formatting of figures."""

import json
import os
import platform
import shutil
import subprocess
import time

import measure
from measure import Step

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
FILE_CALLS = os.path.join(OUT, "file-calls.exe")
GUI_CHILD = os.path.join(OUT, "gui-child.exe")
LAUNCHERS = os.path.join(OUT, "launchers")
RUN = os.path.join(OUT, "run")
SCRATCH = os.path.join(OUT, "scratch")

# The packer's defaults: level 19, window 2^24, one thread per core; the CLI
# is given the same level, window and threads.
LEVEL, WINDOW_LOG = 19, 24
THREADS = os.cpu_count()


def zstd_cli(threads):
    return ["zstd", "-%d" % LEVEL, "--long=%d" % WINDOW_LOG, "-T%d" % threads]


ZSTD_CLI = zstd_cli(THREADS)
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
    """A preparation that removes paths (and makes them again, empty, with make)."""
    def prepare():
        for path in paths:
            shutil.rmtree(path, ignore_errors=True)
            if make:
                os.makedirs(path)
    return prepare


def output_of(argv, **kwargs):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs).stdout.decode()


def same_tree(directory, corpus):
    """Raises unless directory holds the corpus's files with the same content."""
    if output_of([CRC_FILES, directory]) != output_of([CRC_FILES, corpus]):
        raise RuntimeError("%s differs from %s" % (directory, corpus))


def pack(app, out, target, attached, options=()):
    """Builds a launcher of app (main program main.exe) whose target directory is target, and
    writes its attached data to attached; GUI unless options say --console."""
    argv = [PACK, app, "--main", "main.exe", "-q", "--emit-attached-data", attached, "-o", out,
            "--spec", wine_path(target)]
    if "--console" not in options:
        argv.append("--gui")
    subprocess.run(argv + list(options), check=True)


def one_program_launcher(program, name, options=()):
    """A launcher of program alone (as main.exe) with a target of its own; returns the launcher
    and the target's main.exe."""
    app = os.path.join(SCRATCH, name + "-app")
    os.makedirs(app, exist_ok=True)
    shutil.copyfile(program, os.path.join(app, "main.exe"))
    exe = os.path.join(LAUNCHERS, name + ".exe")
    target = os.path.join(RUN, name)
    pack(app, exe, target, os.path.join(SCRATCH, name + ".attached"), options)
    subprocess.run([WINE, exe], env=WINE_ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return exe, os.path.join(target, "main.exe")


def corpus_bytes(corpus):
    return sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(corpus) for n in names)


def corpus_files(corpus):
    return sum(len(names) for _, _, names in os.walk(corpus))


def make_archives(corpus, work, seven_level):
    """A deterministic tar of corpus in work, and a .7z of it at seven_level, made again only
    when the tar changed. Returns the paths of the tar and the .7z."""
    tar, seven = os.path.join(work, "corpus.tar"), os.path.join(work, "corpus.7z")
    subprocess.run(["tar", "--sort=name", "--mtime=@0", "--owner=0", "--group=0", "--numeric-owner",
                    "--format=gnu", "-cf", tar, "-C", corpus, "."], check=True)
    stamp = seven + ".source"
    digest = output_of(["sha256sum", tar]).split()[0] + " mx=%d" % seven_level
    if not (os.path.exists(seven) and os.path.exists(stamp) and open(stamp).read() == digest):
        if os.path.exists(seven):
            os.remove(seven)
        subprocess.run([SEVENZIP_LINUX, "a", "-mx=%d" % seven_level, "-bd", "-bso0", seven] + sorted(os.listdir(corpus)),
                       cwd=corpus, check=True)
        with open(stamp, "w") as f:
            f.write(digest)
    return tar, seven


def start_server(env=WINE_ENV):
    """A persistent server of the bench's own prefix (or env's), detached from every run's output,
    with the prefix's services started before timing; then this process reaps the orphans of what
    it runs and counts the server's CPU."""
    subprocess.run([WINESERVER, "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, start_new_session=True)
    subprocess.run([WINE, PROBE], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    measure.adopt_orphans(server_pid(env["WINEPREFIX"]))


def stop_server(env=WINE_ENV):
    subprocess.run([WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def server_pid(prefix=PREFIX):
    """The wineserver of a prefix: its working directory is named after the prefix's device and inode."""
    st = os.stat(prefix)
    tag = "/server-%x-%x" % (st.st_dev, st.st_ino)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
            if comm.startswith("wineserver") and os.readlink("/proc/%s/cwd" % entry).endswith(tag):
                return int(entry)
        except OSError:
            pass
    raise RuntimeError("no Wine server runs for %s" % prefix)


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


def finish(results, started, json_name, report, rounds):
    """Completes results (load, time, samples run again), writes them to build/bench/JSON_NAME,
    and prints the report, then how it was measured and where the figures went."""
    results["machine"]["load_average_at_end"] = os.getloadavg()
    results["total_seconds"] = round(time.time() - started, 1)
    results["wine_create_failures"] = len(measure.wine_create_failures)
    path = os.path.join(OUT, json_name)
    with open(path, "w") as f:
        json.dump(results, f, indent=2)
    print(report(results))
    print()
    print("Medians; ratios and ranges per round of alternated runs; CPU is user + system of every process of a"
          " command, the Wine server's included. %s; %d threads; load average %.1f at the start, %.1f at the end;"
          " %.0f s." % (rounds, THREADS, results["machine"]["load_average_at_start"][0],
                        results["machine"]["load_average_at_end"][0], results["total_seconds"]))
    print(measure.wine_create_failures_line())
    print("Figures written to %s" % os.path.relpath(path, ROOT))


# --- Formatting: one figure per cell, the range in a cell of its own --------

def seconds(s):
    return "%.3f s" % s["median"]


def seconds_range(s):
    return "%.3f–%.3f" % (s["min"], s["max"])


def ratio(r):
    return "%.2f×" % r["median"]


def ratio_range(r):
    return "%.2f–%.2f" % (r["min"], r["max"])


def mib(n):
    return "%.1f MiB" % (n / MIB)


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)
