"""A virtual X display for the Wine tests that need a window (a message box,
the unpack window): the tests run without one by default."""

import os
import subprocess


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
