"""quarlo-pack.exe, the packer built for Windows, run under Wine through the
driver: it packs the demo into a launcher that runs, its launchers are byte
for byte those of the Linux packer, --list, --verify and --extract work on
Windows paths with names outside ASCII and past 259 characters (every file
call gets them in the "\\?\" form), it prints the Linux packer's notices,
a lost standard output ends it with a non-zero exit code, and it imports only
system DLLs."""

import os
import random
import re
import shutil
import subprocess
import threading
import time
import unittest

import attached_data
import harness
from test_child import short_path
from test_extract import tree

PACK_EXE = os.path.join(harness.WIN_BUILD, "pack", "quarlo-pack.exe")
DEMO = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "demo")
DEMO_EXE = os.path.join(harness.WIN_BUILD, "examples", "QuarloDemo.exe")

# Beside the demo's own files: a folder and files named outside ASCII, one
# outside the BMP (a surrogate pair in UTF-16), so every path the packer opens
# goes through the wide-character calls.
EXTRA_FILES = {
    "donn\u00e9es/\u00df\u65e5\u672c/\u00dcn\u00efcode \u0444\u0430\u0439\u043b.txt": "h\u00e9llo".encode(),
    "donn\u00e9es/\U0001F600 smile.bin": bytes(range(256)) * 40,
}

PACK_OPTIONS = ["--main", "QuarloDemo.exe", "--company", "Quarlo Examples", "--product", "Quarlo Demo",
                "--app-version", "1.2.3.4", "--copyright", "Copyright (C) the Quarlo developers", "-q"]

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "shell32.dll", "ntdll.dll"}


def run_packer(*arguments, cwd=None):
    """quarlo-pack.exe with these arguments (Windows paths); a harness Result."""
    return harness.run(PACK_EXE, arguments=arguments, cwd=cwd, report=False, timeout=240)


