"""Fatal reports on a redirected standard error: the line arrives whole before
the launcher ends, whether it ends by exit or by the fail-fast abort that
follows a spec which cannot be expanded."""

import os
import shutil
import unittest

import harness

FAST_FAIL = 0xC0000409
# Wine's ANSI code page in the C and English locales the tests run in.
ANSI = "cp1252"


def expand_message(spec):
    return b"Error, couldn't runtime expand spec '" + spec.encode(ANSI, "replace") + b"'.\r\n"


class FatalReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        cls.work = harness.scratch("fatal")
        cls.app = harness.make_app(cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def launcher(self, name, spec):
        # The packer refuses these specs; a launcher can still carry one.
        out = os.path.join(self.work, name + ".exe")
        harness.pack_with_spec(out, self.app, spec, options=["--quiet"])
        return out

    def test_expand_spec_message_before_the_abort(self):
        # (name, spec, environment)
        cases = [
            ("unknown", "{NOPE}\\x", {}),
            ("empty-token", "{}", {}),
            ("non-ascii", "{T\u00c9MP}\\x", {}),
            # Characters that the code page lacks, with no close letter in it, print as "?".
            ("outside-code-page", "{NOPE}\\\u6f22\u5b57\\x", {}),
            ("long-tmp", "{TEMP}\\x", {"TMP": "C:\\" + "t" * 5000}),
            # A message longer than a C runtime buffer of 4096 bytes, with the
            # longest spec a launcher holds.
            ("long-spec", "{NOPE}" + "s" * 4089, {}),
        ]
        for name, spec, env in cases:
            launcher = self.launcher(name, spec)
            for stderr in ("pipe", "file"):
                with self.subTest(case=name, stderr=stderr):
                    stream = ("file", os.path.join(self.work, name + ".err")) if stderr == "file" else "pipe"
                    result = harness.run(launcher, env=env, stderr=stream)
                    output = result.stderr
                    if stderr == "file":
                        with open(stream[1], "rb") as f:
                            output = f.read()
                    self.assertEqual(result.exit_code, FAST_FAIL)
                    self.assertIsNone(result.report, "the child was started")
                    self.assertEqual(output, expand_message(spec))
                    self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main()
