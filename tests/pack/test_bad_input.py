"""Bad input: each row must end the packer with exit code 1, exactly one
error line that names the file and the reason, and no output file (nor a
temporary one) left behind."""
import os
import re
import shutil
import subprocess
import threading
import time
import unittest

from packtest import (FILE_DLL, FILE_EXECUTABLE, MACHINE_ARM64, MACHINE_X86, PROGRAM, TempDir, block_of_names,
                      make_tree, manifest_asking, pe_image, run, text)

BASE = {"app.exe": PROGRAM}
GOOD_ICON_HEADER = b"\0\0\1\0\1\0"


def icon_with(entry_size, entry_offset, data):
    entry = bytes([16, 16, 0, 0]) + (1).to_bytes(2, "little") + (32).to_bytes(2, "little")
    entry += entry_size.to_bytes(4, "little") + entry_offset.to_bytes(4, "little")
    return GOOD_ICON_HEADER + entry + data


EMIT = ["--emit-attached-data", "{out}/attached.bin"]
LINK = ["-o", "{out}/app.exe"]
KNOWN_TOKENS = ("; the known tokens are {TEMP}, {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}, {PID}, {HOME}, {CACHE_DIR}, "
                "{COMPANY}, {PRODUCT}, {VERSION}, {FILE_VERSION}, {PRODUCT_VERSION}, {RANDOM}, {TIME_US}, {TIME}, "
                "in any letter case")


def prepared(*names):
    """A tree with a prepared block beside the app folder."""
    return {"../prepared.bin": block_of_names(*names)}


def spec_row(label, spec, reason):
    return (label, {}, ["{app}", "--main", "app.exe", "--spec", spec, *LINK],
            r'--spec "%s": %s' % (re.escape(spec), reason))