class WindowsPacker(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        if not os.path.exists(PACK_EXE):
            raise RuntimeError("missing quarlo-pack.exe: %r" % PACK_EXE)
        cls.work = harness.scratch("windows-packer")
        # The folder's own name is outside ASCII too.
        cls.app = os.path.join(cls.work, "Programme \u00e9t\u00e9")
        shutil.copytree(os.path.join(DEMO, "app"), cls.app)
        shutil.copyfile(DEMO_EXE, os.path.join(cls.app, "QuarloDemo.exe"))
        for name, content in EXTRA_FILES.items():
            path = os.path.join(cls.app, *name.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        cls.spec = harness.wine_path(os.path.join(cls.work, "target"))
        cls.icon = os.path.join(DEMO, "demo.ico")

    def pack_windows(self, folder, threads):
        """A launcher named demo.exe in folder, from quarlo-pack.exe; its path."""
        os.makedirs(folder, exist_ok=True)
        out = os.path.join(folder, "demo.exe")
        done = run_packer(harness.wine_path(self.app), "-o", harness.wine_path(out), "--spec", self.spec,
                          "--icon", harness.wine_path(self.icon), "--threads", str(threads), *PACK_OPTIONS)
        self.assertEqual(done.exit_code, 0, done.stderr.decode(errors="replace"))
        return out

    def pack_linux(self, folder, threads):
        os.makedirs(folder, exist_ok=True)
        out = os.path.join(folder, "demo.exe")
        subprocess.run([harness.PACK, self.app, "-o", out, "--spec", self.spec, "--icon", self.icon,
                        "--threads", str(threads)] + PACK_OPTIONS, check=True)
        return out

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_output_is_byte_identical_to_the_linux_packers(self):
        linux = self.read(self.pack_linux(os.path.join(self.work, "linux"), 2))
        for threads in (1, 3):
            with self.subTest(threads=threads):
                windows = self.read(self.pack_windows(os.path.join(self.work, "windows-%d" % threads), threads))
                self.assertEqual(len(windows), len(linux))
                self.assertTrue(windows == linux, "quarlo-pack.exe --threads %d wrote other bytes" % threads)

    def test_packed_demo_runs_and_list_verify_extract_work(self):
        launcher = self.pack_windows(os.path.join(self.work, "inspected"), 2)
        started = harness.run(launcher, report=False)
        self.assertEqual(started.exit_code, 0)
        self.assertIn(b"QuarloDemo: started by its Quarlo launcher", started.stdout)

        listed = run_packer("--list", harness.wine_path(launcher))
        self.assertEqual(listed.exit_code, 0, listed.stderr)
        text = listed.stdout.decode("utf-8")
        linux_text = subprocess.run([harness.PACK, "--list", launcher], stdout=subprocess.PIPE,
                                    check=True).stdout.decode("utf-8")
        # The same report, in the line ends of each system, but for the path it was given.
        self.assertEqual(text.replace("\r\n", "\n").splitlines()[1:], linux_text.splitlines()[1:])
        self.assertIn("donn\u00e9es\\\U0001F600 smile.bin", text)
        self.assertIn("version    1.2.3.4", text)

        verified = run_packer("--verify", harness.wine_path(launcher))
        self.assertEqual(verified.exit_code, 0, verified.stderr)
        self.assertIn(b": ok: 8 files", verified.stdout)
        # Written again in the user's temporary folder, the launcher is itself.
        self.assertRegex(verified.stdout, rb"; the console launcher of quarlo-pack [\d.]+, byte for byte\r\n$")

        # Relative Windows paths, from the launcher's folder.
        folder = os.path.dirname(launcher)
        extracted = run_packer("--extract", "demo.exe", "out\\\u00e9t\u00e9", cwd=folder)
        self.assertEqual(extracted.exit_code, 0, extracted.stderr)
        self.assertEqual(tree(os.path.join(folder, "out", "\u00e9t\u00e9")), tree(self.app))

    def test_refusals_name_the_fault_and_write_nothing(self):
        launcher = self.pack_windows(os.path.join(self.work, "refused"), 1)
        damaged = os.path.join(self.work, "refused", "damaged.exe")
        image = bytearray(self.read(launcher))
        at = image.find(attached_data.SIGNATURE + attached_data.FRAME_MAGIC)
        image[at + 40] ^= 0xFF
        with open(damaged, "wb") as f:
            f.write(image)
        missing = harness.wine_path(os.path.join(self.work, "no such folder \u00e9"))
        out = os.path.join(self.work, "refused", "never.exe")
        verified = run_packer("--verify", harness.wine_path(damaged))
        self.assertEqual(verified.exit_code, 2)
        self.assertIn(b": the attached data is damaged: ", verified.stdout)
        self.assertIn(b": not ok: 1 problem", verified.stdout)
        cases = [
            # (arguments, text the error line holds)
            ((missing, "-o", harness.wine_path(out), *PACK_OPTIONS), b"No such file or directory"),
            ((harness.wine_path(self.app), "-o", harness.wine_path(out), "--main", "absent.exe", "-q"),
             b"absent.exe"),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments[0]):
                done = run_packer(*arguments)
                self.assertEqual(done.exit_code, 1)
                self.assertIn(b"quarlo-pack: error: ", done.stderr)
                self.assertIn(expected, done.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(self.work, "refused"))), ["damaged.exe", "demo.exe"])

    def test_spellings_of_one_output_are_refused(self):
        # Windows names one file by any case of its name, by its 8.3 alias,
        # and without the dots that end it; outputs that would be one file
        # are refused before anything is written.
        work = os.path.join(self.work, "spellings")
        folder = os.path.join(work, "a long folder name")
        os.makedirs(folder)
        existing = os.path.join(folder, "existing launcher.exe")
        with open(existing, "wb") as f:
            f.write(b"an older launcher")
        short_folder, short_existing = short_path(harness.wine_path(folder)), short_path(harness.wine_path(existing))
        self.assertNotIn("long folder", short_folder)
        self.assertNotIn("existing launcher", short_existing)
        w = lambda *names: harness.wine_path(os.path.join(work, *names))
        cases = [
            # (the outputs, as options and paths)
            ("-o", w("out.exe"), "--depfile", w("OUT.EXE")),
            ("-o", w("l.exe"), "--emit-attached-data", w("L.EXE")),
            ("-o", w("x.exe"), "--depfile", w("x.exe.")),
            ("-o", "rel.exe", "--depfile", w("REL.exe")),
            ("-o", w("a long folder name", "new.exe"), "--depfile", short_folder + "\\NEW.EXE"),
            ("-o", harness.wine_path(existing), "--emit-attached-data", short_existing),
            ("--config", w("a long folder name", "quarlo.toml"), "-o", short_folder + "\\QUARLO.TOML"),
        ]
        with open(os.path.join(folder, "quarlo.toml"), "w") as f:
            f.write("")
        for outputs in cases:
            with self.subTest(outputs=outputs):
                done = run_packer(harness.wine_path(self.app), "--main", "QuarloDemo.exe", *outputs, "-q", cwd=work)
                self.assertEqual(done.exit_code, 1, done.stderr)
                said = done.stderr.decode("utf-8", "replace")
                self.assertRegex(said, r"^quarlo-pack: error: .*: the same file as .*; give each output a path of its "
                                       r"own\r?\n$")
                self.assertEqual(sorted(os.listdir(work)), ["a long folder name"])
                self.assertEqual(sorted(os.listdir(folder)), ["existing launcher.exe", "quarlo.toml"])
        # Names that differ beyond case are two files.
        done = run_packer(harness.wine_path(self.app), "--main", "QuarloDemo.exe", "-o", w("one.exe"), "--depfile",
                          w("one.exe.d"), "-q", cwd=work)
        self.assertEqual(done.exit_code, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(work)), ["a long folder name", "one.exe", "one.exe.d"])
        # The dependency file names every path with "/", which make and Ninja take on Windows too.
        with open(os.path.join(work, "one.exe.d"), encoding="utf-8") as f:
            target, *inputs = [line.strip().removesuffix(" \\") for line in f.read().splitlines()]
        slashed = lambda path: harness.wine_path(path).replace("\\", "/")
        self.assertEqual(target, slashed(os.path.join(work, "one.exe")).replace(" ", "\\ ") + ":")
        read = [slashed(os.path.join(folder, name)) for folder, folders, files in os.walk(self.app)
                for name in folders + files]
        self.assertEqual(sorted(path.replace("\\ ", " ") for path in inputs), sorted(read + [slashed(self.app)]))

    def test_ctrl_c_while_compressing_removes_the_temporary_file(self):
        work = os.path.join(self.work, "interrupted")
        app, out = os.path.join(work, "app"), os.path.join(work, "out")
        os.makedirs(app)
        os.makedirs(out)
        shutil.copyfile(DEMO_EXE, os.path.join(app, "QuarloDemo.exe"))
        # Incompressible data at the highest level on one thread: many seconds
        # of compression, well after the temporary file was made.
        with open(os.path.join(app, "noise.bin"), "wb") as f:
            f.write(random.Random(13).randbytes(48 << 20))
        old = b"the previous launcher, which must survive"
        with open(os.path.join(out, "demo.exe"), "wb") as f:
            f.write(old)
        seen, done = set(), threading.Event()

        def watch():
            while not done.is_set():
                seen.update(os.listdir(out))
                time.sleep(0.05)

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            result = harness.run(PACK_EXE, arguments=(harness.wine_path(app), "-o", harness.wine_path(os.path.join(
                out, "demo.exe")), "--main", "QuarloDemo.exe", "--threads", "1", "--level", "19", "-q"),
                report=False, ctrl_c_after=8, timeout=240)
        finally:
            done.set()
            watcher.join()
        self.assertTrue(result.ctrl_c_sent)
        # Wine's default handling ends the process with 0, Windows with STATUS_CONTROL_C_EXIT.
        self.assertIn(result.exit_code, (0, 0xC000013A))
        self.assertGreater(len(seen), 1, "the pack ended before it wrote its temporary file")
        self.assertEqual(os.listdir(out), ["demo.exe"], "a temporary file was left next to the output")
        self.assertEqual(self.read(os.path.join(out, "demo.exe")), old)

    def test_paths_past_259_characters_reach_every_file_call_in_extended_form(self):
        # Wine does not hold paths to 260 units, so the pack would work without
        # the "\\?\" form; its trace of the file calls shows what Windows
        # would be given. The output and the extraction folders stay short:
        # Wine's GetFinalPathNameByHandleW, which resolves them, has a fixed
        # buffer of about 260 units (Windows' has none).
        work = os.path.join(self.work, "long")
        app = os.path.join(work, "app")
        far = ("a" * 100, "\u00e9" * 100, "c" * 80 + ".txt")
        deep = os.path.join(app, *far)
        self.assertGreater(len(harness.wine_path(deep)), 259)
        os.makedirs(os.path.dirname(deep))
        shutil.copyfile(DEMO_EXE, os.path.join(app, "QuarloDemo.exe"))
        with open(deep, "wb") as f:
            f.write(b"far down\n")
        launcher = os.path.join(work, "out", "demo.exe")
        os.makedirs(os.path.dirname(launcher))
        extracted = os.path.join(work, "x")
        runs = [("pack", [harness.wine_path(app), "-o", harness.wine_path(launcher), "--main", "QuarloDemo.exe",
                          "--spec", self.spec, "-q"]),
                ("extract", ["--extract", harness.wine_path(launcher), harness.wine_path(extracted), "-q"])]
        for name, arguments in runs:
            with self.subTest(name):
                # Wine reads the arguments in the locale's character set.
                environment = dict(os.environ, WINEPREFIX=harness.WINEPREFIX, WINEDEBUG="trace+file", LC_ALL="C.UTF-8")
                done = subprocess.run([harness.WINE, PACK_EXE, *arguments], env=environment, capture_output=True,
                                      timeout=240)
                self.assertEqual(done.returncode, 0, done.stderr[-2000:].decode(errors="replace"))
                # Each traced call of kernelbase that names a path of this test;
                # the trace cuts a long path short and marks it with "...".
                calls = re.findall(r'trace:file:(\w+W) \(?L"((?:[^"\\]|\\.)*)"(\.\.\.)?',
                                   done.stderr.decode(errors="replace"))
                ours = [(call, path) for call, path, _ in calls if "\\\\long\\\\" in path
                        and call != "GetFullPathNameW"]
                self.assertTrue(any(cut for _, path, cut in calls if "\\\\long\\\\" in path),
                                "no call with a long path was traced")
                plain = [(call, path) for call, path in ours if not path.startswith("\\\\\\\\?\\\\")]
                self.assertEqual(plain, [])
        self.assertEqual(tree(extracted), tree(app))
        linux = os.path.join(work, "linux.exe")
        subprocess.run([harness.PACK, app, "-o", linux, "--main", "QuarloDemo.exe", "--spec", self.spec, "-q",
                        "--original-filename", "demo.exe", "--internal-name", "demo", "--product", "demo"],
                       check=True)
        self.assertTrue(self.read(linux) == self.read(launcher), "quarlo-pack.exe wrote other bytes")

    def test_notices_are_the_linux_packers(self):
        windows = run_packer("--notices")
        self.assertEqual(windows.exit_code, 0, windows.stderr)
        linux = subprocess.run([harness.PACK, "--notices"], stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(windows.stdout.replace(b"\r\n", b"\n"), linux)

    def test_lost_output_is_a_failure(self):
        # Wine hands the program the Unix descriptor: a full disk, and a pipe
        # whose reader is gone. Windows has no SIGPIPE: both end non-zero.
        full = open("/dev/full", "wb")
        reader, writer = os.pipe()
        os.close(reader)
        try:
            for label, stdout in (("a full disk", full), ("a closed pipe", writer)):
                for command in (["--help"], ["--notices"]):
                    with self.subTest(label, command=command[0]):
                        done = subprocess.run([harness.WINE, PACK_EXE, *command], stdout=stdout,
                                              stderr=subprocess.PIPE, env=harness.wine_environment(), timeout=120)
                        self.assertEqual(done.returncode, 2, done.stderr)
        finally:
            full.close()
            os.close(writer)

    def test_imports_only_system_dlls(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", PACK_EXE], stdout=subprocess.PIPE,
                              check=True).stdout.decode()
        dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
        self.assertIn("kernel32.dll", dlls)
        self.assertLessEqual(dlls, SYSTEM_DLLS)


if __name__ == "__main__":
    unittest.main()
