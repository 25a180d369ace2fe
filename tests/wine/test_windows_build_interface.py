"""quarlo-pack.exe, the packer built for Windows, under Wine with a project
file, patterns, --json and --depfile: it reads the file's paths from the
file's folder (Windows paths, a name outside ASCII), leaves out the same
files as the Linux packer whatever their case, and writes the same launcher."""

import json
import os
import shutil
import subprocess
import unittest

import harness

PACK_EXE = os.path.join(harness.WIN_BUILD, "pack", "quarlo-pack.exe")
DEMO = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "demo")
DEMO_EXE = os.path.join(harness.WIN_BUILD, "examples", "QuarloDemo.exe")


class WindowsBuildInterface(unittest.TestCase):
    def test_project_file_patterns_json_and_depfile_as_on_linux(self):
        work = harness.scratch("windows-build-interface")
        project = os.path.join(work, "Projekt \u00e9t\u00e9")
        app = os.path.join(project, "app")
        shutil.copytree(os.path.join(DEMO, "app"), app)
        shutil.copyfile(DEMO_EXE, os.path.join(app, "QuarloDemo.exe"))
        with open(os.path.join(app, "QuarloDemo.PDB"), "wb") as f:
            f.write(b"symbols")
        os.makedirs(os.path.join(app, "Tests"))
        with open(os.path.join(app, "Tests", "case.txt"), "wb") as f:
            f.write(b"a test")
        spec = harness.wine_path(os.path.join(work, "target"))
        with open(os.path.join(project, "quarlo.toml"), "w", encoding="utf-8") as f:
            f.write('app-dir = "app"\nmain = "QuarloDemo.exe"\noutput = "out/demo.exe"\n'
                    'exclude = ["*.pdb", "tests/", "docs/*.TXT"]\nspec = %s\nlevel = 9\n' % json.dumps(spec))
        os.makedirs(os.path.join(project, "out"))
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(elsewhere)

        done = harness.run(PACK_EXE, arguments=("--config", harness.wine_path(os.path.join(project, "quarlo.toml")),
                                                "--json", "--depfile", "demo.d"),
                           cwd=elsewhere, report=False, timeout=240)
        self.assertEqual(done.exit_code, 0, done.stderr.decode(errors="replace"))
        windows = json.loads(done.stdout.decode("utf-8"))
        launcher = os.path.join(project, "out", "demo.exe")
        with open(launcher, "rb") as f:
            windows_bytes = f.read()

        linux_out = os.path.join(work, "linux")
        os.makedirs(linux_out)
        linux = json.loads(subprocess.run(
            [harness.PACK, "--config", os.path.join(project, "quarlo.toml"), "-o", os.path.join(linux_out, "demo.exe"),
             "--json", "--quiet"], capture_output=True, check=True).stdout)
        with open(os.path.join(linux_out, "demo.exe"), "rb") as f:
            self.assertTrue(f.read() == windows_bytes, "the two packers wrote other launchers")

        self.assertEqual(windows["entries"], linux["entries"])
        self.assertEqual(windows["left_out"]["patterns"], linux["left_out"]["patterns"])
        self.assertEqual([p["files"] for p in windows["left_out"]["patterns"]], [1, 1, 1])
        self.assertEqual(windows["settings"]["level"], {"value": 9, "from": "config file"})

        with open(os.path.join(elsewhere, "demo.d"), encoding="utf-8") as f:
            depfile = f.read()
        self.assertIn("readme.txt", depfile)
        self.assertIn("\\ \u00e9t\u00e9", depfile)  # the space of the project's folder escaped
        self.assertNotIn("QuarloDemo.PDB", depfile)


if __name__ == "__main__":
    unittest.main()
