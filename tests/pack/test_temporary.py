"""The temporary-name rule: a pack that fails or is interrupted after it has
started writing leaves an existing OUT.exe untouched, and neither a
temporary file next to it nor a work folder."""
import os
import signal
import subprocess
import time
import unittest

from packtest import PACK, PROGRAM, TempDir, make_tree, run, text

OLD = b"the previous launcher, which must survive"


def fake_runtime(folder):
    # Archives that exist but are not archives: the pack gets through the
    # compression and fails in the link, with its temporary output created.
    os.makedirs(folder)
    for name in ("libquarlo-launcher.a", "libzstd.a"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"not an archive\n")


def started_writing(out, work):
    """True once the temporary output sits next to the old one and the work
    folder holds the attached data being written."""
    try:
        folders = os.listdir(work)
        return len(os.listdir(out)) == 2 and len(folders) == 1 and os.listdir(os.path.join(work, folders[0]))
    except FileNotFoundError:
        return False


class TemporaryName(unittest.TestCase):
    def prepare(self, tmp, content):
        app, out, work = (os.path.join(tmp, n) for n in ("app", "out", "work"))
        make_tree(app, {"app.exe": content, "lib/x.dll": b"x" * 1000})
        os.makedirs(out)
        os.makedirs(work)
        with open(os.path.join(out, "app.exe"), "wb") as f:
            f.write(OLD)
        fake_runtime(os.path.join(tmp, "runtime"))
        env = {"QUARLO_RUNTIME": os.path.join(tmp, "runtime"), "TMPDIR": work}
        return app, out, work, env

    def assert_untouched(self, out, work):
        self.assertEqual(os.listdir(out), ["app.exe"], "a temporary file was left next to the output")
        with open(os.path.join(out, "app.exe"), "rb") as f:
            self.assertEqual(f.read(), OLD)
        self.assertEqual(os.listdir(work), [], "the work folder was left behind")

    def test_finished_pack_leaves_only_its_output(self):
        with TempDir() as tmp:
            app, out, work, env = self.prepare(tmp, PROGRAM + b" small")
            block = os.path.join(out, "attached.bin")
            result = run(app, "--main", "app.exe", "--emit-attached-data", block, "--quiet", env=env)
            self.assertEqual(result.returncode, 0, text(result.stderr))
            self.assertEqual(sorted(os.listdir(out)), ["app.exe", "attached.bin"])
            self.assertEqual(os.listdir(work), [], "the work folder was left behind")

    def test_failed_link_keeps_the_old_output(self):
        with TempDir() as tmp:
            app, out, work, env = self.prepare(tmp, PROGRAM + b" small")
            result = run(app, "--main", "app.exe", "-o", os.path.join(out, "app.exe"), "--quiet", env=env)
            self.assertEqual(result.returncode, 2, text(result.stderr))
            self.assertRegex(text(result.stderr), r"quarlo-pack: error: x86_64-w64-mingw32-g\+\+-posix: failed")
            self.assertEqual(text(result.stderr).count("quarlo-pack: error:"), 1)
            self.assert_untouched(out, work)

    def test_signal_during_compression_removes_the_temporaries(self):
        # Level 22 on one thread takes seconds for this input; the signal goes
        # as soon as the temporary output and the work folder exist.
        content = PROGRAM + os.urandom(2 * 1024 * 1024).hex().encode()
        for signal_number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(signal_number).name), TempDir() as tmp:
                app, out, work, env = self.prepare(tmp, content)
                process = subprocess.Popen(
                    [PACK, app, "--main", "app.exe", "-o", os.path.join(out, "app.exe"), "--level", "22",
                     "--threads", "1", "--quiet"], env={**os.environ, **env},
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    while process.poll() is None and not started_writing(out, work):
                        time.sleep(0.01)
                    self.assertIsNone(process.poll(), "the pack ended before the signal")
                    process.send_signal(signal_number)
                    process.communicate(timeout=60)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                self.assertEqual(process.returncode, -signal_number)
                self.assert_untouched(out, work)


if __name__ == "__main__":
    unittest.main()
