"""Cached extraction, seen from the Linux side of the target directory: what a
start writes, what it leaves alone, how it ends on paths, data and disks that
fail, and that the next start repairs what an interrupted one left."""

import hashlib
import os
import random
import shutil
import signal
import subprocess
import threading
import time
import unittest

import attached_data
import harness

# A last-write time no run of the launcher sets: files aged to it before a run
# and still carrying it after were not written.
OLD_TIME_NS = 946684800 * 10**9

DECODE_ERROR = b"Error, couldn't decode attached data.\r\n"
FAST_FAIL = 0xC0000409

# The app folder beside the program: nested folders, an empty file, names
# outside ASCII, and a file of several 32 KiB chunks that does not end on one.
APP_FILES = {
    "readme.txt": b"read me\r\n",
    "empty.dat": b"",
    "data\\nested\\twig.txt": b"twig",
    "data\\nested\\deep\\leaf.bin": bytes(range(256)) * 3,
    "donn\u00e9es\\\u00e9t\u00e9 \U0001F600.txt": "\u00fcn\u00efc\u00f6de".encode(),
    "big.bin": random.Random(1).randbytes(3 * 65536 + 123),
}


def entry_key(relative):
    return relative.replace(os.sep, "\\")


def tree(root):
    """{entry name: (size, sha256)} of every file below root."""
    files = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            digest = hashlib.sha256()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            files[entry_key(os.path.relpath(path, root))] = (os.path.getsize(path), digest.hexdigest())
    return files


def write_times(root):
    return {entry_key(os.path.relpath(os.path.join(d, n), root)): os.stat(os.path.join(d, n)).st_mtime_ns
            for d, _, names in os.walk(root) for n in names}


def age(root):
    for directory, _, names in os.walk(root):
        for name in names:
            os.utime(os.path.join(directory, name), ns=(OLD_TIME_NS, OLD_TIME_NS))


def local(root, name):
    return os.path.join(root, *name.split("\\"))


