"""Timing one command of a benchmark: its wall time, the CPU of every process
it ran (user + system), the CPU of the Wine server that served it, and its
peak resident set; then statistics and the alternation of the commands that
are compared.

CPU is the steadier figure on a loaded machine: a process waiting for a CPU
adds wall time but no CPU time. It is counted in full:
- the processes a command waits for, through the resource usage of the
  /usr/bin/time process that starts it;
- the processes Wine starts as orphans (a launcher's child, a console host):
  after adopt_orphans() this process is their reaper and adds their usage;
- the Wine server's threads, from the scheduler's nanosecond count before and
  after the sample (the server is shared with the prefix's own services, which
  are idle between starts).

Every run of every command must exit as the command expects: a figure taken
from a failed run would measure an error path.
"""

import ctypes
import os
import statistics
import subprocess
import sys
import threading
import time

TIME = "/usr/bin/time"
PR_SET_CHILD_SUBREAPER = 36
ORPHAN_WAIT_SECONDS = 2.0  # a start's other processes end with it; a later one is a service


class Step:
    """One process of a measured command; several steps run one after another."""

    def __init__(self, argv, env=None, stdout=None, cwd=None):
        self.argv = list(argv)
        self.env = env
        self.stdout = stdout  # a path, or None for /dev/null
        self.cwd = cwd


class Command:
    """What one sample times: its steps, the untimed preparation before it and
    look at what it did after it (given the sample), the exit code it must give."""

    def __init__(self, name, steps, prepare=None, sample_memory=False, expect=0, after=None):
        self.name = name
        self.steps = steps if isinstance(steps, list) else [steps]
        self.prepare = prepare
        self.after = after
        self.sample_memory = sample_memory
        self.expect = expect


class Sample:
    def __init__(self, seconds, cpu, server, peak_kib, anon_kib=None, file_kib=None):
        self.seconds = seconds     # wall time
        self.cpu = cpu             # user + system of every process of the command
        self.server = server       # CPU of the Wine server during the sample
        self.peak_kib = peak_kib   # largest %M of the steps
        self.anon_kib = anon_kib   # sampled peaks of RssAnon and RssFile, when asked for
        self.file_kib = file_kib

    @property
    def all_cpu(self):
        return self.cpu + self.server


_server_pid = None
_services = set()


def _children():
    found = set()
    for tid in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % tid) as f:
                found.update(int(p) for p in f.read().split())
        except OSError:
            pass
    return found


def adopt_orphans(server_pid=None):
    """Makes this process the reaper of the orphans of what it runs; server_pid, when given, is the
    Wine server whose CPU each sample adds. Call it after the prefix's services are up."""
    global _server_pid, _services
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")
    _server_pid = server_pid
    _services = _children()


