#!/usr/bin/env python3
"""Where a launcher start spends its time under Wine: perf samples of the
launcher's process tree (launcher, console host, child), split by process,
by module, and inside the launcher's image by object file and function.

The launcher images are stripped; the Windows build writes a link map beside
each, and since a launcher keeps its image's code where it was, the sampled
addresses are looked up in the map of the launcher's image. The
bench's Wine server runs outside the sampled tree: its CPU time per start is
read from /proc instead.

usage: profile.py  (after bench.py; uses its corpus, prefix and launchers)
Writes build/bench/profile.txt and prints it.
"""

import bisect
import collections
import hashlib
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

PROFILE = os.path.join(bench.OUT, "profile")
IMAGES = os.path.join(bench.ROOT, "build", "windows", "images")
FREQUENCY = 4999
RUNS = 5
IMAGE_BASE, IMAGE_END = 0x140000000, 0x150000000


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def mapped_launcher(name, app, main, target, options=()):
    """Packs app as PROFILE/name; returns (exe, the link map of its image)."""
    exe = os.path.join(PROFILE, name)
    subprocess.run([bench.PACK, app, "--main", main, "-q", "-o", exe, "--spec", bench.wine_path(target)] +
                   list(options), check=True)
    console = "--console" in options
    return exe, os.path.join(IMAGES, "launcher-%s.exe.map" % ("console" if console else "gui"))


