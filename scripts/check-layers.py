#!/usr/bin/env python3
"""Checks that the launcher's sources include only headers of their own layer
or of a layer below it, so that the code still reads top-down; the same for
the rooms of the packer (pack/, docs/packer-rooms.md), which follow the data's
way through it; and that no files of the packer include each other in a
circle, a header and the source of its name counting as one file.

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

# The packer's rooms, bottom to top: the system calls; what every room shares
# (errors, the standard streams, hashes, bytes, paths); then the stages in the
# data's order from the top down (the application folder, the attached-data
# stream, the PE images, the files written), so that each stage includes the
# stages its data goes on to; the settings made once; the reports; the
# inspector; and the command line, which makes the settings and ends a run.
# pack/main.cpp and pack/packer.h stand above all.
PACK = "pack"
PACK_ROOMS = ["platform", "base", "output", "image", "stream", "tree", "settings", "report", "inspect", "command_line"]
PACK_TOP = {"pack/main.cpp", "pack/packer.h"}
# The entry points live with the platform code and call the command.
PACK_ENTRY_POINTS = {"pack/platform/entry_posix.cpp": {"pack/packer.h"},
                     "pack/platform/entry_windows.cpp": {"pack/packer.h"}}
# The launcher's plain headers the packer shares: the build constants, the
# attached-data format and the spec's tokens. Nothing else of the launcher.
PACK_SHARED = ("resources/", "run/spec_tokens.h")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def layerOf(relative):
    top = relative.split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else None


def roomOf(relative):
    """The packer room's rank of a path under pack/, or None outside it."""
    if relative in PACK_TOP:
        return len(PACK_ROOMS)
    parts = relative.split("/")
    if parts[0] != PACK or len(parts) < 3 or parts[1] not in PACK_ROOMS:
        return None
    return PACK_ROOMS.index(parts[1])


def launcherReason(source, included):
    if included in ENTRY_POINTS.get(source, ()):
        return None
    theirs = layerOf(included)
    if theirs is None:
        return "outside the launcher's layers"
    if theirs > layerOf(source):
        return "a layer above " + source.split("/")[0] + "/"
    return None


def packReason(source, included):
    if included in PACK_ENTRY_POINTS.get(source, ()):
        return None
    mine = roomOf(source)
    if not included.startswith(PACK + "/"):
        if included.startswith(PACK_SHARED):
            return None
        return "launcher code, not one of its shared headers"
    theirs = roomOf(included)
    if theirs is None:
        return "outside the packer's rooms"
    if mine == 0 and theirs != 0:
        return "platform/ includes nothing else of the packer"
    if theirs > mine:
        above = "main.cpp" if theirs == len(PACK_ROOMS) else PACK_ROOMS[theirs] + "/"
        return "a room above: " + above
    return None


def sourcesOf(root, top):
    for folder, _, names in os.walk(os.path.join(root, top)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield folder, os.path.join(folder, name)


def includesOf(root, top):
    """(file, line, included header as written, the header relative to root
    or None when it is missing) for every include of the files under top."""
    for folder, path in sourcesOf(root, top):
        source = os.path.relpath(path, root).replace(os.sep, "/")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            target = os.path.normpath(os.path.join(folder, match.group(1)))
            included = os.path.relpath(target, root).replace(os.sep, "/")
            yield source, line, match.group(1), included if os.path.isfile(target) else None


def fileOf(relative):
    """A header and the source of its name are one file of the design."""
    return os.path.splitext(relative)[0]


def findCircles(root, top=PACK):
    """(file, line, included header, reason) once for each circle of files
    under top that include one another, at the include that starts it."""
    edges = {}  # file -> {included file: (source, line, header)}
    for source, line, _, included in includesOf(root, top):
        if included is None or not included.startswith(top + "/") or fileOf(included) == fileOf(source):
            continue
        edges.setdefault(fileOf(source), {}).setdefault(fileOf(included), (source, line, included))
    circles, settled = [], set()
    for start in sorted(edges):
        if start in settled:
            continue
        # The shortest way from `start` back to itself, if there is one.
        ways, queue = {start: [start]}, [start]
        while queue and start not in ways.get("back", []):
            node = queue.pop(0)
            for target in sorted(edges.get(node, {})):
                if target == start:
                    ways["back"] = ways[node] + [start]
                    break
                if target not in ways:
                    ways[target] = ways[node] + [target]
                    queue.append(target)
        circle = ways.get("back")
        if circle is None:
            continue
        settled.update(circle)
        source, line, included = edges[circle[0]][circle[1]]
        circles.append((source, line, included, "a circle of files: " + " -> ".join(circle)))
    return circles


def findViolations(root):
    """Returns (file, line, included header, reason) for every include that
    runs from a lower layer (or room) into a higher one or names a missing
    header, and for every circle of the packer's files."""
    violations = []
    checks = [(layer, launcherReason) for layer in LAYERS] + [(PACK, packReason)]
    for top, reasonOf in checks:
        for source, line, written, included in includesOf(root, top):
            if included is None:
                violations.append((source, line, written, "no such header"))
                continue
            if top == PACK and roomOf(source) is None:
                violations.append((source, line, included, "a file outside the packer's rooms"))
                continue
            reason = reasonOf(source, included)
            if reason is not None:
                violations.append((source, line, included, reason))
    return violations + findCircles(root)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    violations = findViolations(root)
    for source, line, included, reason in violations:
        print("%s:%d: includes %s: %s" % (source, line, included, reason))
    if violations:
        print("layers, bottom to top: " + " < ".join(LAYERS))
        print("packer rooms, bottom to top: " + " < ".join(PACK_ROOMS) + " < main.cpp")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
