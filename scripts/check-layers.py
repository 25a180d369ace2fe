#!/usr/bin/env python3
"""Checks that the launcher's sources include only headers of their own layer
or of a layer below it, so that the code still reads top-down.

Run: python3 scripts/check-layers.py [REPO]   (exit 1 and a list when it does not)
"""
import os
import re
import sys

# Bottom to top. A file may include headers of its own layer and of lower ones.
LAYERS = ["platform", "resources", "core", "run", "payload", "launcher"]

# The Windows process entry point lives with the platform code but is what calls
# the main sequence; it is the one file allowed to reach the top layer.
ENTRY_POINTS = {"platform/windows/entry.cpp": {"launcher/main.h"}}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def layerOf(relative):
    top = relative.split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else None


def findViolations(root):
    """Returns (file, line, included header, reason) for every include that
    runs from a lower layer into a higher one or names a missing header."""
    violations = []
    for layer in LAYERS:
        for folder, _, names in os.walk(os.path.join(root, layer)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                source = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    line = text.count("\n", 0, match.start()) + 1
                    target = os.path.normpath(os.path.join(folder, match.group(1)))
                    included = os.path.relpath(target, root).replace(os.sep, "/")
                    if not os.path.isfile(target):
                        violations.append((source, line, match.group(1), "no such header"))
                        continue
                    if included in ENTRY_POINTS.get(source, ()):
                        continue
                    theirs = layerOf(included)
                    if theirs is None:
                        violations.append((source, line, included, "outside the launcher's layers"))
                    elif theirs > layerOf(source):
                        violations.append((source, line, included, "a layer above " + source.split("/")[0] + "/"))
    return violations


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    violations = findViolations(root)
    for source, line, included, reason in violations:
        print("%s:%d: includes %s: %s" % (source, line, included, reason))
    if violations:
        print("layers, bottom to top: " + " < ".join(LAYERS))
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
