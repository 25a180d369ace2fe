"""Running commands for the benchmarks: wall time, peak resident set through
/usr/bin/time, statistics, and the alternation of the commands compared.

Every run of every command is checked for exit code 0: a figure taken from a
failed run would measure an error path.
"""

import os
import statistics
import subprocess
import sys
import threading
import time

TIME = "/usr/bin/time"


class Step:
    """One process of a measured command; several steps run one after another."""

    def __init__(self, argv, env=None, stdout=None, cwd=None):
        self.argv = list(argv)
        self.env = env
        self.stdout = stdout  # a path, or None for /dev/null
        self.cwd = cwd


class Command:
    """What one sample times: its steps, and the untimed preparation before it."""

    def __init__(self, name, steps, prepare=None, sample_memory=False):
        self.name = name
        self.steps = steps if isinstance(steps, list) else [steps]
        self.prepare = prepare
        self.sample_memory = sample_memory


class Sample:
    def __init__(self, seconds, peak_kib, anon_kib=None, file_kib=None):
        self.seconds = seconds
        self.peak_kib = peak_kib   # largest %M of the steps
        self.anon_kib = anon_kib   # sampled peaks of RssAnon and RssFile, when asked for
        self.file_kib = file_kib


def _child_of(pid):
    """The first child of pid (the command /usr/bin/time started), or None."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = f.read().split()
        return int(children[0]) if children else None
    except OSError:
        return None


def _sample_rss(time_process, result):
    """Polls the timed process's resident set, split into private and file-backed pages."""
    pid = None
    anon = file_backed = 0
    while time_process.poll() is None:
        if pid is None:
            pid = _child_of(time_process.pid)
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
# (at most twice) and counted here, so that a run of an hour is not lost to
# it and the count is on record.
WINE_CREATE_FAILURE = "[Error 1359]"
wine_create_failures = []


class StepFailed(RuntimeError):
    def __init__(self, message, detail):
        super().__init__(message)
        self.detail = detail


def again_after_wine_create_failure(name, attempt):
    """attempt() once, and again (at most twice more) when it fails only because Wine could not
    create a process; each such failure is counted under name."""
    for tries_left in (2, 1, 0):
        try:
            return attempt()
        except StepFailed as failure:
            if WINE_CREATE_FAILURE not in failure.detail or tries_left == 0:
                raise
            wine_create_failures.append(name)
            print("note: Wine could not create a process in %r (error 1359); that sample is run again"
                  % name, file=sys.stderr, flush=True)


def wine_create_failures_line():
    """The line that says how many samples were run again, or None when there were none."""
    if not wine_create_failures:
        return None
    return ("Samples run again after Wine failed to create a process: %d (%s)."
            % (len(wine_create_failures), ", ".join(sorted(set(wine_create_failures)))))


def run(command, scratch):
    """Runs one sample of command; raises when a step fails."""
    return again_after_wine_create_failure(command.name, lambda: _run_once(command, scratch))


def _run_once(command, scratch):
    if command.prepare:
        command.prepare()
    memory_file = os.path.join(scratch, "peak.txt")
    peak = 0
    anon = file_backed = None
    started = time.perf_counter()
    for step in command.steps:
        out = open(step.stdout, "wb") if step.stdout else subprocess.DEVNULL
        err_path = os.path.join(scratch, "stderr.txt")
        with open(err_path, "wb") as err:
            process = subprocess.Popen([TIME, "-f", "%M", "-o", memory_file] + step.argv, env=step.env,
                                       cwd=step.cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            sampled = []
            sampler = None
            if command.sample_memory:
                sampler = threading.Thread(target=_sample_rss, args=(process, sampled))
                sampler.start()
            code = process.wait()
            if sampler:
                sampler.join()
                anon, file_backed = max(anon or 0, sampled[0]), max(file_backed or 0, sampled[1])
        if out is not subprocess.DEVNULL:
            out.close()
        if code != 0:
            with open(err_path, "rb") as f:
                detail = f.read().decode(errors="replace")[-2000:]
            raise StepFailed("%s: %s exited with %d\n%s" % (command.name, " ".join(step.argv), code, detail), detail)
        with open(memory_file) as f:
            peak = max(peak, int(f.read().split()[-1]))
    seconds = time.perf_counter() - started
    return Sample(seconds, peak, anon, file_backed)


def summary(values):
    """Median, min and max of a list of numbers."""
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "runs": len(values)}


def alternate(commands, runs, scratch, warmup=True):
    """Runs the commands in turn (A B A B ..., or A B C A B C ...), after one
    untimed round that fills the caches; returns the samples of each."""
    if warmup:
        for command in commands:
            run(command, scratch)
    samples = {command.name: [] for command in commands}
    for _ in range(runs):
        for command in commands:
            samples[command.name].append(run(command, scratch))
    return samples


def compare(a, b, runs, scratch, start_cost=None):
    """Times a against b, alternating; the ratio is taken per pair of runs.

    With start_cost (a command doing a's fixed work only, such as a launcher
    with one tiny file), the rounds are a b start_cost, and "work_ratio" is
    (a - start_cost) / b per round: a's time for the data alone."""
    commands = [a, b] + ([start_cost] if start_cost else [])
    samples = alternate(commands, runs, scratch)
    sa, sb = samples[a.name], samples[b.name]
    result = {
        "a": a.name,
        "b": b.name,
        "a_seconds": summary([s.seconds for s in sa]),
        "b_seconds": summary([s.seconds for s in sb]),
        "ratio": summary([x.seconds / y.seconds for x, y in zip(sa, sb)]),
        "a_peak_kib": summary([s.peak_kib for s in sa]),
        "b_peak_kib": summary([s.peak_kib for s in sb]),
    }
    if start_cost:
        sc = samples[start_cost.name]
        result["start_cost"] = start_cost.name
        result["start_cost_seconds"] = summary([s.seconds for s in sc])
        result["work_ratio"] = summary([(x.seconds - z.seconds) / y.seconds for x, y, z in zip(sa, sb, sc)])
    return result
