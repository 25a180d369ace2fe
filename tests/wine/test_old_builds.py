"""--keep-builds under Wine: each start removes the older build folders of its
own application but the most recent ones, while its program runs; never one
whose program still runs, however its folder is spelled; never a folder of
another application, one it did not record or whose record proves nothing;
never anything through a link. Wine opens what a Unix link names even when
asked for the link itself, so every case here puts a canary where a link
points."""

import contextlib
import os
import shutil
import threading
import time
import unittest
import uuid

import harness

RECORDS = ".quarlo-builds"
CANARY = b"the user's own"


class OldBuildsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()

    def setUp(self):
        self.work = harness.scratch("old-builds")
        self.app = harness.make_app(self.work)
        self.parent = os.path.join(self.work, "cache", "Vantrel", "Tessaline")
        os.makedirs(self.parent)
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def launcher(self, version, product="Orvane Tessaline", folder="{VERSION}", keep=("--keep-builds", "1"),
                 parent=None, app=None):
        """A launcher whose template names the parent as `parent` (a Windows path; by default the Z: path)."""
        out = os.path.join(self.work, "%s-%s%s.exe" % (product.replace(" ", "_"), version, "-kept" if keep else ""))
        spec = (parent or harness.wine_path(self.parent)) + "\\" + folder
        harness.pack(out, app or self.app, spec=spec,
                     options=["--quiet", "--company", "Vantrel", "--product", product, "--app-version", version, *keep])
        return out

    def start(self, launcher, code=0, **options):
        result = harness.run(launcher, **options)
        self.assertEqual(result.exit_code, code, result.stderr)
        return result

    @contextlib.contextmanager
    def running(self, launcher, code=0):
        """Starts the launcher, whose program runs until the block ends; the launcher must end with `code`."""
        ready = os.path.join(self.work, "ready-%s.txt" % uuid.uuid4().hex)
        release = os.path.join(self.work, "release-%s.txt" % uuid.uuid4().hex)
        done = {}
        env = {"PROBE_REPORT": harness.wine_path(ready), "PROBE_WAIT_FILE": harness.wine_path(release),
               "PROBE_EXIT": str(code)}
        thread = threading.Thread(target=lambda: done.update(result=harness.run(launcher, env=env, timeout=180)))
        thread.start()
        try:
            self.assertTrue(harness.wait_for_path(ready, thread.is_alive), "the program did not start")
            yield
        finally:
            with open(release, "w"):
                pass
            thread.join()
        self.assertEqual(done["result"].exit_code, code, done["result"].stderr)

    def start_until(self, launcher, done, code=0):
        """Starts the launcher, whose program runs until done() holds (at most
        120 s), so that the removal its launcher does meanwhile can finish."""
        with self.running(launcher, code):
            deadline = time.monotonic() + 120
            while not done() and time.monotonic() < deadline:
                time.sleep(0.05)

    def folders(self, parent=None):
        return sorted(name for name in os.listdir(parent or self.parent) if name != RECORDS)

    def records(self, parent=None):
        return sorted(os.listdir(os.path.join(parent or self.parent, RECORDS)))

    def read_record(self, name):
        with open(os.path.join(self.parent, RECORDS, name), "rb") as f:
            return f.read().decode("utf-16-le")

    def write_record(self, name, text):
        with open(os.path.join(self.parent, RECORDS, name), "wb") as f:
            f.write(text.encode("utf-16-le"))

    def canary(self):
        """A folder of the user's outside the builds: a file and a folder with a file."""
        outside = os.path.join(self.work, "outside")
        os.makedirs(os.path.join(outside, "folder"))
        for name in ("canary.txt", os.path.join("folder", "canary.txt")):
            with open(os.path.join(outside, name), "wb") as f:
                f.write(CANARY)
        return outside

    def assert_canary_intact(self, outside):
        for name in ("canary.txt", os.path.join("folder", "canary.txt")):
            with open(os.path.join(outside, name), "rb") as f:
                self.assertEqual(f.read(), CANARY, name)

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
        for launcher in builds[:2]:
            self.start(launcher)
        expected = ["0.9.0.0", "1.0.0.2", "1.0.0.3", "ledger-9.0.0.0", "notes"]
        self.start_until(builds[2], lambda: self.folders() == expected)
        self.assertEqual(self.folders(), expected)
        self.assertEqual(self.records(), ["1.0.0.2", "1.0.0.3", "ledger-9.0.0.0"])
        self.assertTrue(os.path.isfile(os.path.join(self.parent, "notes", "keep.txt")))
        # Each build folder holds exactly the packed files.
        self.assertEqual(os.listdir(os.path.join(self.parent, "1.0.0.3")), ["app.exe"])

    def test_a_build_whose_program_runs_stays(self):
        # Its program started by the launcher that recorded the build, or by
        # a launcher of the same build packed without the option.
        for options in (("--keep-builds", "1"), ()):
            with self.subTest(options):
                self.setUp()
                builds = [self.launcher("1.0.0.%d" % i) for i in (1, 2, 3, 4)]
                self.start(builds[0])
                # Oldest first: once the second build is gone, the first has been looked at.
                with self.running(self.launcher("1.0.0.1", keep=options)):
                    self.start(builds[1])
                    self.start(builds[2])
                    self.start_until(builds[3], lambda: "1.0.0.2" not in self.folders())
                    self.assertEqual(self.folders(), ["1.0.0.1", "1.0.0.3", "1.0.0.4"])
                # Once it has ended, the next start removes it.
                self.start_until(builds[3], lambda: self.folders() == ["1.0.0.3", "1.0.0.4"])
                self.assertEqual(self.folders(), ["1.0.0.3", "1.0.0.4"])

    def test_in_use_whatever_the_parent_is_called(self):
        # The parent under the prefix's C: drive, named through C:, in other
        # case and through Z: (the Unix root): one folder. Each start also
        # removes a newer build than the one in use, after looking at it.
        name = "quarlo-old-builds-" + uuid.uuid4().hex[:8]
        self.addCleanup(shutil.rmtree, harness.linux_path("C:\\" + name), ignore_errors=True)
        on_c = "C:\\%s\\Vantrel\\Tessaline" % name
        parent = harness.linux_path(on_c)
        os.makedirs(parent)
        other_case = on_c.lower().replace("tessaline", "TESSALINE")
        on_z = harness.wine_path(parent)
        builds = [self.launcher("1.0.0.%d" % i, parent=spelling)
                  for i, spelling in ((1, on_c), (2, on_c), (3, on_c), (4, other_case), (5, on_z), (6, on_z))]
        with self.running(builds[0]):
            self.start(builds[1])
            self.start(builds[2])
            self.start_until(builds[3], lambda: "1.0.0.2" not in self.folders(parent))
            self.assertEqual(self.folders(parent), ["1.0.0.1", "1.0.0.3", "1.0.0.4"])
            self.start_until(builds[4], lambda: "1.0.0.3" not in self.folders(parent))
            self.assertEqual(self.folders(parent), ["1.0.0.1", "1.0.0.4", "1.0.0.5"])
        self.start_until(builds[5], lambda: self.folders(parent) == ["1.0.0.5", "1.0.0.6"])
        self.assertEqual(self.folders(parent), ["1.0.0.5", "1.0.0.6"])

    def test_never_removes_through_a_link(self):
        # (name, what to put into the old build 1.0.0.1 given the canary folder,
        #  its path inside the build that must stay)
        def file_link(build, outside):
            os.symlink(os.path.join(outside, "canary.txt"), os.path.join(build, "data", "link.txt"))
            return os.path.join("data", "link.txt")

        def folder_link(build, outside):
            os.symlink(os.path.join(outside, "folder"), os.path.join(build, "data", "plugins"))
            return os.path.join("data", "plugins")

        def hard_link(build, outside):
            os.link(os.path.join(outside, "canary.txt"), os.path.join(build, "data", "second-name.txt"))
            return os.path.join("data", "second-name.txt")

        for name, make in (("a file link", file_link), ("a folder link", folder_link), ("a hard link", hard_link)):
            with self.subTest(name):
                self.setUp()
                outside = self.canary()
                first, second, third = (self.launcher("1.0.0.%d" % i) for i in (1, 2, 3))
                self.start(first)
                build = os.path.join(self.parent, "1.0.0.1")
                os.makedirs(os.path.join(build, "data"))
                with open(os.path.join(build, "data", "ours.txt"), "wb") as f:
                    f.write(b"unpacked")
                kept = make(build, outside)
                self.start(second)

                def retired_folder():
                    left = [n for n in self.folders() if n.startswith("1.0.0.1.quarlo-old-")]
                    return os.path.join(self.parent, left[0]) if len(left) == 1 else None

                def ours_gone():
                    folder = retired_folder()
                    return folder is not None and not os.path.exists(os.path.join(folder, "app.exe")) and \
                        not os.path.exists(os.path.join(folder, "data", "ours.txt"))
                self.start_until(third, ours_gone)
                self.assert_canary_intact(outside)
                retired = retired_folder()
                self.assertIsNotNone(retired, self.folders())
                # What was ours went; the link stays, with the folders above it.
                self.assertEqual(self.folders(), [os.path.basename(retired), "1.0.0.2", "1.0.0.3"])
                self.assertTrue(os.path.lexists(os.path.join(retired, kept)))
                self.assertFalse(os.path.exists(os.path.join(retired, "app.exe")))
                self.assertFalse(os.path.exists(os.path.join(retired, "data", "ours.txt")))
                # A later start tries again, and still touches nothing outside.
                self.start(third)
                self.assert_canary_intact(outside)
                self.assertTrue(os.path.lexists(os.path.join(retired, kept)))

    def test_a_build_folder_that_became_a_link_stays(self):
        outside = self.canary()
        first, second, third = (self.launcher("1.0.0.%d" % i) for i in (1, 2, 3))
        self.start(first)
        build = os.path.join(self.parent, "1.0.0.1")
        shutil.rmtree(build)
        os.symlink(outside, build)
        self.start(second)
        self.start_until(third, lambda: self.records() == ["1.0.0.2", "1.0.0.3"])
        self.assert_canary_intact(outside)
        self.assertTrue(os.path.islink(build))
        self.assertEqual(self.records(), ["1.0.0.2", "1.0.0.3"])  # its record proved nothing: dropped

    def test_a_link_on_the_way_to_the_parent(self):
        # The template names the parent through a link; the builds are where it leads.
        outside = self.canary()
        real = os.path.join(self.work, "real")
        os.makedirs(os.path.join(real, "Tessaline", "notes"))
        with open(os.path.join(real, "Tessaline", "notes", "keep.txt"), "wb") as f:
            f.write(CANARY)
        os.symlink(real, os.path.join(self.work, "via"))
        via = harness.wine_path(os.path.join(self.work, "via", "Tessaline"))
        builds = [self.launcher("1.0.0.%d" % i, parent=via) for i in (1, 2, 3)]
        parent = os.path.join(real, "Tessaline")
        for launcher in builds[:2]:
            self.start(launcher)
        self.start_until(builds[2], lambda: "1.0.0.1" not in self.folders(parent))
        self.assertEqual(self.folders(parent), ["1.0.0.2", "1.0.0.3", "notes"])
        self.assertEqual(self.records(parent), ["1.0.0.2", "1.0.0.3"])
        with open(os.path.join(parent, "notes", "keep.txt"), "rb") as f:
            self.assertEqual(f.read(), CANARY)
        self.assert_canary_intact(outside)

    def test_records_that_prove_nothing(self):
        first, second, third = (self.launcher("1.0.0.%d" % i) for i in (1, 2, 3))
        self.start(first)
        recorded = self.read_record("1.0.0.1")
        identity = recorded[recorded.index("volume="):]
        for folder in ("notes", "0.9.0.0", "0.8.0.0.quarlo-old-AAAAAAAAAAA"):
            os.makedirs(os.path.join(self.parent, folder))
            with open(os.path.join(self.parent, folder, "mine.txt"), "wb") as f:
                f.write(CANARY)
        with open(os.path.join(self.parent, "notes.txt"), "wb") as f:
            f.write(CANARY)
        head = "Quarlo build\ncompany=Vantrel\nproduct=Orvane Tessaline\nbuild=%s\nunpacked=1\n"
        # A user's folder and file with the identity of a real build, and a
        # record as launchers before identities wrote them.
        self.write_record("notes", head % "notes" + identity)
        self.write_record("notes.txt", head % "notes.txt" + identity)
        self.write_record("0.9.0.0", head % "0.9.0.0")
        # The build's folder moved away and a folder of the user's put in its
        # place. (One removed and made anew could get its inode, which is its
        # file ID under Wine; NTFS gives it another.)
        mine = os.path.join(self.work, "mine")
        os.makedirs(mine)
        with open(os.path.join(mine, "mine.txt"), "wb") as f:
            f.write(CANARY)
        os.rename(os.path.join(self.parent, "1.0.0.1"), os.path.join(self.work, "moved-away"))
        os.rename(mine, os.path.join(self.parent, "1.0.0.1"))
        self.start_until(second, lambda: self.records() == ["1.0.0.1", "1.0.0.2"])
        self.start_until(third, lambda: self.records() == ["1.0.0.2", "1.0.0.3"])
        self.assertEqual(self.folders(), ["0.8.0.0.quarlo-old-AAAAAAAAAAA", "0.9.0.0", "1.0.0.1", "1.0.0.2", "1.0.0.3",
                                          "notes", "notes.txt"])
        for name in ("notes", "0.9.0.0", "0.8.0.0.quarlo-old-AAAAAAAAAAA", "1.0.0.1"):
            with open(os.path.join(self.parent, name, "mine.txt"), "rb") as f:
                self.assertEqual(f.read(), CANARY, name)
        self.assertEqual(self.records(), ["1.0.0.2", "1.0.0.3"])

    def test_a_retired_folder_with_its_record_goes(self):
        # What a start cut short after its rename leaves: the folder and its
        # record under the retired name.
        first, second, third = (self.launcher("1.0.0.%d" % i) for i in (1, 2, 3))
        self.start(first)
        self.start(second)
        retired = "1.0.0.1.quarlo-old-AAAAAAAAAAA"
        os.rename(os.path.join(self.parent, "1.0.0.1"), os.path.join(self.parent, retired))
        self.write_record(retired, self.read_record("1.0.0.1").replace("build=1.0.0.1\n", "build=%s\n" % retired))
        os.remove(os.path.join(self.parent, RECORDS, "1.0.0.1"))
        self.start_until(third, lambda: self.folders() == ["1.0.0.2", "1.0.0.3"])
        self.assertEqual(self.folders(), ["1.0.0.2", "1.0.0.3"])
        self.assertEqual(self.records(), ["1.0.0.2", "1.0.0.3"])

    def make_large_app(self, files):
        app = harness.make_app(os.path.join(self.work, "large"))
        for i in range(files):
            folder = os.path.join(app, "data", "%02d" % (i % 40))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "file-%d.bin" % i), "wb") as f:
                f.write(b"%d" % i)
        return app

    def test_old_builds_go_while_the_program_runs(self):
        app = self.make_large_app(1500)
        first, second, third = (self.launcher("1.0.0.%d" % i, app=app) for i in (1, 2, 3))
        self.start(first)
        self.start(second)
        # The program started first; its launcher removes the old build meanwhile.
        self.start_until(third, lambda: self.folders() == ["1.0.0.2", "1.0.0.3"], code=7)
        self.assertEqual(self.folders(), ["1.0.0.2", "1.0.0.3"])
        self.assertEqual(self.records(), ["1.0.0.2", "1.0.0.3"])

    def test_a_removal_cut_short_by_the_programs_end_is_finished_later(self):
        app = self.make_large_app(1500)
        launchers = [self.launcher("1.0.0.%d" % i, app=app) for i in (1, 2, 3)]
        for launcher in launchers[:2]:
            self.start(launcher)
        # A program that ends at once: its exit code is the launcher's,
        # however far the removal got.
        self.start(launchers[2], code=9, env={"PROBE_EXIT": "9"})
        self.start_until(launchers[2], lambda: self.folders() == ["1.0.0.2", "1.0.0.3"])
        self.assertEqual(self.folders(), ["1.0.0.2", "1.0.0.3"])
        self.assertEqual(self.records(), ["1.0.0.2", "1.0.0.3"])


if __name__ == "__main__":
    unittest.main()
