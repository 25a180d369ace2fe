"""What a build sees of quarlo-pack: the project file (--config), the
include and exclude patterns, --dry-run, --print-config, --json, --depfile,
progress on standard error, and the manual page made from --help's table.
Every run is of the real binary; what it packed is read back with the
independent reader of packtest."""
import hashlib
import json
import os
import re
import resource
import struct
import subprocess
import tomllib
import unittest

from packtest import PROGRAM, TempDir, find_block, make_tree, parse_stream, run, text, zstd_decode

TREE = {
    "App.exe": PROGRAM,
    "App.PDB": b"symbols",
    "core.dll": b"library",
    "core.pdb": b"more symbols",
    "keep.pdb": b"wanted symbols",
    "data/level.ini": b"[level]\n",
    "data/Tests/case.txt": b"a test folder deep down",
    "tests/unit.txt": b"tests",
    "lib/python/__pycache__/m.pyc": b"cache",
    "lib/python/m.py": b"print()",
    "bad\x01name/x": b"a name Windows refuses, in a folder left out",
}


def shippable_app(tmp):
    """TREE without the name Windows refuses, in tmp/app; its path."""
    app = os.path.join(tmp, "app")
    make_tree(app, {k: v for k, v in TREE.items() if "\x01" not in k})
    return app


def packed(launcher):
    """{name: content} of a written launcher or attached-data file."""
    with open(launcher, "rb") as f:
        data = f.read()
    at, length, _ = find_block(data)
    return {name: content for name, _, _, content in parse_stream(zstd_decode(data[at + 3:at + 3 + length]))}


