"""--depfile as the real make and the real Ninja read it: the dependencies
they read back are the files and folders the pack read, no name runs a
command, a change of any of them packs again and nothing changed packs
nothing. A name that one of them cannot read back is refused by name, and
nothing is written."""
import os
import re
import subprocess
import unittest

from packtest import PACK, PROGRAM, TempDir, make_tree, run, text

# Names a Windows folder can hold that mean something to make, Ninja or a shell.
READABLE_TREE = {
    "App.exe": PROGRAM,
    "da ta/one#1.txt": b"1",
    "da ta/$HOME.txt": b"2",
    "$(shell touch INJECTED).txt": b"3",  # a make function, were "$" not doubled
    "${IFS}touch INJECTED.txt": b"4",
    "100%.txt": b"5",
    "x (1).txt": b"6",
    "[notes.txt": b"7",
    "a,b!c@d+e{f}~g.txt": b"8",
    "\u00e9t\u00e9/\u4e2d.txt": b"9",
    "empty": None,
}
APP = "my:app dir"  # a colon where a Linux folder's name allows one
OUTPUT = "o ut.exe"
DEPFILE = "out.d"


def inputs_read(tmp):
    """Every folder and file below APP, as the pack names them."""
    found = []
    for folder, folders, files in os.walk(os.path.join(tmp, APP)):
        relative = os.path.relpath(folder, tmp)
        found.append(relative)
        found.extend(os.path.join(relative, name) for name in files)
    return sorted(found)


def change(tmp, path):
    """Every file and folder, the output too, an hour old; then `path` a
    minute younger than the output, and older than the pack that follows."""
    old = os.stat(tmp).st_mtime - 3600
    for folder, folders, files in os.walk(tmp):
        for name in folders + files:
            os.utime(os.path.join(folder, name), (old, old))
    os.utime(path, (old + 60, old + 60))


PACK_COMMAND = '"%s" "%s" --main App.exe -o "%s" --depfile %s --quiet --level 1' % (PACK, APP, OUTPUT, DEPFILE)


class Ninja:
    def __init__(self, tmp):
        self.tmp = tmp
        with open(os.path.join(tmp, "build.ninja"), "w") as f:
            f.write("rule pack\n  command = %s\n  depfile = %s\n  deps = gcc\n" % (PACK_COMMAND, DEPFILE))
            f.write("build %s: pack\n" % OUTPUT.replace(" ", "$ "))

    def build(self):
        """True when it packed."""
        result = subprocess.run(["ninja"], cwd=self.tmp, capture_output=True)
        if result.returncode != 0:
            raise AssertionError(text(result.stdout + result.stderr))
        return "no work to do" not in text(result.stdout)

    def dependencies(self):
        listing = subprocess.run(["ninja", "-t", "deps", OUTPUT], cwd=self.tmp, capture_output=True, check=True)
        return sorted(line.strip() for line in text(listing.stdout).splitlines()[1:] if line.strip())


class Make:
    def __init__(self, tmp):
        self.tmp = tmp
        with open(os.path.join(tmp, "Makefile"), "w") as f:
            f.write("-include %s\n%s:\n\t%s\n" % (DEPFILE, OUTPUT.replace(" ", "\\ "), PACK_COMMAND.replace("$", "$$")))

    def build(self):
        result = subprocess.run(["make", "-r"], cwd=self.tmp, capture_output=True)
        if result.returncode != 0:
            raise AssertionError(text(result.stdout + result.stderr))
        return "Nothing to be done" not in text(result.stdout) and "is up to date" not in text(result.stdout)

    def dependencies(self):
        # make's debug trace names each prerequisite of the rule as it read it.
        trace = text(subprocess.run(["make", "-r", "-d", "-q", OUTPUT], cwd=self.tmp, capture_output=True).stdout)
        lines = trace.splitlines()
        start = lines.index("Considering target file '%s'." % OUTPUT)
        names = []
        for line in lines[start + 1:]:
            found = re.match(r"^  Considering target file '(.*)'\.$", line)
            if found:
                names.append(found.group(1))
            elif re.match(r"^ ?\S", line):
                break
        return sorted(names)


class ReadBack(unittest.TestCase):
    def check_tool(self, tool_class):
        with TempDir() as tmp:
            make_tree(os.path.join(tmp, APP), READABLE_TREE)
            tool = tool_class(tmp)
            self.assertTrue(tool.build())
            self.assertTrue(os.path.exists(os.path.join(tmp, OUTPUT)))
            expected = inputs_read(tmp)
            self.assertEqual(len(expected), len(READABLE_TREE) + 3)  # the tree, "da ta" and "été"
            self.assertEqual(tool.dependencies(), expected)
            self.assertFalse(tool.build(), "nothing changed, yet it packed again")
            for path in expected:
                with self.subTest(changed=path):
                    change(tmp, os.path.join(tmp, path))
                    self.assertTrue(tool.build(), "a change was not seen")
                    self.assertFalse(tool.build(), "it packed again after the change was packed")
            self.assertEqual([name for name in os.listdir(tmp) if "INJECTED" in name], [])

    def test_ninja_reads_back_every_name(self):
        self.check_tool(Ninja)

    def test_make_reads_back_every_name(self):
        self.check_tool(Make)


class Refused(unittest.TestCase):
    # (files besides App.exe, folder of the application, output, what the message says)
    CASES = [
        ({"a;touch${IFS}INJECTED;.txt": b"x", "a": None}, "app", "o.exe", 'runs what follows a ";" as a command'),
        ({"Tom & Jerry.png": b"x"}, "app", "o.exe", 'Ninja ends a name at "&"'),
        ({"it's.txt": b"x"}, "app", "o.exe", "Ninja ends a name at \"'\""),
        ({"x^y.txt": b"x"}, "app", "o.exe", 'Ninja ends a name at "^"'),
        ({"`touch INJECTED`.txt": b"x"}, "app", "o.exe", 'Ninja ends a name at "`"'),
        ({"a=b.txt": b"x"}, "app", "o.exe", "variable's assignment"),
        ({"[draft].txt": b"x"}, "app", "o.exe", "as a wildcard"),
        ({"notes (old)/x.txt": b"x"}, "app", "o.exe", "a member of an archive"),
        ({}, "app", "o%t.exe", "as a pattern rule"),
        ({}, "app", "~o.exe", 'a leading "~"'),
        ({}, "back\\", "o.exe", 'a "\\" at the end'),
        ({}, "a\\#b", "o.exe", 'a "\\" before "#"'),
        ({}, "C:/app", "o.exe", "a drive exists only on Windows"),
    ]

    def test_a_name_neither_can_read_back_is_refused_by_name(self):
        for files, app, output, reason in self.CASES:
            with self.subTest(files=files, app=app, output=output), TempDir() as tmp:
                make_tree(os.path.join(tmp, app), {"App.exe": PROGRAM, **files})
                result = run(app, "--main", "App.exe", "-o", output, "--depfile", "o.d", cwd=tmp)
                self.assertEqual(result.returncode, 1, text(result.stderr))
                errors = text(result.stderr)
                self.assertIn(reason, errors)
                named = [line for line in errors.splitlines() if reason in line][0]
                bad = (list(files) or [""])[0].split("/")[0]
                self.assertIn("--depfile: ", named)
                self.assertTrue(bad in named or output in named or app in named, named)
                self.assertEqual(sorted(os.listdir(tmp)), sorted({app.split("/")[0]}))


if __name__ == "__main__":
    unittest.main()
