"""The launcher starts its first entry with its own arguments (argument 0 made its
full module path), standard handles and environment, waits for it and exits
with its exit code; probe.exe, as that entry, reports what it received."""

import os
import re
import subprocess
import unittest

import attached_data
import harness

BLANK_FOLDER = "Long Directory Name With Blanks"
FAST_FAIL = 0xC0000409

# Argument lists, each sent quoted by the harness and expected back unchanged.
ARGUMENT_LISTS = [
    [],
    ["plain", "two words", ""],
    ["", "", ""],
    ["tab\there", "vt\vhere", "lf\nhere", "cr\rhere", "\t", " "],
    ['"', '""', 'say "hi"', 'a"b', '"quoted start', 'end"'],
    ["trail\\", "two\\\\", "with space\\", "with space\\\\", "\\", "\\\\\\"],
    ['\\"', '\\\\"', 'a\\\\\\"b', "C:\\dir with blank\\", "\\\\server\\share\\", "mid\\\\dle"],
    ["ünïcödé", "€ 😀", "日本語 テキスト"],
    ["*.txt", "?.txt", "*"],
    ["--flag=value", "-", "/s", "%PATH%", "^&|<>"],
    ["a b" * 3000, "x" * 5000],
]

# Command lines not in the harness's form: the launcher splits them as the
# system does and quotes the pieces anew.
RAW_TAILS = [
    ('a"b c"d', ["ab cd"]),
    ("   spaced \t  out  ", ["spaced", "out"]),
    ('\\\\"x y" z\\\\', ["\\x y", "z\\\\"]),
    ('"unterminated arg', ["unterminated arg"]),
    ('one\\"two "th\\"ree"', ['one"two', 'th"ree']),
    # A doubled quote inside quotes is a literal one and ends the quoting.
    ('"a""b c"', ['a"b', 'c']),
]

EXIT_CODES = [0, 1, 2, 255, 256, 0x7FFFFFFF, 0x80000000, 0xC0000005, 0xFFFFFFFF]

SHAPES = {"RANDOM": r"[A-Za-z0-9_-]{11}", "TIME": r"[0-9]{18}", "TIME_US": r"[0-9]{6}"}
VARIABLES = {"RANDOM": "QUARLO_ONEFILE_RANDOM", "TIME": "QUARLO_ONEFILE_START", "TIME_US": "QUARLO_ONEFILE_TIME_US"}


def launcher_quoted(argument):
    """An argument as the launcher writes it: quoted when it holds a blank, tab, LF,
    VT or quote; backslashes doubled only before a quote; empty as ""."""
    return harness.quote_argument(argument, needs_quotes=r'[ \t\n\v"]')