# (label, tree, arguments, message pattern); {app}, {tmp} and {out} are filled in.
ROWS = [
    ("app folder missing", {}, ["{tmp}/none", "--main", "app.exe", *LINK], r"{tmp}/none: No such file or directory"),
    ("app folder is a file", {}, ["{app}/app.exe", "--main", "app.exe", *EMIT], r"{app}/app.exe: not a folder"),
    ("main missing", {}, ["{app}", "--main", "none.exe", *LINK], r"{app}/none.exe: No such file or directory"),
    ("main is a folder", {"bin": None}, ["{app}", "--main", "bin", *EMIT],
     r"{app}/bin: the main executable is not a regular file"),
    ("main outside", {}, ["{app}", "--main", "../app.exe", *EMIT], r'\.\./app\.exe: .*relative.*"\.\."'),
    ("name too long", {"/".join(["d" * 250] * 5) + "/name.txt": b""}, ["{app}", "--main", "app.exe", *EMIT],
     r"{app}/(d{250}/){5}name\.txt: the name is 1263 UTF-16 units long; the launcher takes at most 1023"),
    ("device name", {"con.txt": b""}, ["{app}", "--main", "app.exe", *LINK],
     r'{app}/con\.txt: "con" is a reserved device name on Windows'),
    ("device name in a folder", {"sub/LPT3": b""}, ["{app}", "--main", "app.exe", *EMIT],
     r'{app}/sub/LPT3: "LPT3" is a reserved device name on Windows'),
    ("device name of a folder", {"Aux.d/x": b""}, ["{app}", "--main", "app.exe", *EMIT],
     r'{app}/Aux\.d: "Aux" is a reserved device name on Windows'),
    ("trailing dot", {"name.": b""}, ["{app}", "--main", "app.exe", *EMIT], r"{app}/name\.: .*ends in a dot"),
    ("trailing blank", {"name ": b""}, ["{app}", "--main", "app.exe", *EMIT], r"{app}/name : .*ends in a blank"),
    ("control character", {"a\x07b": b""}, ["{app}", "--main", "app.exe", *EMIT],
     r"{app}/a\\x07b: the name holds a control character"),
    ("backslash", {"a\\b": b""}, ["{app}", "--main", "app.exe", *EMIT], r"{app}/a\\b: .*backslash"),
    *[("character " + c, {"a%sb" % c: b""}, ["{app}", "--main", "app.exe", *EMIT],
       r"{app}/a%sb: .*character %s, which Windows refuses" % (re.escape(c), re.escape(c))) for c in '<>:"|?*'],
    ("case twins", {"Read.me": b"", "READ.ME": b""}, ["{app}", "--main", "app.exe", *EMIT],
     r"{app}/READ\.ME and Read\.me: the names differ only in case"),
    ("case twins beyond ASCII", {"sub/\u00e9t\u00e9": b"", "sub/\u00c9T\u00c9": b""},
     ["{app}", "--main", "app.exe", *EMIT], "{app}/sub/\u00c9T\u00c9 and \u00e9t\u00e9: the names differ only in case"),
    ("case twins file and folder", {"Docs/a": b"", "docs": b""}, ["{app}", "--main", "app.exe", *EMIT],
     r"{app}/Docs and docs: the names differ only in case"),
    ("not UTF-8", {b"bad\xff.txt": b""}, ["{app}", "--main", "app.exe", *EMIT],
     r"{app}/bad\\xFF\.txt: the name is not valid UTF-8"),
    ("link out of the folder", {"../outside.txt": b"", "out.txt": ("link", "../outside.txt")}, ["{app}", "--main", "app.exe", *EMIT],
     r"{app}/out\.txt: the symbolic link leads out of {app}"),
    ("link loop", {"sub/up": ("link", "..")}, ["{app}", "--main", "app.exe", *EMIT],
     r"{app}/sub/up: the symbolic link makes a loop"),
    ("dangling link", {"gone": ("link", "missing")}, ["{app}", "--main", "app.exe", *EMIT],
     r"{app}/gone: the symbolic link leads nowhere"),
    ("fifo", {"pipe": "fifo"}, ["{app}", "--main", "app.exe", *EMIT], r"{app}/pipe: not a regular file or folder"),
    ("output inside the app folder", {}, ["{app}", "--main", "app.exe", "-o", "{app}/x.exe"],
     r"{app}/x\.exe: the output is inside the application folder"),
    ("attached data inside the app folder", {"sub": None}, ["{app}", "--main", "app.exe",
                                                             "--emit-attached-data", "{app}/sub/a.bin"],
     r"{app}/sub/a\.bin: the output is inside the application folder"),
    ("dependency file inside the app folder", {}, ["{app}", "--main", "app.exe", *LINK, "--depfile", "{app}/app.exe"],
     r"{app}/app\.exe: the output is inside the application folder"),
    # Each output replaces its path: one that names another output or an input would leave only the last written.
    *[("%s names the file of %s" % (later, earlier), {"../a.bin": block_of_names("app.exe"), "../i.ico": b""},
       [*start, earlier, path, later, path.replace("/", "/./"), *tail],
       r"%s %s: the same file as %s %s; give each output a path of its own" % (
           later, path.replace("/", "/./").replace(".", r"\."), earlier, path.replace(".", r"\.")))
      for start, earlier, later, path, tail in (
          (["{app}", "--main", "app.exe"], "-o", "--depfile", "{out}/app.exe", []),
          (["{app}", "--main", "app.exe"], "-o", "--emit-attached-data", "{out}/app.exe", []),
          (["{app}", "--main", "app.exe"], "--emit-attached-data", "--depfile", "{out}/attached.bin", []),
          ([], "--attached-data", "-o", "{tmp}/a.bin", []),
          (["{app}", "--main", "app.exe"], "--icon", "--depfile", "{tmp}/i.ico", LINK))],
    # Compared as the system compares them: by device and inode, of what exists or of its folder.
    ("a link to an existing output", {"../old.exe": b"an old launcher", "../alias.exe": ("link", "old.exe")},
     ["{app}", "--main", "app.exe", "-o", "{tmp}/old.exe", "--depfile", "{tmp}/alias.exe"],
     r"--depfile {tmp}/alias\.exe: the same file as -o {tmp}/old\.exe"),
    ("an output through a linked folder", {"../real": None, "../via": ("link", "real")},
     ["{app}", "--main", "app.exe", "-o", "{tmp}/real/new.exe", "--emit-attached-data", "{tmp}/via/new.exe"],
     r"--emit-attached-data {tmp}/via/new\.exe: the same file as -o {tmp}/real/new\.exe"),
    ("window log too large", {}, ["{app}", "--main", "app.exe", "--window-log", "28", *LINK],
     r"--window-log 28: expected a number from 10 to 27"),
    ("level too low", {}, ["{app}", "--main", "app.exe", "--level", "0", *LINK],
     r"--level 0: expected a number from 1 to 22"),
    ("level too high", {}, ["{app}", "--main", "app.exe", "--level", "23", *LINK],
     r"--level 23: expected a number from 1 to 22"),
    ("icon missing", {}, ["{app}", "--main", "app.exe", "--icon", "{tmp}/none.ico", *LINK],
     r"{tmp}/none\.ico: cannot read the icon: No such file or directory"),
    ("icon not an icon", {"../bad.ico": b"GIF89a" + b"\0" * 40}, ["{app}", "--main", "app.exe", "--icon",
                                                                    "{tmp}/bad.ico", *LINK],
     r"{tmp}/bad\.ico: not a usable icon: not an icon file"),
    ("icon without images", {"../bad.ico": b"\0\0\1\0\0\0"}, ["{app}", "--main", "app.exe", "--icon",
                                                              "{tmp}/bad.ico", *LINK],
     r"{tmp}/bad\.ico: not a usable icon: the icon holds no images"),
    ("icon directory cut", {"../bad.ico": GOOD_ICON_HEADER + b"\0" * 8}, ["{app}", "--main", "app.exe",
                                                                          "--icon", "{tmp}/bad.ico", *LINK],
     r"{tmp}/bad\.ico: not a usable icon: the icon directory runs past the end"),
    ("icon image past the end", {"../bad.ico": icon_with(4000, 22, b"\x89PNG\r\n\x1a\n")},
     ["{app}", "--main", "app.exe", "--icon", "{tmp}/bad.ico", *LINK],
     r"{tmp}/bad\.ico: not a usable icon: image 1: its data runs past the end of the file"),
    ("icon image empty", {"../bad.ico": icon_with(0, 22, b"")},
     ["{app}", "--main", "app.exe", "--icon", "{tmp}/bad.ico", *LINK], r"{tmp}/bad\.ico: not a usable icon: image 1: empty"),
    ("icon image neither PNG nor BMP", {"../bad.ico": icon_with(48, 22, b"\x07" * 48)},
     ["{app}", "--main", "app.exe", "--icon", "{tmp}/bad.ico", *LINK],
     r"{tmp}/bad\.ico: not a usable icon: image 1: neither PNG nor BMP data"),
    *[("version " + v, {}, ["{app}", "--main", "app.exe", "--app-version", v, *LINK],
       r"--app-version %s: expected four numbers of 0 to 65535" % re.escape(v))
      for v in ("1.2.3", "1.2.3.65536", "1.2.3.x", "1..2.3", "1.2.3.4.5", "-1.0.0.0")],
    # --version takes no value: one that went missing in a build script
    # ("--version $VER" with VER unset or empty) must not pass for a pack.
    *[("version " + label, {}, ["{app}", "--main", "app.exe", *LINK, *tail],
       r"--version: prints quarlo-pack's version and takes nothing else; the application's version is "
       r"--app-version A\.B\.C\.D$")
      for label, tail in (("with a value", ["--version", "1.2.3.4"]), ("with an empty value", ["--version", ""]),
                          ("as the last argument", ["--version"]), ("with an inline value", ["--version=1.2.3.4"]),
                          ("beside --help", ["--help", "--version"]))],
    # An option of one value given twice names both.
    ("main given twice", {}, ["{app}", "--main", "app.exe", "--main", "b.exe", *LINK],
     r"--main b\.exe: given twice, also as --main app\.exe; give it once$"),
    ("output given as -o and --output", {}, ["{app}", "--main", "app.exe", *LINK, "--output", "{out}/b.exe"],
     r"--output {out}/b\.exe: given twice, also as -o {out}/app\.exe"),
    ("level given twice", {}, ["{app}", "--main", "app.exe", "--level=3", "--level", "3", *LINK],
     r"--level 3: given twice, also as --level 3"),
    ("spec given twice", {}, ["{app}", "--main", "app.exe", "--spec", "{HOME}\\a", "--spec={HOME}\\b", *LINK],
     r"--spec {HOME}\\b: given twice, also as --spec {HOME}\\a"),
    ("spec longer than the launcher holds", {}, ["{app}", "--main", "app.exe", "--spec",
                                                 "C:\\" + ("x" * 99 + "\\") * 40 + "x" * 93, *LINK],
     r"--spec: 4096 UTF-16 units, more than the launcher's 4095"),
    ("product longer than the launcher holds", {}, ["{app}", "--main", "app.exe", "--spec", "{CACHE_DIR}\\x",
                                                    "--product", "p" * 1024, *LINK],
     r"--product: 1024 UTF-16 units, more than the launcher's 1023"),
    # The version resource counts its bytes in 16 bits, all its texts together.
    *[("%s too long for the version resource" % option, {}, ["{app}", "--main", "app.exe", *LINK, *texts],
       r"%s: %d UTF-16 units; with the launcher's other texts the version resource would take \d+ bytes, more than "
       r"the 65535 it holds" % (option, units))
      for option, units, texts in (("--copyright", 32767, ["--copyright", "c" * 32767]),
                                   ("--description", 20000, ["--description", "d" * 20000, "--copyright", "c" * 13000]))],
    ("both subsystems", {}, ["{app}", "--main", "app.exe", "--gui", "--console", *LINK], r"--gui: not with --console"),
    # Old builds are told apart by the last folder of the spec.
    *[("keep builds, spec " + spec, {}, ["{app}", "--main", "app.exe", "--spec", spec, "--keep-builds", "1", *LINK],
       r'--keep-builds: the last folder of --spec "%s" is the same for every build' % re.escape(spec))
      for spec in ("{CACHE_DIR}\\V\\App", "{CACHE_DIR}\\{VERSION}\\App", "{CACHE_DIR}\\V\\{PRODUCT}")],
    *[("keep builds " + n, {}, ["{app}", "--main", "app.exe", "--keep-builds", n, *LINK],
       r"--keep-builds %s: expected a number from 1 to 1000" % n) for n in ("0", "1001", "x")],
    ("attached data missing", {}, ["--attached-data", "{tmp}/none.bin", *LINK],
     r"{tmp}/none\.bin: cannot read the attached data: No such file or directory"),
    ("company that cannot name a folder", {}, ["{app}", "--main", "app.exe", "--company", "A<B", *LINK],
     r'--company "A<B": cannot name a folder of the default spec'),
    # The main program must be one that 64-bit Windows starts.
    ("main missing beside another program", {"admin.exe": pe_image(manifest=manifest_asking("requireAdministrator"))},
     ["{app}", "--main", "none.exe", *EMIT], r"{app}/none\.exe: No such file or directory"),  # and no warning
    ("main is a text file", {"run.exe": b"echo hello\r\n"}, ["{app}", "--main", "run.exe", *EMIT],
     r'{app}/run\.exe: --main: not a Windows program: it does not begin with "MZ"'),
    ("main is empty", {"run.exe": b""}, ["{app}", "--main", "run.exe", *EMIT], r"{app}/run\.exe: --main: not a Windows"),
    ("main is a DOS program", {"run.exe": b"MZ" + bytes(62) + b"code" * 30}, ["{app}", "--main", "run.exe", *EMIT],
     r"{app}/run\.exe: --main: not a Windows program: an MZ header without a PE image"),
    ("main is a DLL", {"lib.dll": pe_image(characteristics=FILE_EXECUTABLE | FILE_DLL)},
     ["{app}", "--main", "lib.dll", *EMIT], r"{app}/lib\.dll: --main: a DLL, not a program"),
    ("main is for ARM64 in a PE32 header", {"arm.exe": pe_image(machine=MACHINE_ARM64, wide=False)},
     ["{app}", "--main", "arm.exe", *EMIT], r"{app}/arm\.exe: --main: a PE32 header with the machine ARM64"),
    ("main is for Itanium", {"ia.exe": pe_image(machine=0x200)}, ["{app}", "--main", "ia.exe", *EMIT],
     r"{app}/ia\.exe: --main: built for Itanium \(0x0200\), which 64-bit Windows cannot run"),
    ("main is a driver", {"drv.exe": pe_image(subsystem=1)}, ["{app}", "--main", "drv.exe", *EMIT],
     r"{app}/drv\.exe: --main: built for subsystem 1, neither the GUI nor the console one"),
    # A spec the launcher could never expand into a full path.
    spec_row("spec with an unknown token", "{CACHE_DIR}\\{VERSIO}", r"unknown token \{VERSIO\}" + re.escape(KNOWN_TOKENS)),
    spec_row("spec with an empty token", "{HOME}\\{}\\x", r"unknown token \{\}"),
    spec_row("spec with an unclosed brace", "{CACHE_DIR}\\x\\{PRODUCT", r'the "\{" at character 15 is never closed'
             + re.escape(KNOWN_TOKENS)),
    spec_row("spec relative", "Apps\\{PRODUCT}", r"a relative path: it would unpack under whatever folder is current"),
    spec_row("spec from the root of the drive", "\\Apps", r"a path from the root of whichever drive is current"),
    spec_row("spec drive-relative", "C:Apps", r"a drive without a backslash after it"),
    spec_row("spec with a refused character", "{CACHE_DIR}\\Apps|Tools", r"a folder name holds the character \|"),
    spec_row("spec with a device name", "{CACHE_DIR}\\aux\\x", r'the folder "aux" is a reserved device name'),
    # Templates whose folder is not where their text says, or that Windows
    # passes on without its path rules.
    spec_row("spec with .. components", "{CACHE_DIR}\\..\\..\\Windows\\x",
             r'the folder "\.\." names the folder itself or the one above it'),
    spec_row("spec with a . component", "{HOME}\\.\\x", r'the folder "\." names the folder itself'),
    spec_row("spec with an empty component", "{CACHE_DIR}\\\\x", r"an empty folder name"),
    spec_row("spec ending in a separator", "{CACHE_DIR}\\x\\", r"an empty folder name"),
    spec_row("spec with a trailing blank", "{CACHE_DIR}\\x \\y", r'the folder "x " ends in a blank'),
    spec_row("spec with a trailing dot", "{CACHE_DIR}\\x\\y.", r'the folder "y\." ends in a dot'),
    spec_row("spec of a device path", "\\\\.\\PhysicalDrive0\\x", r"it starts with \\\\\.\\, a device"),
    spec_row("spec of a raw path", "\\\\?\\C:\\x", r"it starts with \\\\\?\\, a device"),
    spec_row("spec of an object-manager path", "\\??\\C:\\x", r"it starts with \\\?\?\\, a device"),
    ("company with .. in a template", {}, ["{app}", "--main", "app.exe", "--spec", "{CACHE_DIR}\\{COMPANY}\\x",
                                          "--company", "..", *LINK],
     r'--spec "\{CACHE_DIR\}\\\{COMPANY\}\\x": the folder "\.\." names'),
    # A prepared block: the names a launcher reaches pass a folder's rules.
    ("prepared block leaving the folder", prepared("app.exe", "..\\up.txt"), ["--attached-data", "{tmp}/prepared.bin", *LINK],
     r'{tmp}/prepared\.bin: entry 2 \(\.\.\\up\.txt\): a "\.\." component'),
    ("prepared block with a drive", prepared("app.exe", "Z:\\x.txt"), ["--attached-data", "{tmp}/prepared.bin", *LINK],
     r'{tmp}/prepared\.bin: entry 2 \(Z:\\x\.txt\): a drive or stream name'),
    ("prepared block from the root", prepared("\\x.exe"), ["--attached-data", "{tmp}/prepared.bin", *LINK],
     r"{tmp}/prepared\.bin: entry 1 \(\\x\.exe\): an absolute path"),
    ("prepared block with a stream", prepared("app.exe", "a.txt:hidden"), ["--attached-data", "{tmp}/prepared.bin", *LINK],
     r"{tmp}/prepared\.bin: entry 2 \(a\.txt:hidden\): a drive or stream name"),
    ("prepared block with a device name", prepared("app.exe", "sub\\aux.log"), ["--attached-data", "{tmp}/prepared.bin", *LINK],
     r'{tmp}/prepared\.bin: entry 2 \(sub\\aux\.log\): "aux" is a reserved device name'),
    ("prepared block with case twins", prepared("app.exe", "Read.me", "READ.ME"), ["--attached-data", "{tmp}/prepared.bin", *LINK],
     r"{tmp}/prepared\.bin: entry 3 \(READ\.ME\) and entry 2 \(Read\.me\): the names differ only in case"),
]


