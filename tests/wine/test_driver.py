"""The test tools themselves, with probe.exe started directly by driver.exe: what
the launcher tests rely on (exact command lines, full exit codes, handles,
environment, time bound, Ctrl-C) must arrive as sent."""

import os
import unittest

import harness


class DriverAndProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()

    def test_arguments_arrive_exactly(self):
        cases = [["plain"], ["with space", ""], ['quote"inside', "trail\\", 'back\\\\"slash', "a\\\\b"],
                 ["*.txt", "?", "ünï€😀"], ["tab\tin", "-- after"]]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                line = harness.command_line(harness.wine_path(harness.PROBE), *arguments)
                report = harness.run(harness.PROBE, line).report
                self.assertEqual(report.command_line, line)
                self.assertEqual(report.crt_argv[1:], arguments)
                self.assertEqual(report.shell_argv[1:], arguments)

    def test_raw_command_line_with_application_name(self):
        line = 'first  "a b"c\\"  \t'
        report = harness.run(harness.PROBE, line, application=harness.wine_path(harness.PROBE)).report
        self.assertEqual(report.command_line, line)
        self.assertEqual(report.crt_argv, ["first", 'a bc"'])
        self.assertEqual(report.shell_argv, ["first", 'a bc"'])

    def test_full_exit_code(self):
        for code in (0, 1, 259, 0x7FFFFFFF, 0x80000000, 0xC0000005, 0xFFFFFFFF):
            with self.subTest(code=hex(code)):
                result = harness.run(harness.PROBE, env={"PROBE_EXIT": hex(code)})
                self.assertEqual(result.exit_code, code)
                self.assertEqual(result.pid, result.report.pid)

    def test_standard_handles(self):
        work = harness.scratch("handles")
        output_file = os.path.join(work, "out.txt")
        cases = [(("none", "none", "none"), ("invalid", "invalid", "invalid")),
                 ((b"in", "pipe", "pipe"), ("pipe", "pipe", "pipe")),
                 (("none", ("file", output_file), "none"), ("invalid", "disk", "invalid"))]
        for modes, types in cases:
            with self.subTest(modes=modes):
                report = harness.run(harness.PROBE, stdin=modes[0], stdout=modes[1], stderr=modes[2]).report
                self.assertEqual(tuple(report.handles[name][1] for name in ("stdin", "stdout", "stderr")), types)

    def test_streams_carry_bytes(self):
        result = harness.run(harness.PROBE, stdin=b"in\0\xff\r\n", env={
            "PROBE_WRITE_STDOUT": "out é,", "PROBE_WRITE_STDERR": "err\n", "PROBE_ECHO_STDIN": "1"})
        self.assertEqual(result.stdout, "out é,".encode() + b"in\0\xff\r\n")
        self.assertEqual(result.stderr, b"err\n")

    def test_environment_and_directory(self):
        work = harness.scratch("environment")
        value = 'ü "x" = \\ 😀'
        report = harness.run(harness.PROBE, env={"QUARLO_ONEFILE_START": value}, cwd=work).report
        self.assertEqual(report.env, {"QUARLO_ONEFILE_START": value})
        self.assertNotIn("QUARLO_ONEFILE_START", report.env_absent)
        self.assertIn("QUARLO_ONEFILE_PARENT", report.env_absent)
        self.assertEqual(report.cwd.rstrip("\\"), harness.wine_path(work))

    def test_time_bound_ends_the_program(self):
        result = harness.run(harness.PROBE, env={"PROBE_SLEEP_MS": "120000"}, timeout=3)
        self.assertTrue(result.timed_out)
        self.assertIsNone(result.exit_code)

    def test_ctrl_c_reaches_a_program_on_the_console(self):
        # The probe sleeps past the event; ignoring it, it ends by itself with its own code.
        # The event is due once the probe is ready: a probe slow to start would
        # otherwise meet it before its handler is set, or in its start-up.
        for ignore, ended_by_event in ((False, True), (True, False)):
            with self.subTest(ignore=ignore):
                env = {"PROBE_SLEEP_MS": "4000", "PROBE_EXIT": "7"}
                if ignore:
                    env["PROBE_IGNORE_CTRL"] = "1"
                result = harness.run(harness.PROBE, env=env, ctrl_c_after=1, event_when_ready=True, timeout=60)
                self.assertTrue(result.ctrl_c_sent)
                self.assertEqual(result.exit_code != 7, ended_by_event)


if __name__ == "__main__":
    unittest.main()