class Patterns(unittest.TestCase):
    CASES = [
        # (patterns as arguments, names packed besides App.exe)
        ([], {"App.PDB", "core.dll", "core.pdb", "keep.pdb", "data\\level.ini", "data\\Tests\\case.txt",
              "tests\\unit.txt", "lib\\python\\__pycache__\\m.pyc", "lib\\python\\m.py"}),
        (["--exclude", "*.pdb"], {"core.dll", "data\\level.ini", "data\\Tests\\case.txt", "tests\\unit.txt",
                                  "lib\\python\\__pycache__\\m.pyc", "lib\\python\\m.py"}),
        (["--exclude", "*.pdb", "--include", "KEEP.pdb"], {"keep.pdb", "core.dll", "data\\level.ini",
                                                         "data\\Tests\\case.txt", "tests\\unit.txt",
                                                         "lib\\python\\__pycache__\\m.pyc", "lib\\python\\m.py"}),
        # "tests/" is a folder at any depth, in any case; "/tests/" only the top one.
        (["--exclude", "tests/", "--exclude", "**/__pycache__/", "--exclude", "*.pdb"],
         {"core.dll", "data\\level.ini", "lib\\python\\m.py"}),
        (["--exclude", "/tests/", "--exclude", "*.pdb"],
         {"core.dll", "data\\level.ini", "data\\Tests\\case.txt", "lib\\python\\__pycache__\\m.pyc",
          "lib\\python\\m.py"}),
        # The last match decides: an include before the exclude is undone.
        (["--include", "keep.pdb", "--exclude", "*.pdb", "--exclude", "data/", "--exclude", "lib/",
          "--exclude", "tests"], {"core.dll"}),
    ]

    def test_what_each_list_of_patterns_packs(self):
        with TempDir() as tmp:
            app = shippable_app(tmp)
            for patterns, expected in self.CASES:
                with self.subTest(patterns=patterns):
                    out = os.path.join(tmp, "out.exe")
                    result = run(app, "--main", "App.exe", "-o", out, "--level", "1", *patterns)
                    self.assertEqual(result.returncode, 0, text(result.stderr))
                    files = packed(out)
                    self.assertEqual(set(files), expected | {"App.exe"})
                    left = len(TREE) - 1 - len(expected) - 1
                    summary = text(result.stdout)
                    if left:
                        self.assertRegex(summary, r"left out +%d files?, " % left)
                    else:
                        self.assertNotIn("left out", summary)

    def test_a_left_out_folder_is_not_checked(self):
        with TempDir() as tmp:
            app = os.path.join(tmp, "app")
            make_tree(app, TREE)
            out = os.path.join(tmp, "out.exe")
            refused = run(app, "--main", "App.exe", "-o", out)
            self.assertEqual(refused.returncode, 1)
            self.assertIn("control character", text(refused.stderr))
            result = run(app, "--main", "App.exe", "-o", out, "--exclude", "bad?name/")
            self.assertEqual(result.returncode, 0, text(result.stderr))

    def test_the_main_program_cannot_be_left_out(self):
        cases = [
            (["--exclude", "*.EXE"], '"*.EXE" leaves out bin/App.exe'),
            (["--exclude", "bin/"], '"bin/" leaves out its folder bin'),
            # A folder left out keeps what is below it, the main program too.
            (["--exclude", "bin", "--include", "bin/App.exe"], '"bin" leaves out its folder bin'),
        ]
        with TempDir() as tmp:
            app = os.path.join(tmp, "app")
            make_tree(app, {"bin/App.exe": PROGRAM, "x.txt": b"x"})
            out = os.path.join(tmp, "out.exe")
            for patterns, message in cases:
                with self.subTest(patterns=patterns):
                    result = run(app, "--main", "bin/App.exe", "-o", out, *patterns)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn("the main program cannot be left out", text(result.stderr))
                    self.assertIn(message, text(result.stderr))
                    self.assertFalse(os.path.exists(out))

    def test_backslashes_separate_folders(self):
        with TempDir() as tmp:
            app = shippable_app(tmp)
            out = os.path.join(tmp, "out.exe")
            result = run(app, "--main", "App.exe", "-o", out, "--level", "1", "--exclude", "data\\Tests\\",
                         "--exclude", "lib\\python\\__pycache__\\", "--exclude", "\\*.pdb")
            self.assertEqual(result.returncode, 0, text(result.stderr))
            self.assertEqual(set(packed(out)), {"App.exe", "core.dll", "data\\level.ini", "tests\\unit.txt",
                                                "lib\\python\\m.py"})
            self.assertNotIn("warning", text(result.stderr))

    def test_patterns_that_would_take_ages_tried_way_by_way(self):
        # "*a" 30 times over a name of 200 "a"s without its "b" has about
        # 10^35 ways to be tried one after another; "**/" 50 times over 60
        # folders as many. Each name is one pass here.
        stars = "*a" * 30 + "*b"
        folders = "**/" * 50 + "x.txt"
        deep = "/".join(["d"] * 60)
        with TempDir() as tmp:
            app = os.path.join(tmp, "app")
            make_tree(app, {"App.exe": PROGRAM, "a" * 200: b"1", "a" * 200 + "b": b"2", deep + "/x.txt": b"3",
                            deep + "/y.txt": b"4", "a" * 120 + "/" + "a" * 120 + "/z": b"5"})
            result = run(app, "--main", "App.exe", "-o", os.path.join(tmp, "o.exe"), "--exclude", stars,
                         "--exclude", folders, "--exclude", "/" + "*a" * 30 + "/**", "--dry-run", "--json")
            self.assertEqual(result.returncode, 0, text(result.stderr))
            document = json.loads(result.stdout)
            self.assertEqual([(p["pattern"], p["files"]) for p in document["left_out"]["patterns"]],
                             [(stars, 1), (folders, 1), ("/" + "*a" * 30 + "/**", 1)])
            self.assertEqual(sorted(e["name"] for e in document["entries"]),
                             ["App.exe", "a" * 200, deep.replace("/", "\\") + "\\y.txt"])

    def test_a_pattern_that_decides_nothing_is_warned_about(self):
        cases = [
            # (patterns, the warnings' texts)
            (["--exclude", "*.pbd"], ['--exclude "*.pbd": matches no name in {app}']),
            (["--exclude", "data/", "--include", "data/level.ini"],
             ['--include "data/level.ini": matches data/level.ini, inside the folder data/ that --exclude "data/" '
              'leaves out; a folder left out is not read, so nothing in it is packed']),
            (["--exclude", "lib/", "--include", "*.py", "--exclude", "nothing/"],
             ['--include "*.py": matches lib/python/m.py, inside the folder lib/ that --exclude "lib/" leaves out',
              '--exclude "nothing/": matches no name in {app}']),
            # A file named like a folders-only pattern is no match.
            (["--exclude", "core.dll/"], ['--exclude "core.dll/": matches no name']),
            # Patterns that decide a name or match one in a folder left out say nothing.
            (["--exclude", "data/", "--exclude", "*.ini", "--include", "App.exe"], []),
        ]
        with TempDir() as tmp:
            app = shippable_app(tmp)
            for patterns, warnings in cases:
                with self.subTest(patterns=patterns):
                    result = run(app, "--main", "App.exe", "-o", os.path.join(tmp, "o.exe"), "--dry-run", "--json",
                                 *patterns)
                    self.assertEqual(result.returncode, 0, text(result.stderr))
                    said = json.loads(result.stdout)["warnings"]
                    self.assertEqual(len(said), len(warnings), said)
                    for warning, line in zip(warnings, said):
                        self.assertIn(warning.format(app=app), line)
                        self.assertIn(line, text(result.stderr))

    def test_bad_patterns_are_refused(self):
        for pattern, message in [("", "empty"), ("[a-", 'without its "]"'), ("a//b", "empty component")]:
            with self.subTest(pattern=pattern):
                result = run("app", "--main", "a.exe", "-o", "o.exe", "--exclude", pattern)
                self.assertEqual(result.returncode, 1)
                self.assertIn("--exclude", text(result.stderr))
                self.assertIn(message, text(result.stderr))


