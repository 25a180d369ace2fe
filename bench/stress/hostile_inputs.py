#!/usr/bin/env python3
"""Every class of hostile input the packer meets, each packed once in a fresh
folder: whether the packer refused it, its message, and whether anything was
left behind (the output folder, the work folder under TMPDIR, and the
application folder itself are compared before and after). One line per
class; figures only, the exit code is 0 whatever the packer did.

Run: bench/stress/hostile_inputs.py QUARLO_PACK [--markdown]
The spec classes give -o, but the packer refuses them before it looks for its
runtime, so no Windows build is needed.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

for tests in ("pack", "support"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", tests))
from packtest import (FILE_DLL, FILE_EXECUTABLE, MACHINE_ARM64, PROGRAM, block_of_names,  # noqa: E402
                      make_tree, manifest_asking, pe_image)

LINK = ["-o", "{out}/app.exe"]
EMIT = ["--emit-attached-data", "{out}/attached.bin"]


def prepared(*names):
    """A tree with a prepared block beside the app folder."""
    return {"../prepared.bin": block_of_names(*names)}


def main_row(label, program):
    return (label, {"main.exe": program}, ["{app}", "--main", "main.exe", *EMIT])


def spec_row(label, spec):
    return (label, {}, ["{app}", "--main", "app.exe", "--spec", spec, *LINK])


def block_row(label, *names):
    return (label, prepared("app.exe", *names), ["--attached-data", "{tmp}/prepared.bin", *LINK])


def name_row(label, tree):
    return (label, tree, ["{app}", "--main", "app.exe", *EMIT])


# (class, tree beside app.exe, arguments); "grow" in a tree is a file that a
# writer appends to while the packer runs.
CLASSES = [
    # Refused before the main program's checks existed.
    name_row("reserved device name", {"sub/con.txt": b""}),
    name_row("reserved device name COM1-9, LPT1-9", {"LPT3.log": b""}),
    name_row("trailing dot", {"name.": b""}),
    name_row("trailing blank", {"name ": b""}),
    name_row("\":\" in a name", {"a:b": b""}),
    name_row("\"\\\" in a name", {"a\\b": b""}),
    name_row("invalid UTF-8", {b"bad\xff.txt": b""}),
    name_row("Unicode case twins", {"\u00e9t\u00e9": b"", "\u00c9T\u00c9": b""}),
    name_row("dangling link", {"gone": ("link", "missing")}),
    name_row("link out of the tree", {"../outside.txt": b"", "out.txt": ("link", "../outside.txt")}),
    name_row("link loop", {"sub/up": ("link", "..")}),
    ("output inside the tree", {}, ["{app}", "--main", "app.exe", "-o", "{app}/x.exe"]),
    # The main program.
    main_row("main: text file named .exe", b"@echo off\r\necho hello\r\n"),
    main_row("main: empty file", b""),
    main_row("main: DOS program (MZ, no PE)", b"MZ" + bytes(62) + b"code" * 30),
    main_row("main: DLL", pe_image(characteristics=FILE_EXECUTABLE | FILE_DLL)),
    main_row("main: ARM64 in a PE32 header", pe_image(machine=MACHINE_ARM64, wide=False)),
    main_row("main: ARM Thumb-2", pe_image(machine=0x1C4, wide=False)),
    main_row("main: Itanium", pe_image(machine=0x200)),
    main_row("main: native subsystem (driver)", pe_image(subsystem=1)),
    main_row("main: asks for requireAdministrator", pe_image(manifest=manifest_asking("requireAdministrator"))),
    main_row("main: asks for highestAvailable", pe_image(manifest=manifest_asking("highestAvailable"))),
    # The target spec.
    spec_row("spec: unknown token {VERSIO}", "{CACHE_DIR}\\{VERSIO}"),
    spec_row("spec: empty token {}", "{CACHE_DIR}\\{}"),
    spec_row("spec: unclosed {", "{CACHE_DIR}\\{PRODUCT"),
    spec_row("spec: relative path", "Apps\\{PRODUCT}"),
    spec_row("spec: root of the current drive", "\\Apps"),
    spec_row("spec: drive without backslash", "C:Apps"),
    spec_row("spec: character Windows refuses", "{CACHE_DIR}\\Apps|Tools"),
    spec_row("spec: device name as a folder", "{CACHE_DIR}\\aux\\x"),
    # A prepared block (--attached-data).
    block_row("block: ..\\ in a name", "..\\up.txt"),
    block_row("block: drive Z:\\ in a name", "Z:\\x.txt"),
    block_row("block: root \\ at the start", "\\x.txt"),
    block_row("block: alternate data stream", "a.txt:hidden"),
    block_row("block: reserved device name", "sub\\aux.log"),
    block_row("block: case twins", "Read.me", "READ.ME"),
    # Several at once, a file that changes, a path over 259 characters.
    ("several problems in one tree (4)", {"con.txt": b"", "a:b": b"", "sub/x.": b"", "main.exe": b"text"},
     ["{app}", "--main", "main.exe", *EMIT]),
    name_row("file growing while it is packed", {"log.txt": "grow"}),
    ("longest path over 259 characters", {("d" * 99 + "/" + "n" * 120): b""},
     ["{app}", "--main", "app.exe", "--spec", "C:\\" + "s" * 60, *LINK]),
]


def snapshot(root):
    """Every path below root with its size, links not followed."""
    found = set()
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            found.add((os.path.relpath(path, root), os.lstat(path).st_size if name in files else -1))
    return found


def grow_while(path, done):
    with open(path, "ab") as f:
        while not done.is_set():
            f.write(os.urandom(4096))
            f.flush()
            time.sleep(0.001)


def run_class(pack, tree, arguments):
    tmp = tempfile.mkdtemp(prefix="quarlo-hostile-")
    try:
        app, out, work = (os.path.join(tmp, name) for name in ("app", "out", "work"))
        growing = [name for name, content in tree.items() if content == "grow"]
        files = {"app.exe": PROGRAM}
        files.update({name: content for name, content in tree.items() if content != "grow"})
        for name in growing:
            files[name] = os.urandom(1 << 20)
        make_tree(app, files)
        os.mkdir(out)
        os.mkdir(work)
        before = snapshot(app)
        argv = [pack] + [os.fsdecode(a).replace("{app}", app).replace("{out}", out).replace("{tmp}", tmp)
                         for a in arguments]
        done = threading.Event()
        writers = [threading.Thread(target=grow_while, args=(os.path.join(app, name), done)) for name in growing]
        for writer in writers:
            writer.start()
        try:
            result = subprocess.run(argv, capture_output=True, env={**os.environ, "TMPDIR": work})
        finally:
            done.set()
            for writer in writers:
                writer.join()
        after = snapshot(app)
        if growing:  # the growth is the writer's, not the packer's
            after = {(p, s) for p, s in after if p not in growing} | {(p, s) for p, s in before if p in growing}
        nothing_written = not os.listdir(out) and not os.listdir(work) and after == before
        lines = result.stderr.decode("utf-8", "replace").splitlines()
        errors = [line for line in lines if line.startswith("quarlo-pack: error: ")]
        warnings = [line for line in lines if line.startswith("quarlo-pack: warning: ")]
        shown = (errors or warnings or [""])[-1 if len(errors) > 1 else 0]
        message = shown.replace(tmp + "/", "").replace("quarlo-pack: ", "")
        if len(errors) > 1:
            message = "%d lines, the last: %s" % (len(errors), message)
        return result.returncode, nothing_written, message
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: hostile_inputs.py QUARLO_PACK [--markdown]")
    pack = os.path.abspath(sys.argv[1])
    markdown = "--markdown" in sys.argv[2:]
    rows = []
    for label, tree, arguments in CLASSES:
        code, clean, message = run_class(pack, tree, arguments)
        rows.append((label, "yes" if code == 1 else "no", str(code), "yes" if clean else "no", message))
    header = ("class", "refused", "exit", "nothing written", "message")
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for row in rows:
            print("| " + " | ".join(cell.replace("|", "\\|") for cell in row) + " |")
    else:
        widths = [max(len(row[i]) for row in rows + [header]) for i in range(4)]
        for row in [header] + rows:
            print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row[:4])) + "  " + row[4])
    refused = sum(1 for row in rows if row[1] == "yes")
    clean = sum(1 for row in rows if row[3] == "yes")
    print("%d classes: %d refused, %d left nothing behind" % (len(rows), refused, clean))


if __name__ == "__main__":
    main()
