"""--keep-builds under Wine: each start removes the older build folders of its
own application but the most recent ones, never one whose program still runs,
never a folder of another application or one it did not record."""

import os
import shutil
import threading
import time
import unittest

import harness

RECORDS = ".quarlo-builds"


class OldBuildsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()

    def setUp(self):
        self.work = harness.scratch("old-builds")
        self.app = harness.make_app(self.work)
        self.parent = os.path.join(self.work, "cache", "Vantrel", "Tessaline")
        os.makedirs(self.parent)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def launcher(self, version, product="Orvane Tessaline", folder="{VERSION}", keep=("--keep-builds", "1")):
        out = os.path.join(self.work, "%s-%s.exe" % (product.replace(" ", "_"), version))
        spec = harness.wine_path(self.parent) + "\\" + folder
        harness.pack(out, self.app, spec=spec, options=["--quiet", "--company", "Vantrel", "--product", product,
                                                         "--app-version", version, *keep])
        return out

    def start(self, launcher, **options):
        result = harness.run(launcher, **options)
        self.assertEqual(result.exit_code, 0, result.stderr)
        return result

    def folders(self):
        return sorted(name for name in os.listdir(self.parent) if name != RECORDS)

    def test_three_builds_in_a_row_keep_the_last_two(self):
        # Beside them: another product's recorded build, a folder nobody
        # recorded, and a build of this product made without the option.
        other = self.launcher("9.0.0.0", product="Orvane Ledger", folder="ledger-{VERSION}")
        self.start(other)
        os.makedirs(os.path.join(self.parent, "notes"))
        with open(os.path.join(self.parent, "notes", "keep.txt"), "w") as f:
            f.write("mine")
        self.start(self.launcher("0.9.0.0", keep=()))
        builds = [self.launcher("1.0.0.%d" % i) for i in (1, 2, 3)]
        for launcher in builds:
            self.start(launcher)
        self.assertEqual(self.folders(), ["0.9.0.0", "1.0.0.2", "1.0.0.3", "ledger-9.0.0.0", "notes"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.parent, RECORDS))),
                         ["1.0.0.2", "1.0.0.3", "ledger-9.0.0.0"])
        self.assertTrue(os.path.isfile(os.path.join(self.parent, "notes", "keep.txt")))
        # Each build folder holds exactly the packed files.
        self.assertEqual(os.listdir(os.path.join(self.parent, "1.0.0.3")), ["app.exe"])

    def test_a_build_whose_program_runs_stays(self):
        first, second, third = (self.launcher("1.0.0.%d" % i) for i in (1, 2, 3))
        ready = os.path.join(self.work, "first-running.txt")
        running = threading.Thread(target=harness.run, args=(first,),
                                   kwargs={"env": {"PROBE_SLEEP_MS": "30000", "PROBE_REPORT": harness.wine_path(ready)},
                                           "timeout": 90})
        running.start()
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(ready) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(ready), "the first build's program did not start")
            self.start(second)
            self.start(third)
            self.assertEqual(self.folders(), ["1.0.0.1", "1.0.0.2", "1.0.0.3"])
        finally:
            running.join()
        # Once it has ended, the next start removes it.
        self.start(third)
        self.assertEqual(self.folders(), ["1.0.0.2", "1.0.0.3"])


if __name__ == "__main__":
    unittest.main()