class DryRun(unittest.TestCase):
    def test_lists_what_would_be_packed_and_writes_nothing(self):
        with TempDir() as tmp:
            app = shippable_app(tmp)
            out = os.path.join(tmp, "out.exe")
            depfile = os.path.join(tmp, "out.d")
            result = run(app, "--main", "App.exe", "-o", out, "--exclude", "*.pdb", "--exclude", "tests/",
                         "--dry-run", "--depfile", depfile)
            self.assertEqual(result.returncode, 0, text(result.stderr))
            self.assertEqual(sorted(os.listdir(tmp)), ["app"])
            listing = text(result.stdout)
            self.assertRegex(listing, r"\n +%d  core\.dll\n" % len(TREE["core.dll"]))
            self.assertRegex(listing, r"\n +%d  lib\\python\\m\.py\n" % len(TREE["lib/python/m.py"]))
            self.assertRegex(listing, r"\n +%d  data/Tests/  \(tests/\)\n" % len(TREE["data/Tests/case.txt"]))
            self.assertNotRegex(listing, r"  core\.pdb\n")
            self.assertIn("core.pdb  (*.pdb)", listing)
            self.assertRegex(listing, r"pattern \*\.pdb +left out 3 files")
            self.assertRegex(listing, r"pattern tests/ +left out 2 files")  # tests/ and data/Tests/

            document = json.loads(run(app, "--main", "App.exe", "-o", out, "--exclude", "*.pdb", "--exclude", "tests/",
                                      "--dry-run", "--json", check=True).stdout)
            self.assertEqual(sorted(os.listdir(tmp)), ["app"])
            self.assertEqual(document["command"], "dry-run")
            self.assertNotIn("output", document)
            listed = re.findall(r"^ +(\d+)  (\S+)$", listing.split("left out by")[0], re.MULTILINE)
            self.assertEqual([(e["name"], e["size"]) for e in document["entries"]],
                             [(name, int(size)) for size, name in listed])
            self.assertEqual([(p["pattern"], p["files"]) for p in document["left_out"]["patterns"]],
                             [("*.pdb", 3), ("tests/", 2)])


