"""A GUI launcher that cannot start its program, started without standard
handles as the shell starts it, shows its line in a message box on a desktop
(here a virtual X display), titled with the product's name; with a stream to
read the line from, or built with --no-error-dialog, it shows nothing. Either
way it ends with its usual code."""

import os
import shutil
import unittest

import attached_data
import display
import harness

PRODUCT = "Orvane Tessaline"
FAST_FAIL = 0xC0000409
NO_HANDLES = {"stdin": "none", "stdout": "none", "stderr": "none"}


class ErrorBoxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        cls.work = harness.scratch("error-box")
        app = harness.make_app(cls.work)
        # A file where the target directory should be: the program cannot be written.
        blocker = os.path.join(cls.work, "blocker")
        with open(blocker, "wb") as f:
            f.write(b"in the way")
        cls.target = harness.wine_path(os.path.join(blocker, "target"))
        common = ["--quiet", "--product", PRODUCT]
        cls.blocked = os.path.join(cls.work, "blocked.exe")
        harness.pack(cls.blocked, app, spec=cls.target, options=common)
        cls.quiet = os.path.join(cls.work, "quiet.exe")
        harness.pack(cls.quiet, app, spec=cls.target, options=common + ["--no-error-dialog"])
        cls.unexpandable = os.path.join(cls.work, "unexpandable.exe")
        harness.pack_with_spec(cls.unexpandable, app, "{NOPE}\\x", options=common)
        with open(harness.PROBE, "rb") as f:
            block = bytearray(attached_data.block_of([("app.exe", f.read())]))
        block[0] ^= 0x20  # a damaged signature: its line goes to standard output
        cls.headerless = os.path.join(cls.work, "headerless.exe")
        harness.pack(cls.headerless, attached_data=bytes(block), options=common)
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.screen = display.screen_for(cls)

    def run_on_screen(self, launcher, **streams):
        return harness.run(launcher, display=self.screen.name, find_window=20, close_window=True, timeout=60,
                           **streams)

    def test_box_when_the_line_reaches_nobody(self):
        open_line = "Error, failed to open '%s\\app.exe' for writing." % self.target
        unwritable = ("%s could not start: its files could not be written to %s. Free some disk space or check that "
                      "the folder may be written, then start it again.\n\n" % (PRODUCT, self.target))
        damaged = ("%s could not start: its file is damaged or incomplete. Download or copy it again, then start "
                   "the new copy.\n\n" % PRODUCT)
        unknown_folder = ("%s could not start: the folder for its files could not be found on this computer. Tell "
                          "the program's maker what the line below says.\n\n" % PRODUCT)
        # (name, launcher, standard handles, the box's text, exit code)
        cases = [
            ("no handles", self.blocked, NO_HANDLES, unwritable + open_line, 2),
            # The line goes to standard error; standard output alone does not help.
            ("only stdout", self.blocked, dict(NO_HANDLES, stdout="pipe"), unwritable + open_line, 2),
            # The line goes to standard output, which is missing.
            ("header, only stderr", self.headerless, dict(NO_HANDLES, stderr="pipe"),
             damaged + "Error, couldn't find attached data header.", 2),
            # The box comes before the fail-fast end.
            ("spec", self.unexpandable, NO_HANDLES,
             unknown_folder + "Error, couldn't runtime expand spec '{NOPE}\\x'.", FAST_FAIL),
        ]
        for name, launcher, streams, text, code in cases:
            with self.subTest(name):
                result = self.run_on_screen(launcher, **streams)
                self.assertTrue(result.window, "no box appeared")
                self.assertEqual(result.window["title"], PRODUCT)
                self.assertEqual(result.window["class"], "#32770")
                self.assertEqual(result.window["text"], text)
                self.assertEqual(result.exit_code, code)
                self.assertIsNone(result.report, "the program was started")

    def test_no_box_when_the_line_is_read_or_the_box_is_off(self):
        # (name, launcher, standard handles, stream that must hold the line or None)
        cases = [
            ("stderr pipe", self.blocked, dict(NO_HANDLES, stderr="pipe"), "stderr"),
            ("both pipes", self.blocked, {"stdout": "pipe", "stderr": "pipe"}, "stderr"),
            ("header on stdout", self.headerless, dict(NO_HANDLES, stdout="pipe"), "stdout"),
            ("--no-error-dialog", self.quiet, NO_HANDLES, None),
        ]
        for name, launcher, streams, stream in cases:
            with self.subTest(name):
                result = harness.run(launcher, display=self.screen.name, find_window=5, close_window=True,
                                     timeout=60, **streams)
                self.assertEqual(result.window, {}, "a box appeared")
                self.assertEqual(result.exit_code, 2)
                if stream is not None:
                    self.assertTrue(getattr(result, stream).startswith(b"Error, "), getattr(result, stream))


if __name__ == "__main__":
    unittest.main()
