"""Real third-party programs packed with no options at all: 7-Zip's 7za.exe
(a version resource and no icon) unpacks under Wine into the folder its own
company, product and file version name, and runs from there; and
quarlo-pack.exe reads the looks of Wine's regedit.exe and of the x86 7za.exe
as the Linux packer does, byte for byte."""

import glob
import os
import re
import shutil
import subprocess
import unittest

import harness
from test_windows_packer import PACK_EXE, run_packer

SEVEN_ZIP_DIR = os.path.join(os.environ.get("QUARLO_7ZIP_DIR", ""), "win")
SEVEN_ZIP = os.path.join(SEVEN_ZIP_DIR, "x64", "7za.exe")
REGEDIT = os.path.join(os.environ.get("QUARLO_WINE_PROGRAMS", ""), "regedit.exe")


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
        build_id = re.search(rb"^build id +([a-z2-7]{10})$", done.stdout, re.M).group(1).decode()
        self.assertIn(b"\nspec           {CACHE_DIR}\\Igor Pavlov\\7-Zip\\21.7.0.0-%s\n" % build_id.encode(), done.stdout)
        local = glob.glob(os.path.join(harness.WINEPREFIX, "drive_c", "users", "*", "AppData", "Local"))
        local = [path for path in local if not path.split(os.sep)[-3] == "Public"]
        self.assertEqual(len(local), 1, local)
        target = os.path.join(local[0], "Igor Pavlov", "7-Zip", "21.7.0.0-" + build_id)
        shutil.rmtree(os.path.join(local[0], "Igor Pavlov"), ignore_errors=True)

        result = harness.run(launcher, arguments=["i"], report=False)
        self.assertEqual(result.exit_code, 0, result.stderr)
        self.assertIn(b"7-Zip (a) 21.07", result.stdout)
        with open(os.path.join(target, "7za.exe"), "rb") as f, open(SEVEN_ZIP, "rb") as original:
            self.assertEqual(f.read(), original.read())

    def test_the_windows_packer_reads_the_same_looks(self):
        for program in (REGEDIT, os.path.join(SEVEN_ZIP_DIR, "ia32", "7za.exe")):
            with self.subTest(os.path.basename(os.path.dirname(program))):
                self.assertTrue(os.path.isfile(program), program)
                work = harness.scratch("looks-windows")
                app = os.path.join(work, "app")
                os.makedirs(app)
                name = os.path.basename(program)
                shutil.copyfile(program, os.path.join(app, name))
                outs = [os.path.join(work, folder, "Tool.exe") for folder in ("linux", "windows")]
                for out in outs:
                    os.makedirs(os.path.dirname(out))
                subprocess.run([harness.PACK, app, "--main", name, "-o", outs[0], "-q"], check=True)
                done = run_packer(harness.wine_path(app), "--main", name, "-o", harness.wine_path(outs[1]), "-q")
                self.assertEqual(done.exit_code, 0, done.stderr)
                with open(outs[0], "rb") as linux, open(outs[1], "rb") as windows:
                    self.assertTrue(linux.read() == windows.read(), "the two packers' launchers differ")


if __name__ == "__main__":
    unittest.main()