class ProjectFile(unittest.TestCase):
    def test_keys_paths_and_the_command_line_over_them(self):
        with TempDir() as tmp:
            project = os.path.join(tmp, "project")
            make_tree(os.path.join(project, "dist"), {k: v for k, v in TREE.items() if "\x01" not in k})
            with open(os.path.join(project, "quarlo.toml"), "w") as f:
                f.write('app-dir = "dist"\nmain = "App.exe"\noutput = "out/Tool.exe"\n'
                        'exclude = ["*.pdb", "tests/"]\ninclude = "keep.pdb"\nlevel = 3\ncompany = "Acme"\n')
            os.makedirs(os.path.join(project, "out"))
            elsewhere = os.path.join(tmp, "elsewhere")
            os.makedirs(elsewhere)
            result = run("--config", "../project/quarlo.toml", "--company", "Other", "--exclude", "lib/",
                         "--json", "--quiet", cwd=elsewhere)
            self.assertEqual(result.returncode, 0, text(result.stderr))
            launcher = os.path.join(project, "out", "Tool.exe")
            self.assertEqual(set(packed(launcher)), {"App.exe", "core.dll", "keep.pdb", "data\\level.ini"})
            document = json.loads(result.stdout)
            settings = document["settings"]
            self.assertEqual(settings["company"], {"value": "Other", "from": "option"})
            self.assertEqual(settings["level"], {"value": 3, "from": "config file"})
            self.assertEqual(settings["window-log"], {"value": 24, "from": "default"})
            self.assertEqual(settings["exclude"]["value"], ["*.pdb", "tests/", "!keep.pdb", "lib/"])
            self.assertEqual(settings["exclude"]["from"], "option")
            self.assertEqual(os.path.realpath(os.path.join(elsewhere, document["output"]["path"])),
                             os.path.realpath(launcher))

    def test_backslashes_in_paths_and_patterns_separate_folders(self):
        with TempDir() as tmp:
            make_tree(os.path.join(tmp, "project", "dist"), {"App.exe": PROGRAM, "data/a.txt": b"a", "data/b.txt": b"b"})
            os.makedirs(os.path.join(tmp, "project", "out"))
            with open(os.path.join(tmp, "project", "quarlo.toml"), "w") as f:
                f.write("app-dir = 'dist\\'\nmain = 'App.exe'\noutput = 'out\\Tool.exe'\nexclude = 'data\\b.txt'\n"
                        "include = ['none\\']\n")
            result = run("--config", os.path.join("project", "quarlo.toml"), "--quiet", cwd=tmp)
            self.assertEqual(result.returncode, 0, text(result.stderr))
            self.assertEqual(set(packed(os.path.join(tmp, "project", "out", "Tool.exe"))), {"App.exe", "data\\a.txt"})
            self.assertIn('quarlo.toml:5: include "none\\": matches no name in project/dist', text(result.stderr))

    def test_the_command_line_chooses_the_subsystem_over_the_file(self):
        for in_file, option, console in (("console = true", "--gui", False), ("gui = true", "--console", True)):
            with self.subTest(in_file), TempDir() as tmp:
                make_tree(os.path.join(tmp, "dist"), {"App.exe": PROGRAM})
                with open(os.path.join(tmp, "quarlo.toml"), "w") as f:
                    f.write('app-dir = "dist"\nmain = "App.exe"\noutput = "Tool.exe"\n%s\n' % in_file)
                result = run("--config", "quarlo.toml", option, "--json", "--quiet", cwd=tmp)
                self.assertEqual(result.returncode, 0, text(result.stderr))
                settings = json.loads(result.stdout)["settings"]
                self.assertEqual(settings["console"], {"value": console, "from": "option"})
                self.assertEqual(settings["gui"], {"value": not console, "from": "option"})
                with open(os.path.join(tmp, "Tool.exe"), "rb") as f:
                    image = f.read()
                optional = struct.unpack_from("<I", image, 0x3C)[0] + 24
                self.assertEqual(struct.unpack_from("<H", image, optional + 68)[0], 3 if console else 2)

    def test_errors_name_the_file_line_and_key_and_write_nothing(self):
        cases = [
            ('main = "App.exe"\nlevell = 3\n', ":2: levell: unknown key"),
            ('main = "App.exe"\n\nlevel = "3"\n', ":3: level: expected an integer, not a string"),
            ('level = 30\n', ":1: level = 30: expected a number from 1 to 22"),
            ('console = "yes"\n', ":1: console: expected true or false, not a string"),
            ('exclude = ["*.pdb",\n  7]\n', ":2: exclude: expected strings in the array, not an integer"),
            ('exclude = "a//b"\n', ':1: exclude "a//b": holds an empty component'),
            ('verify = "x.exe"\n', ":1: verify: a command-line option only"),
            ('app-version = "1.2"\n', ":1: app-version 1.2: expected four numbers"),
            ('main = "App.exe\n', ":1: not a TOML file"),
            ('\n\ncompany = ""\n', ":3: company: the value is empty"),
            ('product = "a\\u0007b"\n', ':1: product a\\x07b: holds a control character'),
            # Values judged with the other settings still name their line.
            ('\nspec = \'{CACHE_DIR}\\..\\x\'\n', ':2: spec "{CACHE_DIR}\\..\\x": '),
            ('spec = \'{CACHE_DIR}\\x\'\nkeep-builds = 2\n', ":2: keep-builds: the last folder of --spec"),
            ('icon = "missing.ico"\n', ":1: icon {tmp}/missing.ico: cannot read the icon"),
        ]
        with TempDir() as tmp:
            make_tree(os.path.join(tmp, "dist"), {"App.exe": PROGRAM})
            config = os.path.join(tmp, "quarlo.toml")
            for content, message in cases:
                message = message.replace("{tmp}", tmp)
                with self.subTest(content=content):
                    with open(config, "w") as f:
                        f.write(content)
                    result = run("--config", config, os.path.join(tmp, "dist"), "--main", "App.exe", "-o",
                                 os.path.join(tmp, "o.exe"))
                    self.assertEqual(result.returncode, 1, text(result.stdout))
                    self.assertIn(config + message, text(result.stderr))
                    self.assertEqual(sorted(os.listdir(tmp)), ["dist", "quarlo.toml"])

    def test_print_config_reads_back_to_the_same_launcher(self):
        with TempDir() as tmp:
            make_tree(os.path.join(tmp, "dist"), {k: v for k, v in TREE.items() if "\x01" not in k})
            arguments = ["dist", "--main", "App.exe", "-o", "first.exe", "--exclude", "*.pdb", "--include",
                         "keep.pdb", "--company", "Acme", "--level", "2", "--console", "--copyright", 'C "2"']
            printed = run(*arguments, "--print-config", cwd=tmp)
            self.assertEqual(printed.returncode, 0, text(printed.stderr))
            self.assertEqual(os.listdir(tmp), ["dist"])
            lines = text(printed.stdout)
            self.assertRegex(lines, r'\ncompany = "Acme" +# option\n')
            self.assertRegex(lines, r'\n# product = "first" +# default')
            parsed = tomllib.loads(lines)
            self.assertEqual(parsed["exclude"], ["*.pdb", "!keep.pdb"])
            self.assertEqual(parsed["copyright"], 'C "2"')
            with open(os.path.join(tmp, "quarlo.toml"), "w") as f:
                f.write(lines)
            self.assertEqual(run(*arguments, "--quiet", cwd=tmp).returncode, 0)
            again = run("--config", "quarlo.toml", "-o", "second.exe", "--product", "first",
                        "--original-filename", "first.exe", "--internal-name", "first", "--quiet", cwd=tmp)
            self.assertEqual(again.returncode, 0, text(again.stderr))
            with open(os.path.join(tmp, "first.exe"), "rb") as a, open(os.path.join(tmp, "second.exe"), "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_print_config_takes_the_looks_the_pack_takes(self):
        from packtest import bitmap_image, icon_group, pe_image, version_resource
        group, images = icon_group([bitmap_image(1), bitmap_image(2)])
        program = pe_image(resources=[
            (16, 1, 0x409, version_resource([("040904B0", {"CompanyName": "Nordvik Softworks AS",
                                                           "ProductName": "Fjordline", "LegalCopyright": "(c) N"})],
                                            file_version=(4, 2, 17, 301))),
            (14, 1, 0x409, group), *[(3, number, 0x409, image) for number, image in images]])
        cases = [
            # (options beyond the folder, the main program and the output)
            [],
            ["--company", "Other AS", "--level", "4", "--exclude", "*.pdb"],
            ["--spec", "{CACHE_DIR}\\fixed\\{BUILD_ID}", "--app-version", "1.2.3.4", "--description", "D"],
        ]
        with TempDir() as tmp:
            make_tree(os.path.join(tmp, "dist"), {"App.exe": program, "x.pdb": b"x"})
            for options in cases:
                with self.subTest(options=options):
                    arguments = ["dist", "--main", "App.exe", "-o", "Fjord.exe", *options]
                    printed = run(*arguments, "--print-config", cwd=tmp)
                    self.assertEqual(printed.returncode, 0, text(printed.stderr))
                    self.assertEqual(sorted(os.listdir(tmp)), ["dist"])
                    shown = {}
                    for line in text(printed.stdout).splitlines()[2:]:
                        setting, _, comment = line.removeprefix("# ").rpartition(" # ")
                        shown.update({key: (value, comment.strip().split(":")[0])
                                      for key, value in tomllib.loads(setting).items()})
                    packed = json.loads(run(*arguments, "--json", cwd=tmp, check=True).stdout)
                    os.remove(os.path.join(tmp, "Fjord.exe"))
                    build_id = packed["build_id"]
                    self.assertEqual(set(shown), set(packed["settings"]))
                    for key, setting in packed["settings"].items():
                        if key == "json":
                            continue  # on in the pack that prints the document only
                        value, origin = shown[key]
                        self.assertEqual(origin, setting["from"], key)
                        if setting["value"] is not None:
                            if key == "spec":
                                value = value.replace("{BUILD_ID}", build_id)
                            self.assertEqual(value, setting["value"], key)
            self.assertEqual(shown["company"], ("Nordvik Softworks AS", "main program"))
            self.assertEqual(shown["app-version"], ("1.2.3.4", "option"))

    def test_a_project_file_larger_than_a_person_writes_is_refused_with_its_size(self):
        limit = 200 << 20  # well below what reading 100 MB of TOML takes
        with TempDir() as tmp:
            make_tree(os.path.join(tmp, "dist"), {"App.exe": PROGRAM})
            config = os.path.join(tmp, "quarlo.toml")
            for size, refused in ((1 << 20, False), ((1 << 20) + 1, True), (100 << 20, True)):
                with self.subTest(size=size):
                    head = 'app-dir = "dist"\nmain = "App.exe"\noutput = "o.exe"\ncompany = "'
                    with open(config, "w") as f:
                        f.write(head + "x" * (size - len(head) - 2) + '"\n')
                    self.assertEqual(os.path.getsize(config), size)
                    result = run("--config", config, "--dry-run", preexec_fn=lambda: resource.setrlimit(
                        resource.RLIMIT_AS, (limit, limit)))
                    if refused:
                        self.assertEqual(result.returncode, 1, text(result.stderr))
                        self.assertEqual(text(result.stderr), "quarlo-pack: error: %s: the project file is %d bytes; a "
                                         "project file holds at most 1048576 (1 MiB)\n" % (config, size))
                    else:
                        self.assertIn("longer than", text(result.stderr))  # read, and its company judged


class Options(unittest.TestCase):
    def test_an_option_in_place_of_a_file_is_refused_naming_both(self):
        cases = [
            ["app", "--main", "a.exe", "-o", "--depfile", "o.d"],
            ["app", "--main", "a.exe", "-o", "o.exe", "--depfile", "--json"],
            ["app", "--main", "a.exe", "-o", "o.exe", "--icon", "--quiet"],
            ["--config", "--json"],
            ["--attached-data", "--emit-attached-data", "x"],
            ["--app-dir", "--main", "a.exe", "-o", "o.exe"],
            ["app", "--main", "--quiet", "-o", "o.exe"],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments), TempDir() as tmp:
                result = run(*arguments, cwd=tmp)
                self.assertEqual(result.returncode, 1, text(result.stderr))
                at = next(i for i, a in enumerate(arguments) if a.startswith("-") and i + 1 < len(arguments)
                          and arguments[i + 1].startswith("--"))
                option, value = arguments[at], arguments[at + 1]
                self.assertEqual(text(result.stderr), "quarlo-pack: error: %s %s: %s takes a file, not the option %s; "
                                 "give the file right after %s (./%s for a file of that name)\n"
                                 % (option, value, option, value, option, value))
                self.assertEqual(os.listdir(tmp), [])

    def test_the_launcher_inspected_may_follow_the_options(self):
        with TempDir() as tmp:
            app = shippable_app(tmp)
            out = os.path.join(tmp, "out.exe")
            run(app, "--main", "App.exe", "-o", out, "--level", "1", "--quiet", check=True)
            for command in ("--verify", "--list"):
                with self.subTest(command):
                    after = run(command, "--json", out)
                    self.assertEqual(after.returncode, 0, text(after.stderr))
                    before = run(command, out, "--json")
                    self.assertEqual(json.loads(after.stdout), json.loads(before.stdout))
            extracted = run("--extract", "--quiet", out, os.path.join(tmp, "x"))
            self.assertEqual(extracted.returncode, 0, text(extracted.stderr))
            self.assertEqual(set(os.listdir(os.path.join(tmp, "x"))), set(os.listdir(app)))
            missing = run("--verify", "--json")
            self.assertEqual(text(missing.stderr), "quarlo-pack: error: --verify: needs the launcher (--verify FILE)\n")


DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "json-output.md")