class BadInput(unittest.TestCase):
    def check_refused(self, tmp, arguments, pattern):
        app, out = os.path.join(tmp, "app"), os.path.join(tmp, "out")
        places = {"{app}": app, "{tmp}": tmp, "{out}": out}

        def fill(template, escape):
            for key, value in places.items():
                template = template.replace(key, re.escape(value) if escape else value)
            return template

        work = os.path.join(tmp, "work")  # the packer's TMPDIR
        os.makedirs(work, exist_ok=True)
        result = run(*[fill(a, False) for a in arguments], env={"TMPDIR": work})
        stderr = text(result.stderr)
        self.assertEqual(result.returncode, 1, stderr)
        lines = stderr.splitlines()
        self.assertEqual(len(lines), 1, stderr)
        self.assertRegex(lines[0], "^quarlo-pack: error: " + fill(pattern, True))
        self.assertEqual(os.listdir(out), [], "output left behind")
        self.assertEqual(os.listdir(work), [], "work folder left behind")
        self.assertFalse(os.path.exists(os.path.join(app, "x.exe")))
        self.assertFalse(os.path.exists(os.path.join(app, "sub", "a.bin")))

    def test_rows(self):
        for label, tree, arguments, pattern in ROWS:
            with self.subTest(label), TempDir() as tmp:
                app = os.path.join(tmp, "app")
                files = dict(BASE)
                fifos = [k for k, v in tree.items() if v == "fifo"]
                files.update({k: v for k, v in tree.items() if v != "fifo"})
                make_tree(app, files)
                for name in fifos:
                    os.mkfifo(os.path.join(app, name))
                os.mkdir(os.path.join(tmp, "out"))
                self.check_refused(tmp, arguments, pattern)

    def test_block_too_large_for_a_pe_image(self):
        # A sparse file: its size is all that is read before the refusal.
        with TempDir() as tmp:
            block = os.path.join(tmp, "huge.bin")
            with open(block, "wb") as f:
                f.truncate(4 << 30)
            os.mkdir(os.path.join(tmp, "out"))
            self.check_refused(tmp, ["--attached-data", block, *LINK],
                               r"the attached data may take 4294967296 bytes; a PE image holds at most \d+ beside")

    def test_name_length_counts_utf16_units(self):
        # Eight components of 127 "é" (254 UTF-8 bytes each) and 7 separators:
        # 1023 units, the most a name may hold; one unit more is refused.
        component = "\u00e9" * 127
        for extra, accepted in (("", True), ("x", False)):
            with self.subTest(units=1023 + len(extra)), TempDir() as tmp:
                app = os.path.join(tmp, "app")
                name = "/".join([component] * 7 + [component[:-1] + extra + "\u00e9"])
                make_tree(app, {**BASE, name: b"deep"})
                os.mkdir(os.path.join(tmp, "out"))
                if accepted:
                    result = run(app, "--main", "app.exe", "--emit-attached-data",
                                 os.path.join(tmp, "out", "a.bin"), "--quiet")
                    self.assertEqual(result.returncode, 0, text(result.stderr))
                else:
                    self.check_refused(tmp, ["{app}", "--main", "app.exe", *EMIT],
                                       "{app}/" + re.escape(name) + ": the name is 1024 UTF-16 units long")

    def test_unreadable_file(self):
        with TempDir() as tmp:
            app = os.path.join(tmp, "app")
            make_tree(app, {**BASE, "a/locked.bin": b"secret"})
            os.chmod(os.path.join(app, "a", "locked.bin"), 0)
            os.mkdir(os.path.join(tmp, "out"))
            kwargs = {}
            if os.geteuid() == 0:
                # Root reads through mode 000: run the packer as "nobody".
                for path in (tmp, app, os.path.join(app, "a"), os.path.join(tmp, "out")):
                    os.chmod(path, 0o777)
                kwargs["user"], kwargs["group"], kwargs["extra_groups"] = 65534, 65534, []
            arguments = [app, "--main", "app.exe", "--emit-attached-data", os.path.join(tmp, "out", "a.bin")]
            result = run(*arguments, **kwargs)
            stderr = text(result.stderr)
            self.assertEqual(result.returncode, 1, stderr)
            self.assertRegex(stderr, "^quarlo-pack: error: " + re.escape(app) +
                             "/a/locked.bin: cannot read the file: Permission denied\n$")
            self.assertEqual(os.listdir(os.path.join(tmp, "out")), [])