def _server_seconds():
    if _server_pid is None:
        return 0.0
    total = 0
    for tid in os.listdir("/proc/%d/task" % _server_pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (_server_pid, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended between the listing and the read
    return total / 1e9


def _reap_orphans(main_pid):
    """Waits for the processes that a step left behind and returns their CPU; a survivor is a
    service from now on."""
    cpu = 0.0
    deadline = time.perf_counter() + ORPHAN_WAIT_SECONDS
    while True:
        pending = _children() - _services - {main_pid}
        for pid in list(pending):
            try:
                done, _, usage = os.wait4(pid, os.WNOHANG)
            except ChildProcessError:
                done, usage = pid, None
            if done:
                cpu += usage.ru_utime + usage.ru_stime if usage else 0.0
                pending.discard(pid)
        if not pending:
            return cpu
        if time.perf_counter() > deadline:
            _services.update(pending)
            return cpu
        time.sleep(0.002)


def reap_orphans():
    """Waits for the orphans of untimed work (a preparation's starts), so that no sample counts them."""
    _reap_orphans(None)


def _child_of(pid):
    """The first child of pid (the command /usr/bin/time started), or None."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = f.read().split()
        return int(children[0]) if children else None
    except OSError:
        return None


def _sample_rss(time_pid, done, result):
    """Polls the timed process's resident set, split into private and file-backed pages."""
    pid = None
    anon = file_backed = 0
    while not done.is_set():
        if pid is None:
            pid = _child_of(time_pid)
        if pid is not None:
            try:
                with open("/proc/%d/status" % pid) as f:
                    for line in f:
                        if line.startswith("RssAnon:"):
                            anon = max(anon, int(line.split()[1]))
                        elif line.startswith("RssFile:"):
                            file_backed = max(file_backed, int(line.split()[1]))
            except OSError:
                pass
        time.sleep(0.0005)
    result.extend([anon, file_backed])


# Now and then Wine fails to create a process, and the launcher reports
# "[Error 1359] Internal error." for its child. Such a sample is run again
# (at most twice) and counted here, so that a long run is not lost to it and
# the count is on record.
WINE_CREATE_FAILURE = "[Error 1359]"
wine_create_failures = []


class StepFailed(RuntimeError):
    def __init__(self, message, detail):
        super().__init__(message)
        self.detail = detail


def run(command, scratch):
    """Runs one sample of command; raises when a step fails for another reason than Wine's
    failure to create a process, which is run again (at most twice) and counted."""
    for tries_left in (2, 1, 0):
        try:
            sample = _run_once(command, scratch)
            if command.after:
                command.after(sample)
            return sample
        except StepFailed as failure:
            if WINE_CREATE_FAILURE not in failure.detail or tries_left == 0:
                raise
            wine_create_failures.append(command.name)
            print("note: Wine could not create a process in %r (error 1359); that sample is run again"
                  % command.name, file=sys.stderr, flush=True)


def wine_create_failures_line():
    """The line that says how many samples were run again."""
    if not wine_create_failures:
        return "No sample was run again after Wine failed to create a process."
    return ("Samples run again after Wine failed to create a process: %d (%s)."
            % (len(wine_create_failures), ", ".join(sorted(set(wine_create_failures)))))


def _run_once(command, scratch):
    if command.prepare:
        command.prepare()
    memory_file = os.path.join(scratch, "peak.txt")
    err_path = os.path.join(scratch, "stderr.txt")
    peak = 0
    cpu = 0.0
    anon = file_backed = None
    server_before = _server_seconds()
    seconds = 0.0
    for step in command.steps:
        out = open(step.stdout, "wb") if step.stdout else subprocess.DEVNULL
        with open(err_path, "wb") as err:
            started = time.perf_counter()
            process = subprocess.Popen([TIME, "-f", "%M", "-o", memory_file] + step.argv, env=step.env,
                                       cwd=step.cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            sampled, done, sampler = [], threading.Event(), None
            if command.sample_memory:
                sampler = threading.Thread(target=_sample_rss, args=(process.pid, done, sampled))
                sampler.start()
            _, status, usage = os.wait4(process.pid, 0)
            # The wall time ends with the command's own process: a console host that Wine
            # tears down after it is reaped below, its CPU counted, its time not.
            seconds += time.perf_counter() - started
            process.returncode = code = os.waitstatus_to_exitcode(status)
            if sampler:
                done.set()
                sampler.join()
                anon, file_backed = max(anon or 0, sampled[0]), max(file_backed or 0, sampled[1])
        if out is not subprocess.DEVNULL:
            out.close()
        cpu += usage.ru_utime + usage.ru_stime + _reap_orphans(process.pid)
        # /usr/bin/time passes its command's exit code on.
        if code != (command.expect if step is command.steps[-1] else 0):
            with open(err_path, "rb") as f:
                detail = f.read().decode(errors="replace")[-2000:]
            raise StepFailed("%s: %s exited with %d\n%s" % (command.name, " ".join(step.argv), code, detail), detail)
        with open(memory_file) as f:
            peak = max(peak, int(f.read().split()[-1]))
    return Sample(seconds, cpu, _server_seconds() - server_before, peak, anon, file_backed)


def summary(values):
    """Median, min and max of a list of numbers."""
    values = list(values)
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "runs": len(values)}


def alternate(commands, runs, scratch, warmup=True, balanced=False):
    """Runs the commands in turn (A B A B ..., or A B C A B C ...), after one
    untimed round that fills the caches; returns the samples of each. Balanced
    rounds go A B, B A, A B, ...: a machine that drifts faster or slower
    during the run then favours neither."""
    if warmup:
        for command in commands:
            run(command, scratch)
    samples = {command.name: [] for command in commands}
    for round_number in range(runs):
        order = commands[::-1] if balanced and round_number % 2 else commands
        for command in order:
            samples[command.name].append(run(command, scratch))
    return samples


def figures(samples):
    """The summaries of a command's samples: wall, CPU (with the server's), peak."""
    result = {"seconds": summary(s.seconds for s in samples), "cpu_seconds": summary(s.all_cpu for s in samples),
              "peak_kib": summary(s.peak_kib for s in samples)}
    if samples[0].anon_kib is not None:
        result["anon_kib"] = summary(s.anon_kib for s in samples)
        result["file_kib"] = summary(s.file_kib for s in samples)
    return result


def ratios(a, b, less=None):
    """Per round: a / b of wall time and of CPU; with less (a command doing a's fixed work
    only), also (a - less) / b of both: a's time for the data alone."""
    result = {"wall": summary(x.seconds / y.seconds for x, y in zip(a, b)),
              "cpu": summary(x.all_cpu / y.all_cpu for x, y in zip(a, b))}
    if less:
        result["wall_less_start"] = summary((x.seconds - z.seconds) / y.seconds for x, y, z in zip(a, b, less))
        result["cpu_less_start"] = summary((x.all_cpu - z.all_cpu) / y.all_cpu for x, y, z in zip(a, b, less))
    return result