def short_path(path):
    """Wine's GetShortPathNameW of a Windows path, through its winepath tool."""
    harness.keep_server()
    done = subprocess.run([harness.WINE, "winepath.exe", "-s", path], env=harness.wine_environment(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    return done.stdout.decode("utf-8").strip()


def start_error(path):
    """The system's error code for starting the file directly, through the driver."""
    try:
        harness.run(path, report=False)
    except RuntimeError as error:
        found = re.search(r"CreateProcessW failed \(system error (\d+)\)", str(error))
        if found:
            return int(found.group(1))
        raise
    raise AssertionError("the system started %s" % path)


def is_short_name(component):
    return re.fullmatch(r"[^.\\ ]{1,8}(\.[^.\\ ]{1,3})?", component) is not None


class ChildLaunchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        cls.work = harness.scratch("child")
        app = harness.make_app(cls.work)
        cls.blank_folder = os.path.join(cls.work, BLANK_FOLDER)
        cls.cwd = os.path.join(cls.work, "cwd")
        os.makedirs(cls.cwd)
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(cls.cwd, name), "wb") as f:
                f.write(b"wildcards stay unexpanded\r\n")
        # One launcher per subsystem, and one in a folder with blanks that
        # unpacks next to itself through {PROGRAM_DIR}.
        cls.console = cls._pack(app, "console", "launcher.exe", console=True)
        cls.gui = cls._pack(app, "gui", "launcher.exe")
        cls.blank = cls._pack(app, BLANK_FOLDER, "blank launcher.exe", console=True, spec="{PROGRAM_DIR}\\pd")

    @classmethod
    def _pack(cls, app, folder, name, main="app.exe", **options):
        out = os.path.join(cls.work, folder, name)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        harness.pack(out, app, main=main, options=["--quiet"], **options)
        return out

    def test_arguments_reach_the_child_exactly(self):
        cases = [(launcher, arguments, harness.command_line(harness.wine_path(launcher), *arguments))
                 for launcher in (self.console, self.gui, self.blank) for arguments in ARGUMENT_LISTS]
        cases += [(self.console, arguments, harness.quote_argument(harness.wine_path(self.console)) + " " + tail)
                  for tail, arguments in RAW_TAILS]
        for launcher, arguments, line in cases:
            with self.subTest(launcher=os.path.relpath(launcher, self.work), line=line[:120]):
                report = harness.run(launcher, line, cwd=self.cwd).report
                module = harness.wine_path(launcher)
                self.assertEqual(report.command_line, " ".join(launcher_quoted(a) for a in [module] + arguments))
                self.assertEqual(report.crt_argv, [module] + arguments)
                self.assertEqual(report.shell_argv, [module] + arguments)

    def test_argument_zero_is_the_module_path_and_the_callers_form_is_kept(self):
        # The system is told the program separately, so the line may begin
        # with any name the caller chose, relative to the launcher's folder.
        cases = [(launcher, first) for launcher in (self.console, self.gui)
                 for first in ("launcher", "launcher.exe", ".\\launcher.exe", '"launcher.exe"', "LAUNCHER")]
        cases += [(self.blank, '"blank launcher.exe"'), (self.blank, '"%s"' % harness.wine_path(self.blank))]
        for launcher, first in cases:
            with self.subTest(launcher=os.path.relpath(launcher, self.work), first=first):
                result = harness.run(launcher, first + " next", application=harness.wine_path(launcher),
                                     cwd=os.path.dirname(launcher))
                report = result.report
                module = harness.wine_path(launcher)
                self.assertEqual(report.crt_argv, [module, "next"])
                self.assertEqual(report.shell_argv, [module, "next"])
                self.assertEqual(report.command_line, launcher_quoted(module) + " next")
                self.assertEqual(report.env["QUARLO_ORIGINAL_ARGV0"], first.strip('"'))

    def test_rebuilt_command_line_limit_counts_the_nul(self):
        # The system takes 32,767 units with the NUL: 32,766 characters reach
        # the child whole, and a line one longer ends the run, never shortened.
        # A short argument 0 keeps the launcher's own line below the limit.
        prefix = launcher_quoted(harness.wine_path(self.console)) + " "
        application = harness.wine_path(self.console)

        def start(length):
            return harness.run(self.console, "x " + "a" * (length - len(prefix)), application=application)

        fits = start(32766)
        self.assertEqual(fits.exit_code, 0)
        self.assertEqual(fits.report.command_line, prefix + "a" * (32766 - len(prefix)))
        over = start(32767)
        self.assertEqual((over.exit_code, over.stdout, over.stderr), (FAST_FAIL, b"", b""))
        self.assertIsNone(over.report, "the child was started")

    def test_exit_code_comes_back_in_all_32_bits(self):
        for code in EXIT_CODES:
            with self.subTest(code=hex(code)):
                result = harness.run(self.console, env={"PROBE_EXIT": hex(code)})
                self.assertIsNotNone(result.report, "the child did not run")
                self.assertEqual(result.exit_code, code)

    def test_environment_of_the_child(self):
        caller = {"QUARLO_ONEFILE_PARENT": "1", "QUARLO_ONEFILE_DIRECTORY": "C:\\caller",
                  "QUARLO_ORIGINAL_ARGV0": "caller.exe", "QUARLO_ONEFILE_START": "123456789012345678",
                  "QUARLO_ONEFILE_TIME_US": "123456", "QUARLO_ONEFILE_RANDOM": "callerRandm",
                  "QUARLO_APP_SETTING": 'ü "x" = \\ 😀'}
        # {PROGRAM_DIR} keeps the long form: the blank launcher's probe runs from there.
        cases = [(self.blank, caller, harness.wine_path(self.blank_folder) + "\\pd\\app.exe"),
                 (self.gui, {}, harness.wine_path(os.path.join(self.work, "gui", "target", "app.exe")))]
        for launcher, env, module in cases:
            with self.subTest(launcher=os.path.relpath(launcher, self.work), caller_set=bool(env)):
                result = harness.run(launcher, env=env)
                report = result.report
                self.assertEqual(report.env["QUARLO_ONEFILE_PARENT"], str(result.pid))
                self.assertEqual(report.parent_pid, result.pid)
                self.assertEqual(report.module, module)
                self.assertEqual(report.env["QUARLO_ORIGINAL_ARGV0"], harness.wine_path(launcher))
                self.assertLessEqual({"QUARLO_ONEFILE_START", "QUARLO_ONEFILE_TIME_US", "QUARLO_ONEFILE_RANDOM"},
                                     report.env_absent)
                if env:
                    self.assertEqual(report.env["QUARLO_APP_SETTING"], env["QUARLO_APP_SETTING"])
                long_folder = harness.wine_path(os.path.dirname(launcher))
                directory = report.env["QUARLO_ONEFILE_DIRECTORY"]
                self.assertEqual(directory, short_path(long_folder))
                self.assertNotEqual(directory, long_folder)
                drive, _, rest = directory.partition("\\")
                self.assertEqual(drive, "Z:")
                self.assertTrue(all(is_short_name(c) for c in rest.split("\\")), directory)

    def test_time_and_random_tokens_give_fresh_values_to_the_child(self):
        caller = {"QUARLO_ONEFILE_START": "caller", "QUARLO_ONEFILE_TIME_US": "caller",
                  "QUARLO_ONEFILE_RANDOM": "caller"}
        app = os.path.join(self.work, "app")
        for tokens in (["RANDOM"], ["TIME"], ["TIME_US"], ["RANDOM", "TIME", "TIME_US"]):
            with self.subTest(tokens=tokens):
                folder = harness.wine_path(os.path.join(self.work, "tokens", "-".join(tokens)))
                template = "t_" + "_".join("{%s}" % token for token in tokens)
                launcher = self._pack(app, os.path.join("tokens", "-".join(tokens)), "launcher.exe",
                                      spec=folder + "\\" + template)
                report = harness.run(launcher, env=caller).report
                expected_name = template
                for token, variable in VARIABLES.items():
                    if token in tokens:
                        value = report.env[variable]
                        self.assertRegex(value, "^%s$" % SHAPES[token], variable)
                        expected_name = expected_name.replace("{%s}" % token, value)
                    else:
                        self.assertIn(variable, report.env_absent)
                self.assertEqual(report.module, folder + "\\" + expected_name + "\\app.exe")

    def test_standard_handles_are_passed_on(self):
        work = harness.scratch("handles")
        paths = {name: os.path.join(work, name) for name in ("in.txt", "out.txt", "err.txt")}
        incoming = b"from stdin\0\xff\r\nend"
        with open(paths["in.txt"], "wb") as f:
            f.write(incoming)
        env = {"PROBE_WRITE_STDOUT": "to stdout é,", "PROBE_WRITE_STDERR": "to stderr\n", "PROBE_ECHO_STDIN": "1",
               "PROBE_EXIT": "42"}
        written_out = "to stdout é,".encode()
        written_err = b"to stderr\n"
        # (case, (stdin, stdout, stderr), types the probe sees, expected stdout and stderr bytes)
        files = (("file", paths["in.txt"]), ("file", paths["out.txt"]), ("file", paths["err.txt"]))
        cases = [
            ("pipes", (incoming, "pipe", "pipe"), ("pipe", "pipe", "pipe"), written_out + incoming, written_err),
            ("one pipe for both outputs", (incoming, "pipe", "stdout"), ("pipe", "pipe", "pipe"),
             written_out + written_err + incoming, None),
            ("files", files, ("disk", "disk", "disk"), written_out + incoming, written_err),
            ("none", ("none", "none", "none"), ("invalid", "invalid", "invalid"), None, None),
        ]
        for launcher in (self.console, self.gui):
            for name, modes, types, out, err in cases:
                with self.subTest(launcher=os.path.relpath(launcher, self.work), case=name):
                    for written in (paths["out.txt"], paths["err.txt"]):
                        if os.path.exists(written):
                            os.remove(written)
                    result = harness.run(launcher, stdin=modes[0], stdout=modes[1], stderr=modes[2], env=env)
                    self.assertEqual(result.exit_code, 42)
                    handles = result.report.handles
                    self.assertEqual(tuple(handles[n][1] for n in ("stdin", "stdout", "stderr")), types)
                    if modes[1] == "pipe":
                        self.assertEqual(result.stdout, out)
                    if modes[2] == "pipe":
                        self.assertEqual(result.stderr, err)
                    if modes == files:
                        for written, expected in ((paths["out.txt"], out), (paths["err.txt"], err)):
                            with open(written, "rb") as f:
                                self.assertEqual(f.read(), expected)
                    if name == "none":
                        self.assertEqual([handles[n][0] for n in ("stdin", "stdout", "stderr")], [0, 0, 0])

    def test_first_entry_that_cannot_start(self):
        # The packer refuses a main program that is not one: both come as prepared blocks.
        text_file = os.path.join(self.work, "readme.txt")
        with open(text_file, "wb") as f:
            f.write(b"a text file, not a program\r\n")
        with open(text_file, "rb") as f:
            text_entries = [("readme.txt", f.read())]
        launchers = {}
        for name, entries in (("text", text_entries), ("empty", [])):
            launchers[name] = os.path.join(self.work, name, "launcher.exe")
            os.makedirs(os.path.dirname(launchers[name]))
            harness.pack(launchers[name], attached_data=attached_data.block_of(entries), console=True,
                         options=["--quiet"])
        # (case, launcher, the system's error code expected in the message or None)
        cases = [("text file", launchers["text"], start_error(text_file)),
                 ("empty stream", launchers["empty"], None)]
        for name, launcher, code in cases:
            with self.subTest(name):
                result = harness.run(launcher)
                self.assertEqual(result.exit_code, 2)
                self.assertEqual(result.stdout, b"")
                match = re.fullmatch(rb"Error, couldn't launch child \(\[Error (\d+)\] ([^\r\n]+)\)\r\n", result.stderr)
                self.assertIsNotNone(match, result.stderr)
                self.assertNotEqual(int(match.group(1)), 0)
                if code is not None:
                    self.assertEqual(int(match.group(1)), code)
                self.assertIsNone(result.report)

if __name__ == "__main__":
    unittest.main()
