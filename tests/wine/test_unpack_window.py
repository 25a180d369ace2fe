"""--unpack-window under Wine with a virtual display: a first start that
writes for seconds shows "Preparing <product>…" centred on the screen, and the
window is gone once the program runs; so does a warm start whose check of the
files in place takes seconds; a warm start that checks quickly shows none,
and neither does a launcher built without the option."""

import os
import shutil
import threading
import time
import unittest

import display
import harness

PRODUCT = "Orvane Tessaline"
TITLE = "Preparing %s\u2026" % PRODUCT
# The window's place on the 1024x768 screen: 420x110, centred.
WINDOW = (302, 329, 420, 110)
# Under Wine every file a start writes costs about 0.4 ms of calls to the
# Wine server, so 8,000 small files make a first start of seconds on any
# machine, where a large file would be written in well under one. A file
# checked in place costs about half as much: 24,000 make a warm start of
# seconds.
FOLDERS, FILES_PER_FOLDER = 80, 100
WARM_FOLDERS = 240


class UnpackWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        cls.work = harness.scratch("unpack-window")
        cls.app = harness.make_app(cls.work)
        harness.add_items(cls.app, FOLDERS, FILES_PER_FOLDER)
        cls.many = harness.make_app(os.path.join(cls.work, "many"))
        harness.add_items(cls.many, WARM_FOLDERS, FILES_PER_FOLDER)
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.screen = display.screen_for(cls)

    def launcher(self, name, options, app=None):
        out = os.path.join(self.work, name + ".exe")
        harness.pack(out, app or self.app, spec=harness.wine_path(os.path.join(self.work, name + "-target")),
                     options=["--quiet", "--level", "1", "--product", PRODUCT, *options])
        return out

    def start(self, launcher, env=None):
        return harness.run(launcher, display=self.screen.name, find_window=30, timeout=120, env=env)

    def test_a_long_first_start_shows_the_window(self):
        # With the quick check, so that the warm start below checks quickly.
        launcher = self.launcher("window", ["--unpack-window", "--quick-check"])
        shots = display.Screenshots(self.screen, self.work)
        # The program stays a while, and the screen is shot once it runs.
        running = os.path.join(self.work, "running.txt")
        results = []
        env = {"PROBE_SLEEP_MS": "3000", "PROBE_REPORT": harness.wine_path(running)}
        started = threading.Thread(target=lambda: results.append(self.start(launcher, env)))
        shots.start()
        started.start()
        try:
            deadline = time.monotonic() + 90
            while not os.path.exists(running) and time.monotonic() < deadline and started.is_alive():
                time.sleep(0.05)
            self.assertTrue(os.path.exists(running), "the program did not start")
            time.sleep(0.3)
            while_running = os.path.join(self.work, "while-running.png")
            self.screen.screenshot(while_running)
        finally:
            started.join()
            shots.stop()
        first = results[0]
        self.assertEqual(first.exit_code, 0, first.stderr)
        self.assertTrue(first.window, "no window appeared")
        self.assertEqual(first.window["title"], TITLE)
        self.assertEqual(first.window["class"], "QuarloUnpackWindow")
        # The screen showed it: its place is lit in some shot, and black again
        # while the program runs.
        lit = [shot for shot in shots.files if display.brightness(shot, *WINDOW) > 0.5]
        self.assertTrue(lit, "no screenshot shows the window (%d taken)" % len(shots.files))
        kept = os.path.join(harness.SCRATCH, "unpack-window.png")
        shutil.copyfile(lit[-1], kept)
        print("screenshot of the unpack window: " + kept)
        self.assertLess(display.brightness(while_running, *WINDOW), 0.1, "the window stayed while the program ran")

        warm = self.start(launcher)
        self.assertEqual(warm.exit_code, 0, warm.stderr)
        self.assertEqual(warm.window, {}, "a warm start showed a window")

    def test_a_long_warm_start_shows_the_window(self):
        launcher = self.launcher("warm-window", ["--unpack-window"], self.many)
        first = self.start(launcher)
        self.assertEqual(first.exit_code, 0, first.stderr)
        warm = self.start(launcher)
        self.assertEqual(warm.exit_code, 0, warm.stderr)
        self.assertTrue(warm.window, "a warm start of seconds showed no window")
        self.assertEqual(warm.window["title"], TITLE)

    def test_no_window_without_the_option(self):
        result = self.start(self.launcher("plain", []))
        self.assertEqual(result.exit_code, 0, result.stderr)
        self.assertEqual(result.window, {}, "a window appeared")


if __name__ == "__main__":
    unittest.main()
