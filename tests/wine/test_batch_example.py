"""examples/windows-build/pack.cmd, the batch file of a Windows build
script, run by Wine's cmd: it packs the demo with quarlo-pack.exe found
beside it or on PATH, verifies the launcher, which then runs, and passes on a
failure of the packer with its exit code."""

import os
import shutil
import unittest

import harness
from test_windows_packer import DEMO, DEMO_EXE, PACK_EXE

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "windows-build", "pack.cmd")


class BatchExample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        cls.work = harness.scratch("batch-example")
        cls.app = os.path.join(cls.work, "app")
        shutil.copytree(os.path.join(DEMO, "app"), cls.app)
        shutil.copyfile(DEMO_EXE, os.path.join(cls.app, "QuarloDemo.exe"))
        with open(os.path.join(cls.app, "QuarloDemo.pdb"), "wb") as f:
            f.write(b"symbols")
        # The packer beside one copy of the script; another copy alone, the packer on PATH.
        for folder in ("beside", "alone", "path"):
            os.makedirs(os.path.join(cls.work, folder))
            if folder != "path":
                shutil.copyfile(SCRIPT, os.path.join(cls.work, folder, "pack.cmd"))
        shutil.copyfile(PACK_EXE, os.path.join(cls.work, "beside", "quarlo-pack.exe"))
        shutil.copyfile(PACK_EXE, os.path.join(cls.work, "path", "quarlo-pack.exe"))

    def cmd(self, script, *arguments, env=None):
        line = 'cmd.exe /c ""%s" %s"' % (harness.wine_path(script), " ".join('"%s"' % a for a in arguments))
        return harness.run(script, line=line, env=env, report=False, timeout=300)

    def test_packs_verifies_and_the_launcher_runs(self):
        path = "%s;C:\\windows\\system32;C:\\windows" % harness.wine_path(os.path.join(self.work, "path"))
        cases = [("packer beside the script", "beside", None), ("packer on PATH", "alone", {"PATH": path})]
        for name, folder, env in cases:
            with self.subTest(name):
                out = os.path.join(self.work, folder, "Demo.exe")
                result = self.cmd(os.path.join(self.work, folder, "pack.cmd"), harness.wine_path(self.app),
                                  "QuarloDemo.exe", harness.wine_path(out), "1.2.3.4", env=env)
                self.assertEqual(result.exit_code, 0, result.stderr)
                self.assertIn(b"pack.cmd: %s is ready" % harness.wine_path(out).encode(), result.stdout)
                listed = harness.run(PACK_EXE, arguments=["--list", harness.wine_path(out)], report=False,
                                     timeout=120).stdout.decode()
                self.assertIn("version    1.2.3.4  (given when packed)", listed)
                self.assertIn("Comments   Packed by pack.cmd  (given when packed)", listed)
                self.assertNotIn("QuarloDemo.pdb", listed)
                started = harness.run(out, report=False, timeout=120)
                self.assertIn(b"QuarloDemo: started by its Quarlo launcher", started.stdout)

    def test_failures_end_with_their_exit_code(self):
        script = os.path.join(self.work, "beside", "pack.cmd")
        out = harness.wine_path(os.path.join(self.work, "x.exe"))
        # (arguments, exit code, what standard error holds)
        cases = [((), 2, b"usage: pack.cmd APP_DIR MAIN.exe OUT.exe [A.B.C.D]\r\n"),
                 ((harness.wine_path(self.app), "Missing.exe", out),
                  1, b"pack.cmd: quarlo-pack failed with exit code 1, so %s is not ready\r\n" % out.encode())]
        for arguments, code, said in cases:
            with self.subTest(arguments=arguments):
                result = self.cmd(script, *arguments)
                self.assertEqual(result.exit_code, code, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.work, "x.exe")))


if __name__ == "__main__":
    unittest.main()
