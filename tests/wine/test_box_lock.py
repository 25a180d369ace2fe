"""No start waits on another start's message box: a GUI launcher started
without standard handles whose start fails shows its line in a box, which
stays until somebody closes it; a second start of the same launcher, with a
standard error, takes the unpacking lock at once and ends with its own line.
The box here stays until the test lets it go, so a second start that waited
for the first one's lock would wait for ever."""

import os
import shutil
import subprocess
import threading
import time
import unittest
import uuid

import attached_data
import display
import harness

PRODUCT = "Orvane Tessaline"


class BoxLockTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        cls.work = harness.scratch("box-lock")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        app = harness.make_app(cls.work)
        common = ["--quiet", "--product", PRODUCT]
        # A file where the target directory should be: nothing can be unpacked.
        blocker = os.path.join(cls.work, "blocker")
        with open(blocker, "wb") as f:
            f.write(b"in the way")
        cls.blocked = os.path.join(cls.work, "blocked.exe")
        harness.pack(cls.blocked, app, spec=harness.wine_path(os.path.join(blocker, "target")), options=common)
        # A main program that is no program: unpacked, it cannot be started;
        # with --keep-builds the lock is held until the start is tried.
        cls.unstartable = os.path.join(cls.work, "unstartable.exe")
        spec = harness.wine_path(os.path.join(cls.work, "cache", "Tessaline")) + "\\{VERSION}"
        harness.pack_hand_made(cls.unstartable, attached_data.block_of([("app.exe", b"not a program at all")]),
                               spec=spec, options=common + ["--app-version", "1.0.0.0", "--keep-builds", "1"])
        cls.screen = display.screen_for(cls)

    def box_shown(self):
        """True once a window titled with the product's name is on the display."""
        listing = subprocess.run(["xwininfo", "-display", self.screen.name, "-root", "-tree"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, timeout=60).stdout.decode(errors="replace")
        return '"%s"' % PRODUCT in listing

    def test_a_second_start_does_not_wait_for_the_first_ones_box(self):
        # (name, launcher, the line of the second start)
        cases = [
            ("extraction fails", self.blocked, b"Error, failed to open '"),
            ("the program cannot start, --keep-builds", self.unstartable, b"Error, couldn't launch child ([Error 193]"),
        ]
        for name, launcher, line in cases:
            with self.subTest(name):
                hold = os.path.join(self.work, "hold-%s" % uuid.uuid4().hex)
                first = {}
                thread = threading.Thread(target=lambda: first.update(result=harness.run(
                    launcher, display=self.screen.name, find_window=60, hold_window=hold, close_window=True,
                    timeout=120, **harness.NO_HANDLES)))
                thread.start()
                try:
                    deadline = time.monotonic() + 60
                    while not self.box_shown() and time.monotonic() < deadline and thread.is_alive():
                        time.sleep(0.1)
                    self.assertTrue(self.box_shown(), "the first start showed no box")
                    second = harness.run(launcher, display=self.screen.name, stdin="none", stdout="pipe",
                                         stderr="pipe", timeout=60)
                    # Still there: the first start waits for its box.
                    self.assertTrue(thread.is_alive())
                finally:
                    with open(hold, "w"):
                        pass
                    thread.join()
                self.assertFalse(second.timed_out, "the second start waited for the first one's box")
                self.assertEqual(second.exit_code, 2)
                self.assertTrue(second.stderr.startswith(line), second.stderr)
                self.assertEqual(first["result"].exit_code, 2)
                self.assertEqual(first["result"].window["title"], PRODUCT)


if __name__ == "__main__":
    unittest.main()
