"""What the packer prints is what happened: a lost standard output (a full
disk) ends the run with exit code 2 and a message on standard error, and a
closed pipe ends it silently with the status of SIGPIPE, as a command-line
tool ends, even where the parent left SIGPIPE ignored; a pack ended so leaves
no temporary file behind."""
import os
import signal
import subprocess
import unittest

from packtest import PACK, PROGRAM, TempDir, make_tree, run, text

FULL = "quarlo-pack: error: cannot write to standard output: No space left on device\n"


def with_closed_pipe(arguments, ignore_sigpipe=False):
    """Runs the packer with standard output a pipe whose reading end is closed."""
    reader, writer = os.pipe()
    os.close(reader)
    try:
        preexec = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignore_sigpipe else None
        return subprocess.run([PACK, *arguments], stdout=writer, stderr=subprocess.PIPE, preexec_fn=preexec,
                              restore_signals=not ignore_sigpipe)
    finally:
        os.close(writer)


class Output(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = TempDir()
        cls.tmp = cls.folder.__enter__()
        cls.app = os.path.join(cls.tmp, "app")
        # Enough entries that --list says more than a pipe holds.
        tree = {"app.exe": PROGRAM + bytes(300000)}
        tree.update({"data/file-%04d.txt" % i: b"%d" % i for i in range(3000)})
        make_tree(cls.app, tree)
        cls.launcher = os.path.join(cls.tmp, "app.exe")
        done = run(cls.app, "--main", "app.exe", "-o", cls.launcher, "--quiet", "--level", "1")
        assert done.returncode == 0, text(done.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.folder.__exit__(None)

    def out_folder(self):
        folder = os.path.join(self.tmp, "out-%d" % len(os.listdir(self.tmp)))
        os.mkdir(folder)
        return folder

    def commands(self):
        out = self.out_folder()
        return {
            "--list": ["--list", self.launcher],
            "--verify": ["--verify", self.launcher],
            "--extract": ["--extract", self.launcher, os.path.join(out, "extracted")],
            "--help": ["--help"],
            "--version": ["--version"],
            "--notices": ["--notices"],
            "pack with progress and summary": [self.app, "--main", "app.exe", "-o", os.path.join(out, "new.exe")],
        }, out

    def test_full_disk_is_a_failure(self):
        commands, _ = self.commands()
        for label, arguments in commands.items():
            with self.subTest(label), open("/dev/full", "wb") as full:
                done = subprocess.run([PACK, *arguments], stdout=full, stderr=subprocess.PIPE)
                self.assertEqual(done.returncode, 2, text(done.stderr))
                self.assertEqual(text(done.stderr), FULL)

    def test_full_standard_error_is_a_failure(self):
        # A warning that cannot be written ends the pack before anything is
        # written; an error that cannot be written still fails.
        out = self.out_folder()
        warned = [self.app, "--main", "app.exe", "-o", os.path.join(out, "warned.exe"), "--spec", "C:\\app", "-q"]
        refused = [self.app, "--main", "none.exe", "-o", os.path.join(out, "refused.exe")]
        for label, arguments in (("a warning", warned), ("an error", refused)):
            with self.subTest(label), open("/dev/full", "wb") as full:
                done = subprocess.run([PACK, *arguments], stdout=subprocess.PIPE, stderr=full)
                self.assertNotEqual(done.returncode, 0)
        self.assertEqual(os.listdir(out), [])

    def test_closed_pipe_ends_as_sigpipe_does(self):
        for ignored in (False, True):
            commands, out = self.commands()
            for label, arguments in commands.items():
                with self.subTest(label, sigpipe_ignored=ignored):
                    done = with_closed_pipe(arguments, ignored)
                    self.assertEqual(done.returncode, -signal.SIGPIPE, text(done.stderr))
                    self.assertEqual(text(done.stderr), "")
            left = [name for name in os.listdir(out) if name != "extracted"]
            self.assertEqual(left, [], "the interrupted pack left files behind")

    def test_list_into_head(self):
        done = subprocess.run(["bash", "-c", 'set -o pipefail; "$0" --list "$1" | head -1', PACK, self.launcher],
                              capture_output=True)
        self.assertEqual(done.returncode, 128 + signal.SIGPIPE, text(done.stderr))
        self.assertEqual(text(done.stdout), "launcher   %s\n" % self.launcher)
        self.assertEqual(text(done.stderr), "")


if __name__ == "__main__":
    unittest.main()
