#!/usr/bin/env python3
"""The Wine-server requests that a launcher makes per cached file, by request
name, against file-calls.exe, the same per-file calls made alone: on a sample
of the many-folders corpus (main.exe and its first files in the packer's
order), for a warm start against `file-calls.exe warm` of the launcher's
target, and for a first start (target cleared) against `file-calls.exe first`.

The requests are read from the debug output of a Wine server of a prefix of
its own (`wineserver -f -d1`), started here and stopped at the end; the
bench's persistent server is not touched. A run's requests are counted in its
own thread, from its first request that names the first file of the sample to
its first request that names the last one: so for every file but the last.

usage: requests.py   (after bench/run.sh made the many-folders corpus and file-calls.exe)
QUARLO_BENCH_REQUEST_FILES sets the sample's files besides main.exe (default 300).
Prints a markdown table. Figures only.
"""

import collections
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import scale  # noqa: E402

FILES = int(os.environ.get("QUARLO_BENCH_REQUEST_FILES", "300"))
WORK = os.path.join(bench.OUT, "requests")
PREFIX = os.path.join(bench.OUT, "requests-prefix")
ENV = dict(bench.WINE_ENV, WINEPREFIX=PREFIX)
REQUEST = re.compile(r"^([0-9a-f]{4}): (\w+)\((.*)$")
REPLY = re.compile(r"^[0-9a-f]{4}: \w+\(\) = ")
SETTLE_SECONDS = 0.2  # for the server's last lines of a run to reach its log


def sample():
    """main.exe and the first FILES other files in the packer's order."""
    return scale.in_packer_order(scale.listing("many-folders"))[:FILES + 1]


def make_sample(files):
    app = os.path.join(WORK, "app")
    shutil.rmtree(app, ignore_errors=True)
    for _, relative in files:
        os.makedirs(os.path.dirname(os.path.join(app, relative)), exist_ok=True)
        shutil.copyfile(os.path.join(scale.ROOT_DIR, "many-folders", relative), os.path.join(app, relative))
    listing = os.path.join(WORK, "listing.txt")
    scale.write_listing(listing, files)
    return app, listing


def traced_name(relative):
    """How the server's log writes a path's end in a request: backslashes doubled, then the closing quote."""
    return "\\\\" + relative.replace("/", "\\\\") + '"'


def count(lines, first, last):
    """Requests by name of the thread that names `first` first, up to its first request naming `last`."""
    counts = collections.Counter()
    thread = None
    for line in lines:
        m = REQUEST.match(line)
        if not m or REPLY.match(line):
            continue
        if thread is None:
            if m.group(2) == "create_file" and first in m.group(3):
                thread = m.group(1)
            else:
                continue
        if m.group(1) != thread:
            continue
        if m.group(2) == "create_file" and last in m.group(3):
            return counts
        counts[m.group(2)] += 1
    raise RuntimeError("the server's log has no request for %s" % (last if thread else first))


class DebugServer:
    """A Wine server of the prefix of its own whose log is read run by run."""

    def __init__(self, log):
        self.log = log
        self.stop_server()  # one left by an interrupted run would keep this one from starting
        self.err = open(log, "wb")
        self.process = subprocess.Popen([bench.WINESERVER, "-f", "-d1"], env=ENV, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.err, start_new_session=True)

    def run(self, argv):
        """Runs a Wine command; returns the log lines written while it ran."""
        start = os.path.getsize(self.log)
        subprocess.run(argv, env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        time.sleep(SETTLE_SECONDS)
        with open(self.log, "rb") as f:
            f.seek(start)
            return f.read().decode(errors="replace").splitlines()

    @staticmethod
    def stop_server():
        subprocess.run([bench.WINESERVER, "-k"], env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        self.stop_server()
        self.process.wait()
        self.err.close()


def main():
    os.makedirs(WORK, exist_ok=True)
    subprocess.run(["bash", os.path.join(bench.ROOT, "scripts", "wine-prefix.sh"), PREFIX], check=True)
    files = sample()
    app, listing = make_sample(files)
    target, calls_target = os.path.join(WORK, "target"), os.path.join(WORK, "calls-target")
    launcher = os.path.join(WORK, "launcher.exe")
    bench.pack(app, "main.exe", launcher, target, os.path.join(WORK, "launcher.attached"))
    calls = [bench.WINE, scale.FILE_CALLS]
    runs = [("launcher, first start", bench.clear(target), [bench.WINE, launcher]),
            ("file-calls.exe first", bench.clear(calls_target),
             calls + ["first", bench.wine_path(listing), bench.wine_path(calls_target)]),
            ("launcher, warm start", None, [bench.WINE, launcher]),
            ("file-calls.exe warm", None, calls + ["warm", bench.wine_path(listing), bench.wine_path(target)])]
    first, last = traced_name(files[0][1]), traced_name(files[-1][1])
    server = DebugServer(os.path.join(WORK, "server.log"))
    counts = {}
    try:
        server.run([bench.WINE, bench.PROBE])  # the prefix's services start outside the counted runs
        for name, prepare, argv in runs:
            if prepare:
                prepare()
            counts[name] = count(server.run(argv), first, last)
    finally:
        server.stop()
    per_file = len(files) - 1
    names = sorted(set().union(*counts.values()), key=lambda n: (-sum(c[n] for c in counts.values()), n))
    print("| Request, per file (%d files of many-folders) | %s |" % (per_file, " | ".join(name for name, _, _ in runs)))
    print("|---|" + "---|" * len(runs))
    for request in names:
        print("| %s | %s |" % (request, " | ".join("%.2f" % (counts[name][request] / per_file) for name, _, _ in runs)))
    print("| all | %s |" % " | ".join("%.2f" % (sum(counts[name].values()) / per_file) for name, _, _ in runs))
    print("\nCounted in the server's log of a prefix of its own, from the first file's first request to the"
          " last file's first.")


if __name__ == "__main__":
    main()
