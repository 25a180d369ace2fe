"""Reliability scenarios on real launchers under Wine, shared by the Wine tests
(a few rounds, so that a regression fails `make test`) and the stress run
(many rounds, printed as figures). Each gives counts; the caller judges them."""

import os
import random
import shutil
import time
import zlib

import harness

DECODE_ERROR = b"Error, couldn't decode attached data.\r\n"


class App:
    """A launcher of probe.exe and data files, with what its probe must see."""

    def __init__(self, work, files, level="1", main_overlay=b"", options=()):
        self.work = work
        self.files = files
        self.target = os.path.join(work, "target")  # the packer's default for a test
        app = harness.make_app(work, files=files)
        with open(os.path.join(app, "app.exe"), "ab") as f:
            f.write(main_overlay)
        self.launcher = os.path.join(work, "launcher.exe")
        self.block_file = os.path.join(work, "attached.bin")
        harness.pack(self.launcher, app, options=["--quiet", "--level", level, "--emit-attached-data", self.block_file,
                                                  *options])
        with open(harness.PROBE, "rb") as f:
            self.crcs = {"app.exe": zlib.crc32(f.read() + main_overlay)}
        self.crcs.update({name: zlib.crc32(content) for name, content in files.items()})
        # The program runs a while, as a real one does, holding its files.
        self.env = {"PROBE_CRC": "|".join(self.crcs), "PROBE_SLEEP_MS": "300"}

    def saw_packed_files(self, report):
        return report is not None and report.crcs == self.crcs

    def clear_target(self):
        shutil.rmtree(self.target, ignore_errors=True)


