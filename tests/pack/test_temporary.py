"""The temporary-name rule: a pack that fails or is interrupted after it has
started writing leaves an existing OUT.exe untouched, and no temporary file
next to it nor in TMPDIR."""
import os
import resource
import signal
import subprocess
import time
import unittest

from packtest import PACK, PROGRAM, TempDir, make_tree, run, text

OLD = b"the previous launcher, which must survive"


def started_writing(out):
    """True once the temporary output sits next to the old one."""
    return len(os.listdir(out)) == 2


class TemporaryName(unittest.TestCase):
    def prepare(self, tmp, content):
        app, out, work = (os.path.join(tmp, n) for n in ("app", "out", "work"))
        make_tree(app, {"app.exe": content, "lib/x.dll": b"x" * 1000})
        os.makedirs(out)
        os.makedirs(work)
        with open(os.path.join(out, "app.exe"), "wb") as f:
            f.write(OLD)
        env = {"TMPDIR": work}
        return app, out, work, env

    def assert_untouched(self, out, work):
        self.assertEqual(os.listdir(out), ["app.exe"], "a temporary file was left next to the output")
        with open(os.path.join(out, "app.exe"), "rb") as f:
            self.assertEqual(f.read(), OLD)
        self.assertEqual(os.listdir(work), [], "a temporary file was left in TMPDIR")

    def test_finished_pack_leaves_only_its_output(self):
        with TempDir() as tmp:
            app, out, work, env = self.prepare(tmp, PROGRAM + b" small")
            block = os.path.join(out, "attached.bin")
            result = run(app, "--main", "app.exe", "--emit-attached-data", block, "--quiet", env=env)
            self.assertEqual(result.returncode, 0, text(result.stderr))
            self.assertEqual(sorted(os.listdir(out)), ["app.exe", "attached.bin"])
            self.assertEqual(os.listdir(work), [], "the work folder was left behind")

    def test_failed_write_keeps_the_old_output(self):
        # Writes past 64 KiB fail with EFBIG, also where SIGXFSZ was left to
        # end the process at the first such write.
        for disposition in (signal.SIG_IGN, signal.SIG_DFL):
            def small_file_limit():
                signal.signal(signal.SIGXFSZ, disposition)
                resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

            with self.subTest(signal.Handlers(disposition).name), TempDir() as tmp:
                app, out, work, env = self.prepare(tmp, PROGRAM + b" small")
                result = run(app, "--main", "app.exe", "-o", os.path.join(out, "app.exe"), "--quiet", env=env,
                             preexec_fn=small_file_limit)
                self.assertEqual(result.returncode, 2, text(result.stderr))
                self.assertRegex(text(result.stderr),
                                 r"quarlo-pack: error: .*app\.exe\.quarlo-\w+: cannot write: File too large")
                self.assertEqual(text(result.stderr).count("quarlo-pack: error:"), 1)
                self.assert_untouched(out, work)

    def test_failed_depfile_keeps_the_old_output(self):
        # Many long names make the dependency file larger than the launcher,
        # so that a file size limit between the two fails the depfile alone.
        tree = {"app.exe": PROGRAM}
        tree.update({"data/%s-%04d.txt" % ("n" * 200, i): b"%d" % i for i in range(2500)})

        with TempDir() as tmp:
            app, out, work, env = self.prepare(tmp, PROGRAM)
            make_tree(app, tree)
            sizes_folder = os.path.join(tmp, "sizes")
            os.makedirs(sizes_folder)
            sized = [os.path.join(sizes_folder, n) for n in ("app.exe", "app.d")]
            done = run(app, "--main", "app.exe", "-o", sized[0], "--depfile", sized[1], "--level", "1", "-q")
            self.assertEqual(done.returncode, 0, text(done.stderr))
            launcher_size, depfile_size = (os.path.getsize(path) for path in sized)
            self.assertGreater(depfile_size, launcher_size + 65536, "the fixture's depfile is too small")
            limit = launcher_size + 32768

            def depfile_too_large():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

            os.makedirs(os.path.join(tmp, "a folder"))
            cases = (
                ("in a folder that does not exist", os.path.join(tmp, "nowhere", "app.d"), None, 1),
                ("a folder", os.path.join(tmp, "a folder"), None, 1),
                ("a write that fails", os.path.join(out, "app.d"), depfile_too_large, 2),
            )
            for label, depfile, limits, code in cases:
                with self.subTest(label):
                    result = run(app, "--main", "app.exe", "-o", os.path.join(out, "app.exe"), "--depfile", depfile,
                                 "--level", "1", "-q", env=env, preexec_fn=limits)
                    self.assertEqual(result.returncode, code, text(result.stderr))
                    self.assertEqual(text(result.stderr).count("quarlo-pack: error:"), 1, text(result.stderr))
                    self.assert_untouched(out, work)

    def test_signal_during_compression_removes_the_temporaries(self):
        # Level 22 on one thread takes seconds for this input; the signal goes
        # as soon as the temporary output exists.
        content = PROGRAM + os.urandom(2 * 1024 * 1024).hex().encode()
        for signal_number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(signal_number).name), TempDir() as tmp:
                app, out, work, env = self.prepare(tmp, content)
                process = subprocess.Popen(
                    [PACK, app, "--main", "app.exe", "-o", os.path.join(out, "app.exe"), "--level", "22",
                     "--threads", "1", "--quiet"], env={**os.environ, **env},
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    while process.poll() is None and not started_writing(out):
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