class EveryProblemAtOnce(unittest.TestCase):
    def test_every_offending_path_in_one_run(self):
        with TempDir() as tmp:
            app, out = os.path.join(tmp, "app"), os.path.join(tmp, "out")
            make_tree(app, {"run.exe": b"not a program", "con.txt": b"", "a:b": b"", "sub/deep/name.": b"",
                            "sub/Read.me": b"", "sub/READ.ME": b"", "sub/gone": ("link", "missing"),
                            b"bad\xff/inner.txt": b"", b"bad\xfe": b"", "fine/ok.txt": b"ok"})
            os.mkdir(out)
            result = run(app, "--main", "run.exe", "--emit-attached-data", os.path.join(out, "a.bin"))
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout, b"")
            # Each folder in byte order, the main program after the walk; two
            # names that are not UTF-8 are no case twins.
            expected = [app + "/a:b: the name holds the character :, which Windows refuses",
                        app + "/bad\\xFE: the name is not valid UTF-8",
                        app + "/bad\\xFF: the name is not valid UTF-8",
                        app + '/con.txt: "con" is a reserved device name on Windows',
                        app + "/sub/gone: the symbolic link leads nowhere (No such file or directory)",
                        app + "/sub/READ.ME and Read.me: the names differ only in case, which Windows does not tell apart",
                        app + "/sub/deep/name.: the name ends in a dot, which Windows drops",
                        app + '/run.exe: --main: not a Windows program: it does not begin with "MZ" (a text file or '
                              "another format named .exe?)",
                        "8 problems; nothing was written"]
            self.assertEqual(text(result.stderr).splitlines(), ["quarlo-pack: error: " + line for line in expected])
            self.assertEqual(os.listdir(out), [])

    def test_file_growing_while_it_is_packed(self):
        # A writer appends for as long as the packer runs, so that one of its
        # two reads (checksum, then content) sees more than the walk did. The
        # file is large enough that each read lasts several appends, even on
        # a loaded machine.
        with TempDir() as tmp:
            app, out = os.path.join(tmp, "app"), os.path.join(tmp, "out")
            make_tree(app, {"app.exe": PROGRAM, "log.txt": os.urandom(16 << 20)})
            work = os.path.join(tmp, "work")
            os.mkdir(out)
            os.mkdir(work)
            done = threading.Event()

            def append():
                with open(os.path.join(app, "log.txt"), "ab") as f:
                    while not done.is_set():
                        f.write(os.urandom(4096))
                        f.flush()
                        time.sleep(0.0005)

            writer = threading.Thread(target=append)
            writer.start()
            try:
                result = run(app, "--main", "app.exe", "--emit-attached-data", os.path.join(out, "a.bin"), "--quiet",
                             "--level", "1", env={"TMPDIR": work})
            finally:
                done.set()
                writer.join()
            self.assertEqual(result.returncode, 1)
            self.assertEqual(text(result.stderr),
                             "quarlo-pack: error: %s/log.txt: the file changed while it was packed\n" % app)
            self.assertEqual(os.listdir(out), [])
            self.assertEqual(os.listdir(work), [])


