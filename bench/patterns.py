#!/usr/bin/env python3
"""The patterns on names that make a matcher which tries ways one after
another take minutes to ages: `--dry-run --exclude PATTERN` over 20,000 names
of about 125 characters (100 folders of 200 files, the names runs of "a"),
the time and peak memory of each run against the run without a pattern, to
show that matching is linear in the name's length whatever the pattern.

usage: patterns.py   QUARLO_PACK names the packer (default: the host build's).
Prints markdown rows. Figures only.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from inspect_hostile import PACK, measured  # noqa: E402

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "windows", "tests", "wine",
                     "windows", "probe.exe")
PATTERNS = [("(none)", None), ("`*a*a*b`", "*a*a*b"), ("`*a*a*a*b`", "*a*a*a*b"),
            ("`*a` 14 times, `*b`", "*a" * 14 + "*b"), ("`*a` 30 times, `*b`", "*a" * 30 + "*b"),
            ("`**/` 50 times, `x`", "**/" * 50 + "x")]


def main():
    work = tempfile.mkdtemp(prefix="quarlo-patterns-bench-")
    try:
        app = os.path.join(work, "app")
        os.makedirs(app)
        shutil.copyfile(PROBE, os.path.join(app, "App.exe"))
        for folder in range(100):
            os.makedirs(os.path.join(app, "f%03d" % folder))
            for index in range(200):
                open(os.path.join(app, "f%03d" % folder, "a" * 115 + "%05d.txt" % index), "w").close()
        print("| pattern | seconds | peak MiB | exit |")
        print("|---|---|---|---|")
        for label, pattern in PATTERNS:
            arguments = [PACK, app, "--main", "App.exe", "-o", os.path.join(work, "o.exe"), "--dry-run"]
            if pattern is not None:
                arguments += ["--exclude", pattern]
            seconds, peak, code = measured(arguments, work)
            print("| %s | %.2f | %.1f | %d |" % (label, seconds, peak, code))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