def write_file(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def probe_bytes():
    with open(harness.PROBE, "rb") as f:
        return f.read()


def launcher_process(exe):
    """The Linux id of the Wine process that runs launcher exe, or None.

    Its child also gets the launcher's path as argument 0, so the image mapped
    into the process tells the launcher apart."""
    line = harness.wine_path(exe).encode()
    image = os.path.realpath(exe)
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                if f.read().split(b"\0")[0] != line:
                    continue
            with open("/proc/%s/maps" % name) as f:
                if image in f.read():
                    return int(name)
        except OSError:
            continue
    return None


def component_chain(length, letter):
    """A relative path of exactly length units: components of 1 to 200 letters."""
    parts = []
    left = length
    while left > 0:
        count = min(200, left)
        if left - count == 1:  # a separator with no component after it
            count -= 1
        parts.append(letter * count)
        left -= count + 1
    return "\\".join(parts)


def unmount(directory):
    # A mount left behind would keep the scratch folder from being cleared.
    if subprocess.run(["umount", directory]).returncode != 0:
        subprocess.run(["umount", "-l", directory])


class ExtractTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()

    def build(self, name, files=APP_FILES, **pack_options):
        """A launcher of an app folder (probe.exe as app.exe plus files); returns (launcher, app, target)."""
        work = harness.scratch(name)
        app = harness.make_app(work, files=files)
        launcher = os.path.join(work, "launcher.exe")
        options = pack_options.pop("options", [])
        harness.pack(launcher, app=app, options=["--quiet"] + options, **pack_options)
        return launcher, app, os.path.join(work, "target")

    def assertChildRan(self, result, target, empty_entry="empty.dat"):
        self.assertEqual((result.exit_code, result.stdout, result.stderr), (0, b"", b""))
        self.assertIsNotNone(result.report, "the program was not started")
        self.assertEqual(result.report.module, harness.wine_path(target) + "\\app.exe")
        self.assertEqual(result.report.parent_pid, result.pid)
        # An entry of size 0 never matches its stored checksum; its file must
        # be there, empty, after each start (written only when it is not).
        if empty_entry:
            self.assertEqual(os.path.getsize(local(target, empty_entry)), 0)

    def test_first_start_makes_the_tree(self):
        launcher, app, target = self.build("first")
        self.assertFalse(os.path.exists(target))
        result = harness.run(launcher)
        self.assertChildRan(result, target)
        self.assertEqual(tree(target), tree(app))
        self.assertEqual(sorted(d for d, _, _ in os.walk(target) if d != target),
                         sorted(os.path.join(target, os.path.relpath(d, app)) for d, _, _ in os.walk(app) if d != app))

    def test_second_start_writes_nothing_and_leaves_extra_files(self):
        launcher, app, target = self.build("second")
        self.assertChildRan(harness.run(launcher), target)
        extras = {"extra.txt": b"mine", "data\\extra\\keep.bin": b"\0\1", "data\\nested\\note.txt": b"n"}
        for name, content in extras.items():
            write_file(local(target, name), content)
        expected = tree(target)
        age(target)
        self.assertChildRan(harness.run(launcher), target)
        self.assertEqual(tree(target), expected)
        written = {name for name, ns in write_times(target).items() if ns != OLD_TIME_NS}
        self.assertEqual(written, set())

    def test_next_start_repairs_what_changed(self):
        def remove(target, name):
            os.remove(local(target, name))

        def replace(target, name, content):
            write_file(local(target, name), content)

        def flip_byte(target, name):
            with open(local(target, name), "r+b") as f:
                f.seek(70000)
                byte = f.read(1)
                f.seek(70000)
                f.write(bytes([byte[0] ^ 0x40]))

        cases = [
            ("file removed", lambda t: remove(t, "readme.txt"), {"readme.txt"}),
            ("directory removed", lambda t: shutil.rmtree(local(t, "data\\nested")),
             {"data\\nested\\twig.txt", "data\\nested\\deep\\leaf.bin"}),
            ("size changed", lambda t: replace(t, "big.bin", b"short"), {"big.bin"}),
            ("content changed, size kept", lambda t: flip_byte(t, "big.bin"), {"big.bin"}),
            ("emptied", lambda t: replace(t, "data\\nested\\deep\\leaf.bin", b""), {"data\\nested\\deep\\leaf.bin"}),
            ("program cut short", lambda t: replace(t, "app.exe", probe_bytes()[:4096]), {"app.exe"}),
            ("empty entry removed", lambda t: remove(t, "empty.dat"), {"empty.dat"}),
            ("empty entry filled", lambda t: replace(t, "empty.dat", b"now full"), {"empty.dat"}),
        ]
        launcher, app, target = self.build("repair")
        self.assertChildRan(harness.run(launcher), target)
        write_file(local(target, "extra.txt"), b"mine")
        expected = tree(target)
        for name, damage, rewritten in cases:
            with self.subTest(name):
                damage(target)
                age(target)
                self.assertChildRan(harness.run(launcher), target)
                self.assertEqual(tree(target), expected)
                written = {n for n, ns in write_times(target).items() if ns != OLD_TIME_NS}
                self.assertEqual(written, rewritten)

    def test_directory_in_the_place_of_a_file(self):
        launcher, app, target = self.build("blocked")
        for name in ("app.exe", "data\\nested\\twig.txt"):
            with self.subTest(name):
                shutil.rmtree(target, ignore_errors=True)
                os.makedirs(local(target, name))
                result = harness.run(launcher)
                self.assertEqual(result.exit_code, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, b"Error, failed to open '%s' for writing.\r\n"
                                 % (harness.wine_path(target) + "\\" + name).encode())
                self.assertIsNone(result.report, "the program was started")

    def test_damaged_entry_stops_before_the_next(self):
        cases = [
            ("one bit off", b"bbb", attached_data.entry_checksum(b"bbb") ^ 1),
            ("empty content", b"", 0x12345678),
            ("over several chunks", random.Random(2).randbytes(100000), 0x0BADC0DE),
        ]
        for name, content, checksum in cases:
            with self.subTest(name):
                work = harness.scratch("damaged")
                target = os.path.join(work, "target")
                block = attached_data.block_of([("app.exe", probe_bytes()), ("a.txt", b"aa"), ("b.bin", content, checksum),
                                                ("c\\d.txt", b"dd")])
                launcher = os.path.join(work, "launcher.exe")
                harness.pack(launcher, attached_data=block, options=["--quiet"])
                for start in ("first start", "second start"):
                    result = harness.run(launcher)
                    self.assertEqual((result.exit_code, result.stdout, result.stderr), (2, DECODE_ERROR, b""), start)
                    self.assertIsNone(result.report, "the program was started")
                    with open(local(target, "a.txt"), "rb") as f:
                        self.assertEqual(f.read(), b"aa")
                    self.assertFalse(os.path.exists(local(target, "c")), "an entry after the damaged one was written")

    def test_entry_path_length_limit(self):
        # Wine opens a drive's files through the prefix's dosdevices folder, so
        # the Linux form of a path is longer than the Windows one by the
        # prefix's path: 4095 real units would exceed Linux's PATH_MAX. "."
        # components, which the system drops, make up the difference.
        units_dropped = 2 * ((len(harness.WINEPREFIX) + len("/dosdevices/z:")) // 2 + 40)
        for length, accepted in ((4095, True), (4096, False)):
            with self.subTest(length=length):
                work = harness.scratch("long")
                name = ".\\" * (units_dropped // 2) + component_chain(1023 - units_dropped, "n")
                real_name = name.replace(".\\", "")
                base = harness.wine_path(work) + "\\t"
                target = base + "\\" + component_chain(length - len(base) - 2 - len(name), "d")
                self.assertEqual(len(target) + 1 + len(name), length)
                self.assertEqual(len(name), 1023)
                long_file = harness.linux_path(target + "\\" + real_name)
                self.assertLess(len(os.path.join(harness.WINEPREFIX, "dosdevices", "z:") + long_file), 4096)
                # The program in so deep a folder cannot be started under Wine:
                # a damaged entry after the long one shows how far the run got.
                block = attached_data.block_of([("app.exe", probe_bytes()), (name, b"at the limit"),
                                                ("after.txt", b"after", 7)])
                launcher = os.path.join(work, "launcher.exe")
                # The packer refuses "." components: the launcher is edited after its build.
                harness.pack_hand_made(launcher, block, spec=target, options=["--quiet"])
                result = harness.run(launcher)
                self.assertIsNone(result.report, "the program was started")
                self.assertTrue(os.path.exists(harness.linux_path(target + "\\app.exe")))
                if accepted:
                    self.assertEqual((result.exit_code, result.stdout, result.stderr), (2, DECODE_ERROR, b""))
                    with open(long_file, "rb") as f:
                        self.assertEqual(f.read(), b"at the limit")
                else:
                    self.assertEqual((result.exit_code, result.stdout, result.stderr), (FAST_FAIL, b"", b""))
                    self.assertFalse(os.path.exists(harness.linux_path(target + "\\" + real_name.split("\\")[0])))
                    self.assertFalse(os.path.exists(harness.linux_path(target + "\\after.txt")))

    def test_start_after_a_killed_one_repairs(self):
        # Killed as soon as the large file is seen part-written on disk.
        size = 200 << 20
        files = {"big.bin": random.Random(3).randbytes(size), "later.txt": b"later", "sub\\x.txt": b"x"}
        launcher, app, target = self.build("killed", files=files, options=["--level", "1"])
        big = local(target, "big.bin")
        outcome = {}
        run = threading.Thread(target=lambda: outcome.update(result=harness.run(launcher, timeout=120)))
        run.start()
        killed = False
        pid = None
        while run.is_alive() and not killed:
            pid = pid or launcher_process(launcher)
            written = os.path.getsize(big) if pid and os.path.exists(big) else 0
            if 0 < written < size:
                os.kill(pid, signal.SIGKILL)
                killed = True
            time.sleep(0.001)
        run.join()
        # The Wine server tears a killed process down on its own time; the next
        # start waits until the Linux process is gone.
        deadline = time.monotonic() + 10
        while launcher_process(launcher) is not None and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(killed, "the launcher ended before it could be stopped while writing")
        self.assertIsNone(outcome["result"].report, "the program was started")
        self.assertLess(os.path.getsize(big), size)
        self.assertFalse(os.path.exists(local(target, "later.txt")))
        self.assertChildRan(harness.run(launcher), target, empty_entry=None)
        self.assertEqual(tree(target), tree(app))

    def test_full_disk(self):
        work = harness.scratch("disk")
        disk = os.path.join(work, "disk")
        os.mkdir(disk)
        if shutil.which("mount") is None:
            self.skipTest("no mount command")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", disk],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            self.skipTest("a tmpfs cannot be mounted here: " + mounted.stdout.decode(errors="replace").strip())
        self.addCleanup(unmount, disk)
        files = {"fill.bin": random.Random(4).randbytes(12 << 20), "z.txt": b"z"}
        target = os.path.join(disk, "target")
        launcher, app, _ = self.build("disk-app", files=files, spec=harness.wine_path(target), options=["--level", "1"])
        result = harness.run(launcher)
        self.assertEqual(result.exit_code, 2)
        self.assertEqual(result.stdout, b"")
        self.assertRegex(result.stderr, rb"^Error, couldn't unpack file to target path\. \(\[Error 112\] [^\r\n]+\)\r\n$")
        self.assertIsNone(result.report, "the program was started")
        self.assertFalse(os.path.exists(local(target, "z.txt")))
        subprocess.run(["mount", "-o", "remount,size=64m", disk], check=True)
        self.assertChildRan(harness.run(launcher), target, empty_entry=None)
        self.assertEqual(tree(target), tree(app))


if __name__ == "__main__":
    unittest.main()
