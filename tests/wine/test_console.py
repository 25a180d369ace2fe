"""Console events reach a console launcher and its child alike: the launcher gives
a running child up to 5 seconds to end, then ends it; an event while the files
are still being unpacked ends the launcher before any child starts.

driver.exe sends the event on a console of its own, which the launcher and
the child share: Ctrl-C through the system, or any event the way the system
delivers it, process by process (Wine's own delivery knows only Ctrl-C). Wine's default
handling ends a process with exit code 0, where Windows gives 0xC000013A."""

import glob
import os
import shutil
import time
import unittest

import harness
import scenarios
from scenarios import EVENT_AFTER_READY_S

# What the default handling of a console event ends a process with under Wine.
DEFAULT_HANDLING_EXIT = 0
# A few runs per event, enough for a launcher that ends with the child's code
# to show; `make stress` runs many more.
RUNS_PER_EVENT = 3


def processes_mapping(path):
    """Linux processes that have the file mapped: a Wine program maps its own .exe."""
    found = []
    for maps in glob.glob("/proc/[0-9]*/maps"):
        try:
            with open(maps, errors="replace") as f:
                if path in f.read():
                    found.append(maps.split("/")[2])
        except OSError:
            pass  # gone meanwhile, or not ours to read
    return found


class ConsoleEventTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        cls.work = harness.scratch("console")
        cls.launcher = scenarios.console_launcher(cls.work)
        cls.child_image = os.path.join(cls.work, "target", "app.exe")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def assertChildEnds(self):
        # Termination completes asynchronously; a second is plenty.
        deadline = time.monotonic() + 3
        while processes_mapping(self.child_image) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(processes_mapping(self.child_image), [], "the child outlived the launcher")

    def test_ctrl_c_with_a_running_child(self):
        # PROBE_EXIT 7 shows a child that slept its time out; the sleep is longer than the bound of the run.
        # (ignores the event, least and most milliseconds from the event to the launcher's end)
        cases = [(False, 0, 3000), (True, 4000, 15000)]
        for ignore, least, most in cases:
            with self.subTest(child_ignores_ctrl_c=ignore):
                env = {"PROBE_SLEEP_MS": "120000", "PROBE_EXIT": "7"}
                if ignore:
                    env["PROBE_IGNORE_CTRL"] = "1"
                result = harness.run(self.launcher, env=env, ctrl_c_after=EVENT_AFTER_READY_S,
                                     event_when_ready=True, timeout=40)
                self.assertIsNotNone(result.report, "the child did not start")
                self.assertTrue(result.ctrl_c_sent)
                self.assertFalse(result.timed_out, "the launcher did not end")
                print("\nCtrl-C to launcher exit, child %s: %d ms" % ("ignoring it" if ignore else "ending on it",
                                                                     result.ctrl_c_to_exit_ms))
                self.assertGreaterEqual(result.ctrl_c_to_exit_ms, least)
                self.assertLessEqual(result.ctrl_c_to_exit_ms, most)
                # The terminated child's code 0 and Wine's default handling agree.
                self.assertEqual(result.exit_code, 0)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, b"")
                self.assertChildEnds()

    def test_after_an_event_the_default_handling_ends_the_launcher(self):
        # The child ends on the event with a code of its own while the
        # launcher's handler waits for it: the main thread sees the child end
        # too, and must leave the end of the process to the default handling.
        # The event reaches the launcher before its child (deliver): one that
        # reaches the child first can end it before the launcher has seen any
        # event, which the launcher cannot tell from a child that just ended.
        for event in scenarios.CONSOLE_EVENTS:
            with self.subTest(event=event):
                codes = []
                for result in scenarios.event_runs(self.launcher, event, RUNS_PER_EVENT):
                    self.assertIsNotNone(result.report, "the child did not start: exit 0x%x, %r" % (
                        result.exit_code, result.stdout + result.stderr))
                    self.assertTrue(result.ctrl_c_sent)
                    self.assertFalse(result.timed_out, "the launcher did not end")
                    # Within the grace: the child ended on the event, it was not terminated.
                    self.assertLess(result.ctrl_c_to_exit_ms, 3000)
                    codes.append(result.exit_code)
                print("\n%s, %d runs: exit codes %s" % (event, len(codes), sorted({hex(c) for c in codes})))
                self.assertEqual(set(codes), {DEFAULT_HANDLING_EXIT})

    def test_ctrl_c_during_extraction_starts_no_child(self):
        # ~300 MB in many files, so that unpacking takes seconds; one random
        # block repeated compresses to a small launcher.
        count, size = 8000, 38 << 10
        block = os.urandom(size - 4)
        files = {"data\\%02d\\%04d.bin" % (i // 1000, i): block + i.to_bytes(4, "little") for i in range(count)}
        big = os.path.join(self.work, "big")
        app = harness.make_app(big, files=files)
        launchers = {}
        for name in ("whole", "cut"):
            launchers[name] = os.path.join(big, name + ".exe")
            harness.pack(launchers[name], app, console=True, spec=harness.wine_path(os.path.join(big, name)),
                         options=["--quiet", "--level", "1"])
        shutil.rmtree(app)

        # Left alone, the launcher unpacks everything and starts the child; that run tells how long it takes.
        started = time.monotonic()
        whole = harness.run(launchers["whole"], env={"PROBE_EXIT": "5"}, timeout=240)
        duration = time.monotonic() - started
        self.assertEqual(whole.exit_code, 5)
        self.assertIsNotNone(whole.report)

        result = harness.run(launchers["cut"], env={"PROBE_EXIT": "5"}, ctrl_c_after=duration / 3, timeout=240)
        self.assertTrue(result.ctrl_c_sent, "the launcher ended before the event")
        self.assertIsNone(result.report, "the child was started")
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(result.stderr, b"")
        self.assertLess(result.ctrl_c_to_exit_ms, 3000)
        target = os.path.join(big, "cut")
        unpacked = sum(len(names) for _, _, names in os.walk(target))
        print("\nunpacked before the event: %d of %d files (whole run %.1f s)" % (unpacked, count + 1, duration))
        self.assertTrue(os.path.isfile(os.path.join(target, "app.exe")), "unpacking had not begun")
        self.assertLess(unpacked, count + 1, "unpacking went on to the end")


if __name__ == "__main__":
    unittest.main()
