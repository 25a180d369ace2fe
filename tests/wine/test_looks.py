"""A real third-party program packed with no options at all: 7-Zip's 7za.exe
(a version resource and no icon) unpacks under Wine into the folder its own
company, product and file version name, and runs from there."""

import glob
import os
import shutil
import subprocess
import unittest

import harness

SEVEN_ZIP = os.path.join(os.environ.get("QUARLO_7ZIP_DIR", ""), "win", "x64", "7za.exe")


class ProgramLooks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        if not os.path.isfile(SEVEN_ZIP):
            raise RuntimeError("missing 7za.exe (QUARLO_7ZIP_DIR; scripts/fetch-test-programs.sh): %r" % SEVEN_ZIP)

    def test_default_template_takes_the_program_s_names(self):
        work = harness.scratch("looks")
        app = os.path.join(work, "app")
        os.makedirs(app)
        shutil.copyfile(SEVEN_ZIP, os.path.join(app, "7za.exe"))
        launcher = os.path.join(work, "Archiver.exe")
        done = subprocess.run([harness.PACK, app, "--main", "7za.exe", "-o", launcher], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertIn(b"\nspec           {CACHE_DIR}\\Igor Pavlov\\7-Zip\\21.7.0.0\n", done.stdout)
        local = glob.glob(os.path.join(harness.WINEPREFIX, "drive_c", "users", "*", "AppData", "Local"))
        local = [path for path in local if not path.split(os.sep)[-3] == "Public"]
        self.assertEqual(len(local), 1, local)
        target = os.path.join(local[0], "Igor Pavlov", "7-Zip", "21.7.0.0")
        shutil.rmtree(os.path.join(local[0], "Igor Pavlov"), ignore_errors=True)

        result = harness.run(launcher, arguments=["i"], report=False)
        self.assertEqual(result.exit_code, 0, result.stderr)
        self.assertIn(b"7-Zip (a) 21.07", result.stdout)
        with open(os.path.join(target, "7za.exe"), "rb") as f, open(SEVEN_ZIP, "rb") as original:
            self.assertEqual(f.read(), original.read())


if __name__ == "__main__":
    unittest.main()