def large_app(work, main_megabytes, data_megabytes=8):
    """A large main program (the probe with incompressible data trailing it, as
    in a real one of many MB) and data files. The longer the main program takes
    to write, the more often unguarded launchers meet one another's child on it."""
    pieces = max(1, data_megabytes // 16)
    files = {"data\\part%02d.bin" % i: random.Random(i).randbytes((data_megabytes << 20) // pieces)
             for i in range(pieces)}
    files["readme.txt"] = b"read me\r\n"
    files["empty.txt"] = b""
    return App(work, files, main_overlay=random.Random(99).randbytes(main_megabytes << 20))


def small_app(work):
    files = {"readme.txt": b"read me\r\n", "lib\\helper.dll": random.Random(7).randbytes(20000),
             "lib\\text.txt": b"words " * 3000}
    return App(work, files, level="3")


def concurrent_rounds(app, copies, rounds):
    """First starts of `copies` launchers at once into an empty target, `rounds` times.

    Returns (starts, failed starts, children that saw a file other than the packed one)."""
    failed = wrong = 0
    for _ in range(rounds):
        app.clear_target()
        results, _ = harness.run_copies(app.launcher, copies, env=app.env)
        for result in results:
            if result.exit_code != 0:
                failed += 1
            elif not app.saw_packed_files(result.report):
                wrong += 1
    return copies * rounds, failed, wrong


def first_start_seconds(app):
    """How long a first start into an empty target takes, through the driver,
    after an untimed one that brings up the Wine server and fills the caches."""
    harness.run_copies(app.launcher, 1, env=app.env)
    app.clear_target()
    begun = time.monotonic()
    harness.run_copies(app.launcher, 1, env=app.env)
    return time.monotonic() - begun


def kill_rounds(app, kills, seed=12):
    """Kills a first start at a random moment within a first start's time, then starts normally.

    Returns (kills, kills that came before the program started, during the
    launcher's start-up or unpacking; normal starts that repaired everything).
    A kill that came after the program started still counts."""
    span = first_start_seconds(app)
    chance = random.Random(seed)
    before_program = repaired = 0
    for _ in range(kills):
        app.clear_target()
        results, sent = harness.run_copies(app.launcher, 1, env=app.env, kill_after=chance.uniform(0, span))
        if sent and results[0].report is None:
            before_program += 1
        after = harness.run(app.launcher, env=app.env)
        if after.exit_code == 0 and app.saw_packed_files(after.report):
            repaired += 1
    return kills, before_program, repaired


def outside_files(app):
    """Every path under the app's work folder except its target directory."""
    found = set()
    for directory, folders, names in os.walk(app.work):
        if os.path.abspath(directory) == os.path.abspath(app.target):
            folders[:] = []
            continue
        found.update(os.path.join(directory, name) for name in names + folders)
    found.discard(app.target)
    return found


class Damage:
    """Counts over damaged launchers: started children, those that saw other
    content than the packed one, and files written outside the target directory."""

    def __init__(self):
        self.runs = self.started = self.wrong = self.outside = self.other_exit = self.retries = 0

    def add(self, app, launcher, before):
        app.clear_target()
        try:
            result = harness.run(launcher, env=app.env, timeout=60)
        except RuntimeError:
            # Once in many hundred runs Wine fails to start the driver itself
            # (exit 1, no output); the launcher never ran, so it runs again.
            self.retries += 1
            app.clear_target()
            result = harness.run(launcher, env=app.env, timeout=60)
        self.runs += 1
        if result.report is not None:
            self.started += 1
            if not app.saw_packed_files(result.report):
                self.wrong += 1
        elif result.exit_code not in (2, 0xC0000409):  # the decode message, or the overflow guard
            self.other_exit += 1
        self.outside += len(outside_files(app) - before)
        os.remove(launcher)


def flip_runs(app, flips, seed=5, damage=None):
    """Launchers with one bit of their attached data flipped, anywhere in it."""
    damage = damage or Damage()
    with open(app.launcher, "rb") as f:
        image = f.read()
    with open(app.block_file, "rb") as f:
        block = f.read()
    at = image.find(block)
    if at < 0 or image.find(block, at + 1) >= 0:
        raise RuntimeError("the attached data is not found once in the launcher")
    chance = random.Random(seed)
    before = outside_files(app)
    for index in range(flips):
        bit = chance.randrange(len(block) * 8)
        damaged = bytearray(image)
        damaged[at + bit // 8] ^= 1 << (bit % 8)
        launcher = os.path.join(app.work, "flipped-%d.exe" % index)
        with open(launcher, "wb") as f:
            f.write(damaged)
        damage.add(app, launcher, before | {launcher})
    return damage


def truncation_runs(app, cuts, seed=6, damage=None):
    """Launchers whose attached data ends early, cut at a random length."""
    damage = damage or Damage()
    with open(app.block_file, "rb") as f:
        block = f.read()
    chance = random.Random(seed)
    for index in range(cuts):
        launcher = os.path.join(app.work, "cut-%d.exe" % index)
        harness.pack(launcher, attached_data=block[:chance.randrange(3, len(block))], spec=harness.wine_path(app.target),
                     options=["--quiet"])
        os.remove(launcher + ".attached")
        damage.add(app, launcher, outside_files(app) | {launcher})
    return damage


# The events a console launcher and its child share, and what the child ends
# with when it handles one.
CONSOLE_EVENTS = ("ctrl-c", "ctrl-break", "close")
CHILD_EVENT_EXIT = 7
# When the event comes after the child has written its report: it then
# sleeps, with its handlers in place.
EVENT_AFTER_READY_S = 0.3


def console_launcher(work):
    """A console launcher of probe.exe, in work."""
    launcher = os.path.join(work, "launcher.exe")
    harness.pack(launcher, harness.make_app(work), console=True, options=["--quiet"])
    return launcher


def event_runs(launcher, event, runs):
    """Runs in which the child ends on `event` with CHILD_EVENT_EXIT while the
    launcher's handler waits for it; the event reaches the launcher before its
    child (deliver), as the system delivers it, once the child is ready.
    Returns the driver's results."""
    env = {"PROBE_SLEEP_MS": "120000", "PROBE_CTRL_EXIT": str(CHILD_EVENT_EXIT)}
    return [harness.run(launcher, env=env, ctrl_c_after=EVENT_AFTER_READY_S, event=event, deliver=True,
                        event_when_ready=True, timeout=40) for _ in range(runs)]