class LinkMap:
    """The .text input sections (object file) and global symbols of a GNU ld map."""

    def __init__(self, path):
        sections, symbols = [], []
        pending = None
        with open(path, errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                m = re.match(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
                if m:
                    pending = None
                    self._section(sections, m.group(1), int(m.group(2), 16), int(m.group(3), 16), m.group(4))
                    continue
                m = re.match(r"^ (\.\S+)\s*$", line)
                if m:
                    pending = m.group(1)
                    continue
                m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
                if m and pending:
                    self._section(sections, pending, int(m.group(1), 16), int(m.group(2), 16), m.group(3))
                    pending = None
                    continue
                m = re.match(r"^\s+0x([0-9a-f]+)\s+([A-Za-z_][^=]*)$", line)
                if m:
                    symbols.append((int(m.group(1), 16), m.group(2).strip()))
        sections.sort()
        symbols.sort()
        self.sections = sections
        self.section_starts = [s[0] for s in sections]
        self.symbols = symbols
        self.symbol_starts = [s[0] for s in symbols]

    @staticmethod
    def _section(sections, name, start, length, origin):
        if name.startswith(".text") and length > 0:
            origin = re.sub(r"^.*/", "", origin)  # the archive and member, without the folders
            sections.append((start, start + length, origin))

    def lookup(self, address):
        """(object file, function) for an address of the image."""
        i = bisect.bisect_right(self.section_starts, address) - 1
        if i < 0 or address >= self.sections[i][1]:
            return "(outside .text)", "?"
        start, end, origin = self.sections[i]
        j = bisect.bisect_right(self.symbol_starts, address) - 1
        name = self.symbols[j][1] if j >= 0 and self.symbols[j][0] >= start else "(static code of %s)" % origin
        return origin, name


def server_cpu_seconds():
    """User plus system CPU time of the bench prefix's Wine server so far."""
    total = 0.0
    tick = os.sysconf("SC_CLK_TCK")
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                environment = f.read()
            with open("/proc/%s/comm" % pid) as f:
                comm = f.read().strip()
            if not comm.startswith("wineserver") or b"WINEPREFIX=" + bench.PREFIX.encode() + b"\0" not in environment:
                continue
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / tick
        except OSError:
            continue
    return total


def record(argv, prepare):
    """perf samples of RUNS starts of exe; returns (each start's samples, server seconds per start)."""
    runs = []
    server = 0.0
    for i in range(RUNS + 1):
        prepare()
        data = os.path.join(PROFILE, "perf.data")
        before = server_cpu_seconds()
        subprocess.run(["perf", "record", "-q", "-F", str(FREQUENCY), "-o", data, "--", bench.WINE] + argv,
                       env=bench.WINE_ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        spent = server_cpu_seconds() - before
        if i == 0:
            continue  # the first start fills the caches
        server += spent
        out = subprocess.run(["perf", "script", "-i", data, "-F", "comm,pid,ip,dso,sym"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True).stdout.decode(errors="replace")
        runs.append(out.splitlines())
    return runs, server / RUNS


def process_name(comm, is_launcher):
    if is_launcher:
        return "launcher"
    if comm.startswith("conhost"):
        return "console host (conhost.exe)"
    if comm == "wine64":
        return "a child before Wine names it"
    # The child gets the launcher's path as its argument 0, and so its name.
    return "child (the probe)"


def analyse(title, runs, server, link_map, out):
    per_process = collections.Counter()
    per_module = collections.Counter()
    per_object = collections.Counter()
    per_function = collections.Counter()
    kernel = collections.Counter()
    for run_lines in runs:
        parsed = []
        for line in run_lines:
            m = re.match(r"^\s*(.+?)\s+(\d+)\s+([0-9a-f]+)\s+(.*)$", line)
            if m:
                parsed.append((m.group(1), int(m.group(2)), int(m.group(3), 16), m.group(4)))
        if not parsed:
            continue
        # perf's own child, the launcher, is the first process of the run and has the lowest id.
        launcher_pid = min(pid for _, pid, _, _ in parsed)
        for comm, pid, ip, rest in parsed:
            per_process[process_name(comm, pid == launcher_pid)] += 1
            if pid != launcher_pid:
                continue
            dso = re.search(r"\(([^()]*)\)\s*$", rest)
            dso = dso.group(1) if dso else "?"
            if IMAGE_BASE <= ip < IMAGE_END and link_map is None:
                per_module["program image"] += 1
            elif IMAGE_BASE <= ip < IMAGE_END:
                origin, function = link_map.lookup(ip)
                per_module["launcher image"] += 1
                per_object[origin] += 1
                per_function[function + "  [" + origin + "]"] += 1
            elif "kernel" in dso:
                per_module["kernel"] += 1
                kernel[re.sub(r"\s*\([^()]*\)\s*$", "", rest).strip()] += 1
            else:
                per_module[os.path.basename(dso)] += 1
    ms = 1000.0 / FREQUENCY / len(runs)  # milliseconds of CPU per sample, per start

    def block(heading, counter, limit):
        total = sum(counter.values()) or 1
        out.append("  %s (%.0f ms):" % (heading, total * ms))
        for name, count in counter.most_common(limit):
            out.append("    %6.1f ms  %5.1f%%  %s" % (count * ms, 100.0 * count / total, name))

    out.append("%s; the Wine server used %.0f ms of CPU per start" % (title, 1000 * server))
    block("CPU by process", per_process, 8)
    block("CPU of the launcher process by module", per_module, 10)
    if per_object:
        block("launcher image by object file", per_object, 8)
        block("launcher image by function (nearest global symbol)", per_function, 12)
    block("kernel, in the launcher process", kernel, 10)
    out.append("")


def main():
    os.makedirs(PROFILE, exist_ok=True)
    out = ["Profile of launcher starts under Wine (perf at %d Hz, %d starts each, after one untimed start)." %
           (FREQUENCY, RUNS), ""]
    default, default_map = mapped_launcher("default.exe", bench.CORPUS, "main.exe", bench.TARGET, ["--gui"])
    reference = os.path.join(bench.LAUNCHERS, "default.exe")
    if os.path.exists(reference) and digest(reference) != digest(default):
        raise RuntimeError("the mapped launcher differs from the benchmarked one")
    tiny, tiny_map = mapped_launcher("tiny.exe", os.path.join(bench.SCRATCH, "tiny-app"), "main.exe",
                                     os.path.join(bench.RUN, "tiny"), ["--gui"])
    console, console_map = mapped_launcher("tiny-console.exe", os.path.join(bench.SCRATCH, "tiny-app"), "main.exe",
                                           os.path.join(bench.RUN, "tiny"), ["--console"])
    bench.start_server()
    try:
        runs, server = record([default], bench.clear(bench.TARGET))
        analyse("First start, 84 MiB corpus", runs, server, LinkMap(default_map), out)
        runs, server = record([default], lambda: None)
        analyse("Warm start, 84 MiB corpus", runs, server, LinkMap(default_map), out)
        runs, server = record([tiny], lambda: None)
        analyse("Launcher carrying only the probe, warm", runs, server, LinkMap(tiny_map), out)
        runs, server = record([console], lambda: None)
        analyse("The same, built with --console", runs, server, LinkMap(console_map), out)
        runs, server = record([os.path.join(bench.RUN, "tiny", "main.exe")], lambda: None)
        analyse("The probe started directly", runs, server, None, out)
    finally:
        bench.stop_server()
    text = "\n".join(out)
    with open(os.path.join(bench.OUT, "profile.txt"), "w") as f:
        f.write(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
