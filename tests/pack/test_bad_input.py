"""Bad input: each row must end the packer with exit code 1, exactly one
error line that names the file and the reason, and no output file (nor a
temporary one) left behind."""
import os
import re
import unittest

from packtest import TempDir, make_tree, run, text

BASE = {"app.exe": b"MZ"}
GOOD_ICON_HEADER = b"\0\0\1\0\1\0"


def icon_with(entry_size, entry_offset, data):
    entry = bytes([16, 16, 0, 0]) + (1).to_bytes(2, "little") + (32).to_bytes(2, "little")
    entry += entry_size.to_bytes(4, "little") + entry_offset.to_bytes(4, "little")
    return GOOD_ICON_HEADER + entry + data


EMIT = ["--emit-attached-data", "{out}/attached.bin"]
LINK = ["-o", "{out}/app.exe"]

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
    # The old spelling with a value still sets the version resource.
    ("version, old spelling", {}, ["{app}", "--main", "app.exe", "--version", "1.2.3", *LINK],
     r"--app-version 1\.2\.3: expected four numbers of 0 to 65535"),
    ("spec longer than the launcher holds", {}, ["{app}", "--main", "app.exe", "--spec", "x" * 4096, *LINK],
     r"--spec: 4096 UTF-16 units, more than the launcher's 4095"),
    ("product longer than the launcher holds", {}, ["{app}", "--main", "app.exe", "--spec", "{CACHE_DIR}\\x",
                                                    "--product", "p" * 1024, *LINK],
     r"--product: 1024 UTF-16 units, more than the launcher's 1023"),
    ("both subsystems", {}, ["{app}", "--main", "app.exe", "--gui", "--console", *LINK], r"--gui: not with --console"),
    ("attached data missing", {}, ["--attached-data", "{tmp}/none.bin", *LINK],
     r"{tmp}/none\.bin: cannot read the attached data: No such file or directory"),
    ("company that cannot name a folder", {}, ["{app}", "--main", "app.exe", "--company", "A<B", *LINK],
     r'--company "A<B": cannot name a folder of the default spec'),
]


class BadInput(unittest.TestCase):
    def check_refused(self, tmp, arguments, pattern):
        app, out = os.path.join(tmp, "app"), os.path.join(tmp, "out")
        places = {"{app}": app, "{tmp}": tmp, "{out}": out}

        def fill(template, escape):
            for key, value in places.items():
                template = template.replace(key, re.escape(value) if escape else value)
            return template

        result = run(*[fill(a, False) for a in arguments])
        stderr = text(result.stderr)
        self.assertEqual(result.returncode, 1, stderr)
        lines = stderr.splitlines()
        self.assertEqual(len(lines), 1, stderr)
        self.assertRegex(lines[0], "^quarlo-pack: error: " + fill(pattern, True))
        self.assertEqual(os.listdir(out), [], "output left behind")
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


if __name__ == "__main__":
    unittest.main()