def object_keys(text):
    """The keys at the top level of the first {...} in text, as the document names them: {"a", "b": [...]}."""
    start = text.index("{")
    keys, depth, i = [], 0, start
    while i < len(text):
        c = text[i]
        if c in "{[":
            depth += 1
        elif c in "}]":
            depth -= 1
            if depth == 0:
                return keys
        elif c == '"':
            end = text.index('"', i + 1)
            before = text[start:i].rstrip()
            if depth == 1 and not before.endswith(":"):
                keys.append(text[i + 1:end])
            i = end
        i += 1
    raise AssertionError("no closing brace in %r" % text)


def documented_fields():
    """{section title: {field: its value column}} of the tables of docs/json-output.md."""
    sections, title = {}, None
    with open(DOCS, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                title = line[3:].strip()
                sections[title] = {}
            match = re.match(r"^\| `([a-z_0-9]+)`[^|]*\| (.*) \|$", line)
            if match and title is not None:
                sections[title][match.group(1)] = match.group(2)
    return sections


class Json(unittest.TestCase):
    def test_the_document_holds_the_facts_of_the_launcher(self):
        with TempDir() as tmp:
            app = shippable_app(tmp)
            out = os.path.join(tmp, "out.exe")
            result = run(app, "--main", "App.exe", "-o", out, "--exclude", "*.pdb", "--json", "--level", "5")
            self.assertEqual(result.returncode, 0, text(result.stderr))
            document = json.loads(result.stdout)
            self.assertEqual(document["schema"], 2)
            self.assertEqual(document["command"], "pack")
            self.assertIn("build_id", document)
            with open(out, "rb") as f:
                data = f.read()
            self.assertEqual(document["output"], {"path": out, "size": len(data),
                                                  "sha256": hashlib.sha256(data).hexdigest(),
                                                  "subsystem": "console", "subsystem_reason": "as the main program"})
            at, length, block = find_block(data)
            self.assertEqual(document["frame"]["size"], block)
            self.assertEqual(document["frame"]["level"], 5)
            entries = parse_stream(zstd_decode(data[at + 3:at + 3 + length]))
            self.assertEqual([(e["name"], e["size"], e["crc32"]) for e in document["entries"]],
                             [(name, size, checksum) for name, size, checksum, _ in entries])
            self.assertEqual(document["left_out"]["files"], 3)
            self.assertEqual(document["left_out"]["patterns"], [{"pattern": "*.pdb", "files": 3,
                                                                 "bytes": 7 + 12 + 14}])
            self.assertEqual(document["warnings"], [])

    def test_the_reference_names_every_field_of_every_document(self):
        docs = documented_fields()
        common = docs["Every document"]
        with TempDir() as tmp:
            app = shippable_app(tmp)
            out, block = os.path.join(tmp, "out.exe"), os.path.join(tmp, "block.bin")
            documents = {  # section of the reference: documents of it
                "A pack and `--dry-run`": [
                    run(app, "--main", "App.exe", "-o", out, "--exclude", "*.pdb", "--json", "--version-string",
                        "Comments=c", "--emit-attached-data", block, check=True),
                    run(app, "--main", "App.exe", "-o", out, "--exclude", "*.pdb", "--json", "--dry-run", check=True),
                    run("--attached-data", block, "-o", os.path.join(tmp, "placed.exe"), "--json", check=True)],
                "`--list` and `--verify`": [run("--list", out, "--json", check=True),
                                            run("--verify", out, "--json", check=True)],
            }
            # A document may leave fields of an object out (a frame of --attached-data holds only its
            # size), but every field named is in some document, and no document holds one not named.
            for section, results in documents.items():
                fields = dict(common, **docs[section])
                seen, inner = set(), {}
                for result in results:
                    document = json.loads(result.stdout)
                    for key, value in document.items():
                        with self.subTest(section=section, command=document["command"], field=key):
                            self.assertIn(key, fields, "not in the reference")
                            seen.add(key)
                            said = fields[key]
                            if key == "settings":
                                listed = re.findall(r"`([a-z-]+)`", said.split(":")[0])
                                self.assertEqual(sorted(value), sorted(listed))
                                continue
                            items = [value] if isinstance(value, dict) else value if isinstance(value, list) else []
                            for item in items:
                                if isinstance(item, dict):
                                    self.assertLessEqual(set(item), set(object_keys(said)))
                                    inner.setdefault(key, set()).update(item)
                for key, keys in inner.items():
                    self.assertEqual(keys, set(object_keys(fields[key])), "%s: %s" % (section, key))
                self.assertEqual(set(fields) - seen, set(), "in the reference, in no %s document" % section)
            extract = run("--extract", out, os.path.join(tmp, "x"), "--json")
            self.assertEqual(extract.returncode, 1)
            self.assertIn("--json: --extract prints no JSON document", text(extract.stderr))
            self.assertFalse(os.path.exists(os.path.join(tmp, "x")))

    def test_list_carries_every_setting_its_text_shows(self):
        from packtest import pe_image, version_resource
        program = pe_image(resources=[(16, 1, 0x409, version_resource(
            [("040904B0", {"CompanyName": "Program Co", "ProductName": "Program", "Comments": "Theirs",
                           "ProductVersion": "3.1"})], file_version=(3, 1, 4, 1)))])
        with TempDir() as tmp:
            make_tree(os.path.join(tmp, "app"), {"App.exe": program})
            out = os.path.join(tmp, "o.exe")
            run(os.path.join(tmp, "app"), "--main", "App.exe", "-o", out, "--version-string", "SpecialBuild=s1",
                "--unpack-window", "--keep-builds", "2", "--copyright", "(c) O", "-q", check=True)
            listing = text(run("--list", out, check=True).stdout)
            settings = json.loads(run("--list", out, "--json", check=True).stdout)["settings"]
            said = {"the main program's": "main program", "given when packed": "launcher",
                    "the built-in default": "default", "as the product": "product",
                    "as the file version": "file version", "Quarlo's own, the built-in default": "default"}
            keys = {"version": "app-version", "file version": "file-version", "product version": "product-version"}
            rows = re.findall(r"^(file version|product version|[A-Za-z][\w-]*) +(.*)  \((.*)\)$", listing, re.M)
            self.assertGreaterEqual(len(rows), 10, listing)
            strings = []
            for field, value, origin in rows:
                with self.subTest(field):
                    key = keys.get(field, field)
                    if key not in settings:
                        strings.append(("%s=%s" % (field, value), said[origin]))
                        continue
                    self.assertEqual(settings[key], {"value": "" if value == "(none)" else value,
                                                     "from": said[origin]})
            self.assertEqual(settings["version-string"]["value"], [s for s, _ in strings])
            self.assertEqual(strings, [("Comments=Theirs", "main program"), ("SpecialBuild=s1", "launcher")])
            self.assertEqual(settings["product-version"], {"value": "3.1", "from": "main program"})
            self.assertIn("window     while a long first start unpacks", listing)
            self.assertEqual(settings["unpack-window"], {"value": True, "from": "launcher"})
            self.assertIn("old builds removed but the 2 most recent", listing)
            self.assertEqual(settings["keep-builds"], {"value": 2, "from": "launcher"})
            self.assertEqual(settings["no-error-dialog"]["value"], "errors     on the standard streams only" in listing)

    def test_list_and_verify_hold_the_facts_of_the_text(self):
        with TempDir() as tmp:
            app = shippable_app(tmp)
            out = os.path.join(tmp, "out.exe")
            summary = text(run(app, "--main", "App.exe", "-o", out, "--company", "Acme", check=True).stdout)
            listing = text(run("--list", out, check=True).stdout)
            listed = json.loads(run("--list", out, "--json", check=True).stdout)
            self.assertEqual(listed["command"], "list")
            self.assertRegex(summary, r"sha-256 +%s\n" % listed["launcher"]["sha256"])
            self.assertEqual(listed["settings"]["company"], {"value": "Acme", "from": "launcher"})
            rows = re.findall(r"^ *(\d+)  ([0-9a-f]{8})  (.+)$", listing, re.MULTILINE)
            self.assertEqual([(e["name"], e["size"], e["crc32"]) for e in listed["entries"]],
                             [(name, int(size), int(crc, 16)) for size, crc, name in rows])
            self.assertIn("attached   %d bytes at offset 0x%x" % (listed["frame"]["size"], listed["frame"]["offset"]),
                          listing)
            self.assertIn("window 2^%d" % listed["frame"]["window_log"], listing)
            verified = json.loads(run("--verify", out, "--json", check=True).stdout)
            self.assertEqual((verified["verdict"], verified["problems"]), ("ok", []))
            self.assertEqual(verified["entries"], listed["entries"])

            # One byte of the frame changed: the verdict and the problem, as the text says it.
            with open(out, "rb") as f:
                data = bytearray(f.read())
            at, length, _ = find_block(bytes(data))
            data[at + 3 + length // 2] ^= 0xFF
            with open(out, "wb") as f:
                f.write(data)
            damaged = run("--verify", out, "--json")
            self.assertEqual(damaged.returncode, 2)
            document = json.loads(damaged.stdout)
            self.assertEqual(document["verdict"], "not ok")
            said = text(run("--verify", out).stdout).splitlines()
            self.assertTrue(document["problems"])
            self.assertEqual(["%s: %s" % (out, problem) for problem in document["problems"]], said[:-1])
            self.assertEqual(said[-1], "%s: not ok: %d problem%s" % (out, len(document["problems"]),
                                                                      "" if len(document["problems"]) == 1 else "s"))

    def test_each_setting_says_where_it_came_from(self):
        from packtest import pe_image, version_resource
        program = pe_image(resources=[(16, 1, 0x409, version_resource(
            [("040904B0", {"CompanyName": "Program Co", "ProductName": "Program", "LegalCopyright": "(c) P"})],
            file_version=(3, 1, 4, 1)))])
        with TempDir() as tmp:
            make_tree(os.path.join(tmp, "app"), {"App.exe": program})
            with open(os.path.join(tmp, "quarlo.toml"), "w") as f:
                f.write('product = "From File"\nlevel = 4\n')
            result = run("app", "--main", "App.exe", "-o", "o.exe", "--config", "quarlo.toml", "--copyright", "(c) O",
                         "--json", cwd=tmp)
            self.assertEqual(result.returncode, 0, text(result.stderr))
            document = json.loads(result.stdout)
            settings = document["settings"]
            expected = {"company": ("Program Co", "main program"), "product": ("From File", "config file"),
                        "app-version": ("3.1.4.1", "main program"), "copyright": ("(c) O", "option"),
                        "level": (4, "config file"), "threads": (None, "default"),
                        "spec": ("{CACHE_DIR}\\Program Co\\From File\\3.1.4.1-%s" % document["build_id"],
                                 "default")}
            self.assertEqual({key: (settings[key]["value"], settings[key]["from"]) for key in expected}, expected)
            listed = json.loads(run("--list", os.path.join(tmp, "o.exe"), "--json", check=True).stdout)
            self.assertRegex(document["build_id"], r"^[a-z0-9]{10}$")
            self.assertEqual(listed["build_id"], document["build_id"])

    def test_warnings_are_in_the_document(self):
        from packtest import manifest_asking, pe_image
        with TempDir() as tmp:
            app = os.path.join(tmp, "app")
            make_tree(app, {"App.exe": pe_image(manifest=manifest_asking("requireAdministrator"))})
            result = run(app, "--main", "App.exe", "-o", os.path.join(tmp, "o.exe"), "--json")
            self.assertEqual(result.returncode, 0, text(result.stderr))
            warnings = json.loads(result.stdout)["warnings"]
            self.assertEqual(len(warnings), 1)
            self.assertIn(warnings[0], text(result.stderr))


class Depfile(unittest.TestCase):
    def test_lists_the_output_then_every_file_and_folder_read(self):
        with TempDir() as tmp:
            app = os.path.join(tmp, "my app")
            make_tree(app, {"App.exe": PROGRAM, "da ta/one#1.txt": b"1", "da ta/$x": b"2", "skip.pdb": b"3",
                            "empty": None})
            out = os.path.join(tmp, "o ut.exe")
            depfile = os.path.join(tmp, "o.d")
            result = run(app, "--main", "App.exe", "-o", out, "--exclude", "*.pdb", "--depfile", depfile, "--quiet")
            self.assertEqual(result.returncode, 0, text(result.stderr))
            with open(depfile) as f:
                content = f.read()
            target, _, rest = content.partition(": \\\n")
            escape = lambda path: path.replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")
            self.assertEqual(target, escape(out))
            inputs = [line.strip().rstrip("\\").strip() for line in rest.splitlines()]
            expected = [app, app + "/da ta", app + "/empty", app + "/App.exe", app + "/da ta/$x",
                        app + "/da ta/one#1.txt"]
            self.assertEqual(inputs, [escape(path) for path in expected])

    def test_make_reads_it(self):
        # make itself: the rule is up to date, and out of date once a file of the folder changes.
        with TempDir() as tmp:
            app = os.path.join(tmp, "a p")
            make_tree(app, {"App.exe": PROGRAM, "d/x.txt": b"1"})
            run(app, "--main", "App.exe", "-o", os.path.join(tmp, "o.exe"), "--depfile",
                os.path.join(tmp, "o.d"), "--quiet", check=True)
            with open(os.path.join(tmp, "Makefile"), "w") as f:
                f.write("include o.d\n%s/o.exe:\n\t@echo packing\n" % tmp)
            def question():
                return subprocess.run(["make", "-q", "-C", tmp, tmp + "/o.exe"], capture_output=True).returncode
            self.assertEqual(question(), 0)
            later = os.stat(os.path.join(tmp, "o.exe")).st_mtime + 10
            os.utime(os.path.join(app, "d", "x.txt"), (later, later))
            self.assertEqual(question(), 1)


class Streams(unittest.TestCase):
    def test_progress_goes_to_standard_error_when_asked(self):
        with TempDir() as tmp:
            app = os.path.join(tmp, "app")
            make_tree(app, {"App.exe": PROGRAM, "big.bin": os.urandom(1 << 20)})
            out = os.path.join(tmp, "o.exe")
            piped = run(app, "--main", "App.exe", "-o", out, "--level", "1")
            self.assertEqual(piped.returncode, 0)
            self.assertNotIn("compressing", text(piped.stdout) + text(piped.stderr))
            asked = run(app, "--main", "App.exe", "-o", out, "--level", "1", "--progress")
            self.assertIn("compressing: 100%", text(asked.stderr))
            self.assertNotIn("compressing", text(asked.stdout))
            self.assertIn("sha-256", text(asked.stdout))


class ManualPage(unittest.TestCase):
    def test_the_page_has_every_option_of_help(self):
        page = run("--man-page")
        self.assertEqual(page.returncode, 0)
        roff = text(page.stdout)
        helped = re.findall(r"^  (?:-\w, )?(--[a-z-]+)", text(run("--help").stdout), re.MULTILINE)
        self.assertGreater(len(helped), 20)
        for option in helped:
            self.assertIn("\\fB" + option.replace("-", "\\-"), roff.replace("\\fB\\-q, ", "\\fB").replace(
                "\\fB\\-o, ", "\\fB").replace("\\fB\\-h, ", "\\fB"))
        rendered = subprocess.run(["man", "--warnings", "-l", "-"], input=page.stdout, capture_output=True,
                                  env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual(rendered.returncode, 0)
        self.assertEqual(text(rendered.stderr), "")
        self.assertIn("--exclude PATTERN", text(rendered.stdout).replace("\u2010", "-"))


if __name__ == "__main__":
    unittest.main()
