"""A virtual X display for the Wine tests that need a window (a message box,
the unpack window): the tests run without one by default."""

import os
import subprocess
import threading


class VirtualDisplay:
    """Xvfb on a free display number, for the length of a `with` block; .name is ":N"."""

    def __init__(self, width=1024, height=768):
        self.size = "%dx%dx24" % (width, height)
        self.process = None
        self.name = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        # -displayfd: Xvfb picks a free number itself and writes it once it is ready.
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size,
                                         "-nolisten", "tcp"], pass_fds=(write_end,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as ready:
            number = ready.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *exception):
        self.process.terminate()
        self.process.wait(timeout=30)

    def screenshot(self, path):
        """The whole screen as a PNG file (ImageMagick's import)."""
        subprocess.run(["import", "-display", self.name, "-window", "root", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def screen_for(test_class):
    """A started VirtualDisplay that stops when the test class is done."""
    screen = VirtualDisplay().__enter__()
    test_class.addClassCleanup(screen.__exit__, None, None, None)
    return screen


def brightness(png, x, y, width, height):
    """The mean brightness, 0 (black) to 1 (white), of a rectangle of a PNG file."""
    done = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                           "-colorspace", "gray", "-format", "%[fx:mean]", "info:"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, timeout=60)
    return float(done.stdout)


class Screenshots:
    """Screenshots taken one after the other on a thread, from start() to stop(): files shot-N.png in folder."""

    def __init__(self, screen, folder):
        self.screen, self.folder = screen, folder
        self.files = []
        self.running = False
        self.thread = None

    def start(self):
        self.running = True
        self.thread = threading.Thread(target=self._shoot)
        self.thread.start()

    def stop(self):
        self.running = False
        self.thread.join()

    def _shoot(self):
        while self.running:
            path = os.path.join(self.folder, "shot-%d.png" % len(self.files))
            self.screen.screenshot(path)
            self.files.append(path)
