"""The default template ends in the build id: two builds of one product and
version unpack into two folders, even when they start at the same time, and
one folder packed twice at other compression settings unpacks into one."""

import os
import re
import shutil
import subprocess
import threading
import unittest
import uuid
import zlib

import harness


def pack_default(out, app, *options):
    """A launcher with the default template; returns its build id, from the summary."""
    done = subprocess.run([harness.PACK, app, "--main", "app.exe", "-o", out, "--console", *options],
                                  capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("packer failed: " + done.stderr)
    return re.search(r"^build id +([a-z2-7]{10})$", done.stdout, re.MULTILINE).group(1)


class BuildId(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()

    def setUp(self):
        # A company of its own, so that the folders in the prefix's cache are this test's.
        self.company = "BuildIdTest-" + uuid.uuid4().hex[:8]
        self.work = harness.scratch("build-id")
        self.made = None

    def tearDown(self):
        if self.made is not None:
            shutil.rmtree(self.made, ignore_errors=True)

    def remember(self, module):
        """The company's folder in the prefix's cache, removed after the test."""
        path = harness.linux_path(module)
        self.made = path[:path.index("/" + self.company + "/") + len(self.company) + 1]

    def start(self, launcher):
        result = harness.run(launcher)
        self.assertEqual(result.exit_code, 0, result.stderr)
        self.assertIsNotNone(result.report, "the program was not started")
        self.remember(result.report.module)
        return result.report.module.rsplit("\\", 1)[0], result.report

    def build(self, name, files):
        app = harness.make_app(os.path.join(self.work, name), files=files)
        launcher = os.path.join(self.work, name, "tool.exe")
        return launcher, pack_default(launcher, app, "--company", self.company)

    def test_two_builds_get_two_folders(self):
        contents = {"b1": b"first build " * 5000, "b2": b"second build " * 5000}
        builds = {name: self.build(name, {"data.txt": content}) for name, content in contents.items()}
        self.assertNotEqual(builds["b1"][1], builds["b2"][1])
        # Eight starts of each build at once: every program must run on its own build's files.
        env = {"PROBE_CRC": "data.txt", "PROBE_SLEEP_MS": "300"}
        results = {}
        threads = [threading.Thread(target=lambda n=name: results.__setitem__(n, harness.run_copies(
            builds[n][0], 8, env=env)[0])) for name in builds]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for name, (launcher, build_id) in builds.items():
            expected = zlib.crc32(contents[name])
            for copy in results[name]:
                self.assertEqual(copy.exit_code, 0, copy.stderr)
                self.assertIsNotNone(copy.report, "a copy of %s did not start its program" % name)
                self.assertEqual(copy.report.crcs["data.txt"], expected, "a copy of %s ran on other files" % name)
                self.assertTrue(copy.report.module.endswith(
                    "\\%s\\tool\\1.0.0.0-%s\\app.exe" % (self.company, build_id)), copy.report.module)
            self.remember(results[name][0].report.module)

    def test_one_folder_at_two_levels_gets_one_folder(self):
        app = harness.make_app(os.path.join(self.work, "same"), files={"data.txt": b"same files"})
        fast, slow = (os.path.join(self.work, name) for name in ("fast.exe", "slow.exe"))
        fast_id = pack_default(fast, app, "--company", self.company, "--product", "tool", "--level", "1")
        slow_id = pack_default(slow, app, "--company", self.company, "--product", "tool", "--level", "19",
                               "--window-log", "20", "--threads", "1")
        self.assertEqual(fast_id, slow_id)
        with open(fast, "rb") as f, open(slow, "rb") as g:
            self.assertNotEqual(f.read(), g.read(), "the two launchers should differ in their frames")
        fast_folder, _ = self.start(fast)
        data = os.path.join(harness.linux_path(fast_folder), "data.txt")
        written = os.stat(data).st_mtime_ns
        slow_folder, _ = self.start(slow)
        self.assertEqual(slow_folder, fast_folder)
        self.assertEqual(os.stat(data).st_mtime_ns, written, "the second build's start rewrote a file in place")


if __name__ == "__main__":
    unittest.main()
