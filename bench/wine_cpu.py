"""CPU of one start under Wine, split between the Windows processes of the
start and the Wine server that serves them, with the start's wall time.

Wine starts a Windows child (and a console host) as an orphan of its parent,
so the parent's child times miss it. Here the benchmark process becomes the
reaper of its orphans: a launcher's child is then reaped here too, and its
resource usage read. The server's CPU is the sum over its threads of the time
the scheduler counted in nanoseconds (/proc/PID/task/TID/schedstat), read
before and after each start: the server is shared with the prefix's own
services, which are idle between starts. A process's user + system time is
the scheduler's exact count; the split between the two is sampled at the
scheduler's tick, so on a short start it is rough. Each start runs under
/usr/bin/time, for the peak resident set of its own process (the peak that
the kernel reports to a Python parent would hold the parent's own, copied at
the fork): its CPU and faults count with the process started, about 2 ms
and a hundred faults.
"""

import ctypes
import os
import subprocess
import time

import measure  # noqa: E402
from measure import TIME

PR_SET_CHILD_SUBREAPER = 36
ORPHAN_WAIT_SECONDS = 2.0  # a start's other processes end with it; a later one is a service


class Start:
    """One Windows program's start: its command line, the untimed preparation, the exit code it must give."""

    def __init__(self, name, argv, env, prepare=None, expect=0):
        self.name = name
        self.argv = list(argv)
        self.env = env
        self.prepare = prepare
        self.expect = expect


class CpuSample:
    def __init__(self, seconds, main, peak_kib, others, server_seconds):
        self.seconds = seconds
        self.user = main.ru_utime                      # the process started, user and system
        self.system = main.ru_stime
        self.minor_faults = main.ru_minflt
        self.peak_kib = peak_kib
        self.others = sum(u.ru_utime + u.ru_stime for u in others)  # its child, console host
        self.others_faults = sum(u.ru_minflt for u in others)
        self.server = server_seconds

    @property
    def client(self):
        return self.user + self.system + self.others


def adopt_orphans():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def server_pid(prefix):
    """The wineserver of prefix: its working directory is named after the prefix's device and inode."""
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


def server_seconds(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended between the listing and the read
    return total / 1e9


def _children():
    found = set()
    for tid in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % tid) as f:
                found.update(int(p) for p in f.read().split())
        except OSError:
            pass
    return found


class Runner:
    """Runs starts of one prefix's Wine processes; call adopt_orphans() once, after the server is up."""

    def __init__(self, prefix, scratch):
        self.server = server_pid(prefix)
        self.scratch = scratch
        self.services = _children()  # adopted before: not part of any start

    def run(self, start):
        """One start; raises when it exits with another code than the start expects. A start that
        Wine failed to create a process for is run again, as measure.run does."""
        return measure.again_after_wine_create_failure(start.name, lambda: self._run_once(start))

    def _run_once(self, start):
        if start.prepare:
            start.prepare()
        err_path = os.path.join(self.scratch, "stderr.txt")
        peak_path = os.path.join(self.scratch, "peak.txt")
        server_before = server_seconds(self.server)
        with open(err_path, "wb") as err:
            started = time.perf_counter()
            process = subprocess.Popen([TIME, "-f", "%M", "-o", peak_path] + start.argv, env=start.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            _, status, usage = os.wait4(process.pid, 0)
            seconds = time.perf_counter() - started
        process.returncode = os.waitstatus_to_exitcode(status)
        others = self._reap_start(process.pid)
        server = server_seconds(self.server) - server_before
        if process.returncode != start.expect:
            with open(err_path, "rb") as f:
                detail = f.read().decode(errors="replace")[-2000:]
            raise measure.StepFailed("%s: %s exited with %d\n%s" % (start.name, " ".join(start.argv),
                                                                      process.returncode, detail), detail)
        with open(peak_path) as f:
            peak_kib = int(f.read().split()[-1])
        return CpuSample(seconds, usage, peak_kib, others, server)

    def _reap_start(self, main_pid):
        """Waits for the processes that the start left behind; a survivor is a service from now on."""
        usages = []
        deadline = time.perf_counter() + ORPHAN_WAIT_SECONDS
        while True:
            pending = _children() - self.services - {main_pid}
            for pid in list(pending):
                done, _, usage = os.wait4(pid, os.WNOHANG)
                if done:
                    usages.append(usage)
                    pending.discard(pid)
            if not pending:
                return usages
            if time.perf_counter() > deadline:
                self.services |= pending
                return usages
            time.sleep(0.002)


def alternate(runner, starts, runs):
    """Runs the starts in turn, after one untimed round; returns the samples of each."""
    for start in starts:
        runner.run(start)
    samples = {start.name: [] for start in starts}
    for _ in range(runs):
        for start in starts:
            samples[start.name].append(runner.run(start))
    return samples