class AcceptedWithNotice(unittest.TestCase):
    """Input that packs, with a warning on standard error or a line of the summary."""

    def pack(self, tree, *arguments, main="app.exe"):
        with TempDir() as tmp:
            app, out = os.path.join(tmp, "app"), os.path.join(tmp, "out")
            make_tree(app, tree)
            os.mkdir(out)
            result = run(app, "--main", main, "--emit-attached-data", os.path.join(out, "a.bin"), *arguments)
            self.assertEqual(result.returncode, 0, text(result.stderr))
            self.assertEqual(os.listdir(out), ["a.bin"])
            return app, text(result.stdout), text(result.stderr)

    def test_templates_warned_or_accepted_silently(self):
        outside = ("the target folder is outside the user's own profile: other users of the machine may be able to "
                   "write into it, and a DLL placed there would run inside the application; a template that starts "
                   "with {CACHE_DIR} avoids it")
        per_start = "every start unpacks into a new folder, and nothing ever removes the old ones"
        rows = [  # (template, warnings after 'quarlo-pack: warning: --spec "TEMPLATE": ')
            ("{CACHE_DIR}\\Vantrel\\Tessaline\\3.3.0.0", []),
            ("{HOME}\\Apps\\x", []),
            ("{PROGRAM_DIR}\\app", [outside]),
            ("{TEMP}\\app", [outside]),
            ("C:\\app", [outside]),
            ("{CACHE_DIR}\\app\\{RANDOM}", ["the template holds {RANDOM}: " + per_start]),
            ("{TEMP}\\{PID}-{TIME}", [outside, "the template holds {PID}, {TIME}: " + per_start]),
        ]
        for spec, warnings in rows:
            with self.subTest(spec), TempDir() as tmp:
                app, out = os.path.join(tmp, "app"), os.path.join(tmp, "app.exe")
                make_tree(app, BASE)
                # --quiet silences the progress and the summary, never a warning.
                result = run(app, "--main", "app.exe", "-o", out, "--spec", spec, "--quiet")
                self.assertEqual(result.returncode, 0, text(result.stderr))
                self.assertEqual(text(result.stdout), "")
                self.assertEqual(text(result.stderr), "".join('quarlo-pack: warning: --spec "%s": %s\n' % (spec, w)
                                                             for w in warnings))

    def test_programs_that_start(self):
        for label, program in (("x64", PROGRAM), ("x86 under WOW64", pe_image(machine=MACHINE_X86)),
                               ("GUI", pe_image(subsystem=2)),
                               ("manifest without elevation", pe_image(manifest=manifest_asking("asInvoker")))):
            with self.subTest(label):
                self.assertEqual(self.pack({"app.exe": program}, "--quiet")[2], "")

    def test_a_program_for_windows_on_arm_is_a_warning(self):
        for label, machine in (("ARM64", MACHINE_ARM64), ("ARM64EC", 0xA641)):
            with self.subTest(label):
                app, _, stderr = self.pack({"app.exe": pe_image(machine=machine)}, "--quiet")
                self.assertEqual(stderr, "quarlo-pack: warning: %s/app.exe: built for %s (0x%04X), which runs only on "
                                         "Windows on ARM: x64 Windows cannot start it\n" % (app, label, machine))

    def test_elevation_is_a_warning(self):
        for level, part in (("requireAdministrator", "every start fails with error 740"),
                            ("highestAvailable", "a standard user runs it as is")):
            with self.subTest(level):
                app, _, stderr = self.pack({"app.exe": pe_image(manifest=manifest_asking(level))}, "--quiet")
                self.assertRegex(stderr, "^quarlo-pack: warning: %s/app.exe: its manifest asks for elevation "
                                         r"\(%s\)[^\n]*%s[^\n]*\n$" % (re.escape(app), level, part))
                # Why the launcher will not elevate, and what to do instead.
                self.assertIn("The launcher keeps asInvoker because it runs the program from a folder of the "
                              "user's, which any of the user's unelevated programs can write", stderr)
                self.assertTrue(stderr.endswith("Install a program that needs elevation with an installer, into a "
                                                "folder only administrators can write\n"), stderr)

    def test_empty_folders_are_named_in_the_summary(self):
        app, stdout, _ = self.pack({"app.exe": PROGRAM, "logs": None, "cache/tmp": None, "cache/keep/a": b"a",
                                    "data/x": None, "data/y": None})
        self.assertIn("empty folders  4, not stored (a launcher creates only folders that hold files):\n" +
                      "".join("               %s/%s\n" % (app, name)
                              for name in ("cache/tmp", "data/x", "data/y", "logs")), stdout)

    def test_path_length_warning_counts_a_typical_cache_folder(self):
        # C:\Users\<20 characters>\AppData\Local\Quarlo\app\1.0.0.0-<build id>
        # is 73 characters: a name of 185 gives 259, one more passes the limit.
        for length, warned in ((185, False), (186, True)):
            with self.subTest(length=length), TempDir() as tmp:
                app, out = os.path.join(tmp, "app"), os.path.join(tmp, "out")
                name = "d" * 99 + "/" + "n" * (length - 100)
                make_tree(app, {"app.exe": PROGRAM, name: b""})
                os.mkdir(out)
                result = run(app, "--main", "app.exe", "-o", os.path.join(out, "app.exe"), "--quiet")
                self.assertEqual(result.returncode, 0, text(result.stderr))
                stderr = text(result.stderr)
                if warned:
                    self.assertEqual(stderr, "quarlo-pack: warning: %s: under a typical cache folder its path would be "
                                             "260 characters (the target folder C:\\Users\\user_name_of_20_char\\"
                                             "AppData\\Local\\Quarlo\\app\\1.0.0.0-<build-id> takes 73); Windows refuses "
                                             "paths longer than 259 characters unless long paths are enabled on the "
                                             "machine\n" % name.replace("/", "\\"))
                else:
                    self.assertEqual(stderr, "")

    def test_elevation_in_a_real_image(self):
        # A launcher whose manifest is edited to ask for elevation (the same
        # length, so the resource stays whole), packed as the main program.
        with TempDir() as tmp:
            app = os.path.join(tmp, "app")
            make_tree(app, {"app.exe": PROGRAM})
            inner = os.path.join(tmp, "inner", "tool.exe")
            os.makedirs(os.path.dirname(inner))
            built = run(app, "--main", "app.exe", "-o", inner, "--quiet")
            self.assertEqual(built.returncode, 0, text(built.stderr))
            asked, asking = b'level="asInvoker" uiAccess="false"', b'level="requireAdministrator"'
            with open(inner, "rb") as f:
                image = f.read()
            self.assertEqual(image.count(asked), 1)
            with open(inner, "wb") as f:
                f.write(image.replace(asked, asking.ljust(len(asked))))
            result = run(os.path.dirname(inner), "--main", "tool.exe", "-o", os.path.join(tmp, "outer.exe"), "--quiet")
            self.assertEqual(result.returncode, 0, text(result.stderr))
            self.assertRegex(text(result.stderr), r"^quarlo-pack: warning: .*/inner/tool\.exe: its manifest asks for "
                                                  r"elevation \(requireAdministrator\)")


if __name__ == "__main__":
    unittest.main()
