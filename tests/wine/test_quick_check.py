"""--quick-check under Wine: a warm start that trusts the record of the build's
state starts the program without reading the frame; every change the record
cannot vouch for takes the full check, which repairs and records again; and
neither kills while a record is written, nor many starts at once, nor a full
or read-only disk under the records ever start the program on wrong files."""

import os
import random
import shutil
import signal
import subprocess
import threading
import time
import unittest

import build_state
import harness
import scenarios
from test_extract import APP_FILES, launcher_process, tree, unmount

# Names in and outside ASCII, nested folders, an empty file, a file of
# several 32 KiB chunks.
FILES = APP_FILES


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def stamp(path):
    """What tells a record written again from one left alone."""
    info = os.stat(path)
    return info.st_ino, info.st_mtime_ns, info.st_size


def corrupt_frame(launcher, out):
    """A copy of launcher with one byte in the middle of its frame changed: it
    cannot decode its files, but its constants (the build id) are the same."""
    with open(launcher, "rb") as f:
        image = bytearray(f.read())
    start = image.find(b"ZUQ\x28\xb5\x2f\xfd")
    image[start + 64 + (len(image) - start) // 4] ^= 0xFF
    with open(out, "wb") as f:
        f.write(image)


def many_files(count, per_folder=100):
    return {"part%03d\\item%04d.txt" % (i // per_folder, i): b"item %d\n" % i * 20 for i in range(count)}


class QuickCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        harness.keep_server()

    def app(self, name, files=FILES, options=()):
        """A scenarios.App packed with --quick-check; its probe reports the CRC-32 of the program
        and of every file, or of every 50th of a large app (the names must fit a command line)."""
        app = scenarios.App(harness.scratch(name), files, options=["--quick-check", *options])
        names = list(app.crcs)
        app.crcs = {n: app.crcs[n] for n in (names if len(names) <= 100 else names[:1] + names[1::50])}
        app.env = {"PROBE_CRC": "|".join(app.crcs)}
        app.all_files = names
        app.record = build_state.record_path(app.target)
        return app

    def start(self, app, launcher=None):
        result = harness.run(launcher or app.launcher, env=app.env)
        return result

    def assertRanOnPackedFiles(self, app, result):
        self.assertEqual((result.exit_code, result.stdout, result.stderr), (0, b"", b""))
        self.assertTrue(app.saw_packed_files(result.report), "the program saw other files than the packed ones")
        self.assertEqual(tree(app.target), tree(os.path.join(app.work, "app")))

    def assertRecordsTheDisk(self, app):
        """The record holds every packed file with the size and time it has now."""
        _, _, folders, _ = build_state.parse(read(app.record))
        listed = {}
        for path, entries in folders:
            for name, size, time_count in entries:
                listed[(path + "\\" if path else "") + name] = (size, time_count)
        on_disk = {}
        for name in app.all_files:
            info = os.stat(os.path.join(app.target, *name.split("\\")))
            on_disk[name] = (info.st_size, (info.st_mtime_ns // 100) + 116444736000000000)
        self.assertEqual(listed, on_disk)

    def test_a_warm_start_trusts_the_record_and_reads_no_frame(self):
        app = self.app("trusted")
        self.assertRanOnPackedFiles(app, self.start(app))
        self.assertRecordsTheDisk(app)
        before = stamp(app.record)
        times = {n: os.stat(os.path.join(app.target, *n.split("\\"))).st_mtime_ns for n in app.crcs}
        self.assertRanOnPackedFiles(app, self.start(app))
        self.assertEqual(stamp(app.record), before)
        self.assertEqual({n: os.stat(os.path.join(app.target, *n.split("\\"))).st_mtime_ns for n in app.crcs}, times)
        # A launcher whose frame no longer decodes still starts the files in
        # place: nothing of the frame is read. Once a file is missing it must
        # decode, and it stops.
        damaged = os.path.join(app.work, "damaged.exe")
        corrupt_frame(app.launcher, damaged)
        self.assertRanOnPackedFiles(app, self.start(app, damaged))
        os.remove(os.path.join(app.target, "readme.txt"))
        stopped = self.start(app, damaged)
        self.assertEqual((stopped.exit_code, stopped.stdout), (2, scenarios.DECODE_ERROR))
        self.assertFalse(os.path.exists(app.record), "a record stayed beside files a start could not check")

    def test_what_the_record_cannot_vouch_for_is_checked_and_repaired(self):
        def edit(app):
            path = os.path.join(app.target, "big.bin")
            with open(path, "r+b") as f:
                f.seek(1000)
                f.write(b"edited")

        def touch(app):
            os.utime(os.path.join(app.target, "data", "nested", "twig.txt"), ns=(10**18, 10**18))

        def rewrite_record(app, change):
            build_id, length, folders, main = build_state.parse(read(app.record))
            write(app.record, change(build_id, length, folders, main))

        def cut(app):
            data = read(app.record)
            write(app.record, data[:len(data) // 2])

        def million(app):
            files = [("f%07d" % i, 1, 1) for i in range(1000000)]
            rewrite_record(app, lambda b, n, folders, m: build_state.make(b, n, [("", files)]))

        cases = [
            ("a file edited", edit),
            ("a file touched", touch),
            ("a file deleted", lambda app: os.remove(os.path.join(app.target, "readme.txt"))),
            ("a folder deleted", lambda app: shutil.rmtree(os.path.join(app.target, "data", "nested"))),
            ("the record missing", lambda app: os.remove(app.record)),
            ("the record cut", cut),
            ("the record garbage", lambda app: write(app.record, os.urandom(os.path.getsize(app.record)))),
            ("another build's record", lambda app: rewrite_record(
                app, lambda b, n, folders, m: build_state.make(b ^ 1, n, folders, m))),
            ("a record of another version", lambda app: rewrite_record(
                app, lambda b, n, folders, m: build_state.make(b, n, folders, m, version=2))),
            ("a record of a million files", million),
        ]
        app = self.app("repairs")
        for name, change in cases:
            with self.subTest(name):
                app.clear_target()
                self.assertRanOnPackedFiles(app, self.start(app))
                change(app)
                before = stamp(app.record) if os.path.exists(app.record) else None
                self.assertRanOnPackedFiles(app, self.start(app))
                self.assertNotEqual(stamp(app.record), before, "the record was not written again")
                self.assertRecordsTheDisk(app)
                again = stamp(app.record)
                self.assertRanOnPackedFiles(app, self.start(app))
                self.assertEqual(stamp(app.record), again, "the start after the repair was not quick")

    def test_a_file_changed_with_its_size_and_time_kept_is_not_noticed(self):
        # What the option trades, shown so that nobody is surprised by it.
        app = self.app("trade")
        self.assertRanOnPackedFiles(app, self.start(app))
        path = os.path.join(app.target, "big.bin")
        info = os.stat(path)
        with open(path, "r+b") as f:
            f.write(b"EDITED")
        os.utime(path, ns=(info.st_atime_ns, info.st_mtime_ns))
        result = self.start(app)
        self.assertEqual(result.exit_code, 0)
        self.assertNotEqual(result.report.crcs["big.bin"], app.crcs["big.bin"])

    def test_kills_while_the_record_is_made(self):
        # Each start finds one file touched, checks the 2,000 files in place
        # and records again at its end. Its launcher is killed at each step,
        # five times each: once the old record is gone (while the files are
        # checked or the folders listed), once the temporary exists, once it
        # holds the whole record, and once it is renamed into place but the
        # program not started. A killed start never leaves a record that
        # makes the next start trust other files than the packed ones.
        app = self.app("kills", files=many_files(2000))
        self.assertRanOnPackedFiles(app, self.start(app))
        touched = os.path.join(app.target, "part000", "item0000.txt")
        times = iter(range(10**18, 2 * 10**18, 10**9))
        partial = app.record + build_state.TEMPORARY_SUFFIX
        whole = os.path.getsize(app.record)

        def gone_a_while():
            time.sleep(random.Random(len(kills)).uniform(0, 0.3))
            return True

        def renamed():
            return os.path.exists(app.record)

        steps = [("the record gone", lambda: not os.path.exists(app.record) and gone_a_while()),
                 ("the temporary made", lambda: os.path.exists(partial)),
                 ("the temporary whole", lambda: os.path.exists(partial) and os.path.getsize(partial) == whole),
                 ("the record renamed", None)]
        kills = []
        for step, trigger in steps * 5:
            with self.subTest(step=step, kill=len(kills)):
                when = next(times)  # a time of its own each start: the record never holds it
                os.utime(touched, ns=(when, when))
                state = {"gone": False}

                def after_rename():
                    state["gone"] = state["gone"] or not os.path.exists(app.record)
                    return state["gone"] and renamed()

                result, killed = self.killed_start(app, trigger or after_rename)
                kills.append((step, killed, result.report is not None))
                if result.report is not None:
                    self.assertTrue(app.saw_packed_files(result.report))
                self.assertRanOnPackedFiles(app, self.start(app))
                self.assertRecordsTheDisk(app)
                self.assertFalse(os.path.exists(partial))
        # Every kind of kill was made at least once: the starts did not all end first.
        self.assertEqual({step for step, killed, _ in kills if killed}, {step for step, _ in steps}, kills)

    def killed_start(self, app, trigger):
        """A start whose launcher is killed (SIGKILL) at the moment trigger() first holds;
        returns the start's result and whether the kill came before the start ended."""
        outcome = {}
        run = threading.Thread(target=lambda: outcome.update(result=harness.run(app.launcher, env=app.env)))
        run.start()
        pid = None
        killed = False
        while run.is_alive() and not killed:
            pid = pid or launcher_process(app.launcher)
            if pid and trigger():
                try:
                    os.kill(pid, signal.SIGKILL)
                    killed = True
                except ProcessLookupError:
                    pass
        run.join()
        # The Wine server tears a killed process down on its own time.
        deadline = time.monotonic() + 10
        while launcher_process(app.launcher) is not None and time.monotonic() < deadline:
            time.sleep(0.05)
        return outcome["result"], killed

    def test_concurrent_first_starts(self):
        app = self.app("concurrent", files=many_files(300))
        for _ in range(2):
            app.clear_target()
            if os.path.exists(app.record):
                os.remove(app.record)
            results, _ = harness.run_copies(app.launcher, 16, env=app.env)
            self.assertEqual([r.exit_code for r in results], [0] * 16)
            self.assertTrue(all(app.saw_packed_files(r.report) for r in results))
            self.assertRecordsTheDisk(app)
            before = stamp(app.record)
            self.assertRanOnPackedFiles(app, self.start(app))
            self.assertEqual(stamp(app.record), before)

    def test_a_removed_build_takes_its_record_along(self):
        # Three builds with --keep-builds 1: the third start removes the
        # first build, and its record with it; the kept builds' records stay,
        # and the current build's next start is quick.
        work = harness.scratch("keep-builds")
        app = harness.make_app(work, files={"readme.txt": b"read me"})
        parent = os.path.join(work, "cache")
        launchers = []
        for version in ("1.0.0.1", "1.0.0.2", "1.0.0.3"):
            with open(os.path.join(app, "version.txt"), "w") as f:
                f.write(version)  # another build id each
            out = os.path.join(work, version + ".exe")
            harness.pack(out, app, spec=harness.wine_path(parent) + "\\{VERSION}",
                         options=["--quiet", "--product", "Tessaline", "--app-version", version, "--keep-builds", "1",
                                  "--quick-check"])
            launchers.append(out)
            self.assertEqual(harness.run(out).exit_code, 0)
        states = os.path.join(parent, build_state.FOLDER_NAME, build_state.FOLDER_NAME)
        self.assertEqual(sorted(os.listdir(states)), ["1.0.0.2", "1.0.0.3"])
        self.assertEqual(sorted(n for n in os.listdir(parent) if n != build_state.FOLDER_NAME), ["1.0.0.2", "1.0.0.3"])
        before = stamp(os.path.join(states, "1.0.0.3"))
        self.assertEqual(harness.run(launchers[-1]).exit_code, 0)
        self.assertEqual(stamp(os.path.join(states, "1.0.0.3")), before)

    def disk_under_records(self, app, options):
        """A tmpfs mounted where the records go, or the test skipped."""
        if shutil.which("mount") is None:
            self.skipTest("no mount command")
        records = os.path.join(os.path.dirname(app.target), build_state.FOLDER_NAME)
        os.makedirs(records, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", records],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            self.skipTest("a tmpfs cannot be mounted here: " + mounted.stdout.decode(errors="replace").strip())
        self.addCleanup(unmount, records)
        return records

    def test_a_full_or_read_only_disk_under_the_records_never_fails_a_start(self):
        for name, options in (("full", "size=4k"), ("read-only", "ro")):
            with self.subTest(name):
                # 400 files: a record of more than the 4 KiB the full disk holds.
                app = self.app("disk-" + name, files=many_files(400))
                records = self.disk_under_records(app, options)
                for _ in range(2):
                    self.assertRanOnPackedFiles(app, self.start(app))
                    self.assertFalse(os.path.exists(app.record))
                    self.assertFalse(os.path.exists(app.record + ".partial"))
                # Once the disk takes it, the record is written.
                unmount(records)
                self.assertRanOnPackedFiles(app, self.start(app))
                self.assertRecordsTheDisk(app)


if __name__ == "__main__":
    unittest.main()
