"""The launcher's own windows at the screen's DPI, under Wine with a virtual
display: with Wine's LogPixels at 192 the unpack window and the error box are
twice their size at 96, and so is their text, which still fits in them. The
screenshots are kept in the scratch folder for a person to look at."""

import os
import re
import shutil
import subprocess
import threading
import time
import unittest

import attached_data
import display
import harness

PRODUCT = "Orvane Tessaline"
UNPACK_TITLE = "Preparing %s\u2026" % PRODUCT
NO_HANDLES = {"stdin": "none", "stdout": "none", "stderr": "none"}
FOLDERS, FILES_PER_FOLDER = 80, 100  # a first start of seconds under Wine (see test_unpack_window)
DPIS = (96, 192)


def set_log_pixels(screen, dpi):
    """Wine's screen DPI, a value of the test prefix's registry. The server and
    its desktop are ended, so the next program starts a session at that DPI, on
    the screen."""
    env = dict(os.environ, DISPLAY=screen.name, WINEDEBUG="-all")
    subprocess.run([harness.WINE, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(dpi), "/f"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120, env=env)
    subprocess.run([harness.WINESERVER, "-k"], env=env, timeout=60)
    subprocess.run([harness.WINESERVER, "-w"], env=env, timeout=60)


def xwininfo(screen, *arguments):
    return subprocess.run(["xwininfo", "-display", screen.name, *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, timeout=30).stdout


def x_window(screen, title):
    """(x, y, width, height) of the shown X window of a Wine window of that title, or None."""
    for line in xwininfo(screen, "-root", "-tree").splitlines():
        # 0x600004 "Orvane Tessaline": ("..." "...")  300x120+0+0  +362+324
        found = re.search(r'(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
        if found and found.group(2) == title and "IsViewable" in xwininfo(screen, "-id", found.group(1)):
            width, height, x, y = (int(found.group(i)) for i in range(3, 7))
            return x, y, width, height
    return None


def ink(png, x, y, width, height):
    """(width, height) of the box around the dark pixels (text, lines) in a rectangle of a PNG file."""
    done = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                           "-colorspace", "gray", "-threshold", "50%", "-negate", "-trim", "-format", "%w %h",
                           "info:"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, timeout=60)
    w, h = (int(v) for v in done.stdout.split())
    return w, h


class DpiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        cls.work = harness.scratch("dpi")
        app = harness.make_app(cls.work)
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        # A damaged signature: a box of two short paragraphs, whatever the scratch folder's path.
        with open(harness.PROBE, "rb") as f:
            block = bytearray(attached_data.block_of([("app.exe", f.read())]))
        block[0] ^= 0x20
        cls.headerless = os.path.join(cls.work, "headerless.exe")
        harness.pack(cls.headerless, attached_data=bytes(block), options=["--quiet", "--product", PRODUCT])
        harness.add_items(app, FOLDERS, FILES_PER_FOLDER)
        cls.unpacking = os.path.join(cls.work, "unpacking.exe")
        cls.unpacking_target = os.path.join(cls.work, "unpacking-target")
        harness.pack(cls.unpacking, app, spec=harness.wine_path(cls.unpacking_target),
                     options=["--quiet", "--level", "1", "--product", PRODUCT, "--unpack-window"])
        # Wide enough that the box's lines wrap at neither DPI, so its size
        # follows its font alone.
        cls.screen = display.VirtualDisplay(3200, 1800).__enter__()
        cls.addClassCleanup(cls.screen.__exit__, None, None, None)
        cls.shots = {}
        cls.addClassCleanup(set_log_pixels, cls.screen, 96)

    def shoot(self, name, launcher, title, hold, **run_options):
        """Starts the launcher, waits for its window on the screen, and takes a
        screenshot: the file and the window's X geometry."""
        results = []
        started = threading.Thread(target=lambda: results.append(harness.run(
            launcher, display=self.screen.name, timeout=120, **run_options)))
        started.start()
        place, shot = None, os.path.join(harness.SCRATCH, "dpi-%s.png" % name)
        try:
            deadline = time.monotonic() + 90
            while place is None and time.monotonic() < deadline and started.is_alive():
                place = x_window(self.screen, title)
                time.sleep(0.05)
            self.assertIsNotNone(place, "no window %r appeared" % title)
            time.sleep(0.3)  # painted
            self.screen.screenshot(shot)
            self.assertEqual(x_window(self.screen, title), place, "the window moved or went while it was shot")
        finally:
            if hold is not None:
                with open(hold, "w"):
                    pass
            started.join()
        print("screenshot of %s: %s" % (name, shot))
        return shot, place, results[0]

    def measure(self, dpi):
        set_log_pixels(self.screen, dpi)
        # The unpack window lasts as long as the unpacking, a few seconds: on a
        # busy machine the shot can outlast it, and the start is made again.
        for attempt in range(3):
            shutil.rmtree(self.unpacking_target, ignore_errors=True)
            try:
                shot, place, result = self.shoot("unpack-window-%d" % dpi, self.unpacking, UNPACK_TITLE, None,
                                                 find_window=60)
                break
            except self.failureException as failure:
                if "went while it was shot" not in str(failure) or attempt == 2:
                    raise
        self.assertEqual(result.exit_code, 0, result.stderr)
        x, y, width, height = place
        scale = dpi / 96
        # The title's row: right of the icon, above the bar (sizes at 96 DPI scaled).
        left, top = round(64 * scale), round(16 * scale)
        title_ink = ink(shot, x + left + 1, y + top + 1, width - left - round(16 * scale) - 2, round(32 * scale))
        hold = os.path.join(self.work, "hold-%d" % dpi)
        shot, box, result = self.shoot("error-box-%d" % dpi, self.headerless, PRODUCT, hold, find_window=60,
                                       hold_window=hold, close_window=True, **NO_HANDLES)
        self.assertEqual(result.exit_code, 2)
        self.assertTrue(result.window["text"].endswith("\n\nError, couldn't find attached data header."),
                        result.window)
        bx, by, bwidth, bheight = box
        box_ink = ink(shot, bx + 1, by + 1, bwidth - 2, bheight - 2)
        return {"window": (width, height), "title ink": title_ink, "box": (bwidth, bheight), "box ink": box_ink,
                "title ink inside": title_ink[0] < width - left - round(16 * scale) - 2}

    def test_windows_and_text_twice_the_size_at_192_dpi(self):
        found = {dpi: self.measure(dpi) for dpi in DPIS}
        print("measured: %r" % found)
        small, large = found[96], found[192]
        self.assertEqual(small["window"], (420, 110))
        # (what, the least ratio of 192 to 96): Wine's message box keeps a few
        # margins in pixels, so its height grows by 1.73, where its text and the
        # windows drawn here grow by 1.85 to 2. A box left at 96 DPI keeps 1.
        for key, least in (("window", 1.95), ("title ink", 1.75), ("box", 1.65), ("box ink", 1.75)):
            for axis in (0, 1):
                with self.subTest(key=key, axis="wh"[axis]):
                    ratio = large[key][axis] / small[key][axis]
                    self.assertGreater(ratio, least, found)
                    self.assertLess(ratio, 2.25, found)
        # The title is drawn whole: its ink is narrower than the room it has.
        self.assertTrue(small["title ink inside"] and large["title ink inside"], found)


if __name__ == "__main__":
    unittest.main()
