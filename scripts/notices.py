#!/usr/bin/env python3
"""The notices of what Quarlo's binaries contain, read from the linker's maps.

usage: notices.py launcher OUT MAP...
           the notices every launcher needs beside it; MAP are the maps of
           the launcher images (quarlo-pack --notices prints this text)
       notices.py third-party OUT --launcher MAP... --linux MAP... --windows MAP...
           THIRD-PARTY-NOTICES.txt: that text, then what the packers link

Every object the linker took (an archive member it pulled in, or an object
file it loaded) is matched against the table of parts below; an object that
no part claims stops the build, so the notices cannot fall behind the link.
The licence texts come from the sources of the parts: the LICENSE beside the
libzstd.a that a map names (copied from its source package), Debian's
copyright file of MinGW-w64, the system's LGPL-2.1 text, and ours.
"""
import os
import re
import sys
import textwrap

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MINGW_COPYRIGHT = "/usr/share/doc/mingw-w64-common/copyright"
GLIBC_COPYRIGHT = "/usr/share/doc/libc6/copyright"
LGPL = "/usr/share/common-licenses/LGPL-2.1"

# Licences whose terms ask for no notice beside a program in binary form.
NO_NOTICE = {
    "zlib": "the zlib licence: its notice stays in source distributions",
    "public-domain": "public domain",
    "GCC-exception": "GPL-3.0+ with the GCC Runtime Library Exception 3.1 (a compiled program"
                     " may carry it under any terms)",
}

# name: (what it is, licence, the Debian copyright paragraph of its files)
PARTS = {
    "quarlo": ("Quarlo", "MIT", None),
    "zstd": ("Zstandard (zstd), libzstd", "BSD-3-Clause", None),
    "zlib": ("zlib", "zlib", None),
    "mingw-startup": ("MinGW-w64 runtime, start-up code (crt/)", "public-domain", None),
    "mingw-runtime": ("MinGW-w64 runtime, libraries and import libraries", "ZPL-2.1", "*"),
    "gdtoa": ("MinGW-w64 runtime, number formatting (gdtoa, mingw_pformat)", "Lucent",
              "mingw-w64-crt/gdtoa/*"),
    "gdtoa-gay": ("MinGW-w64 runtime, gdtoa's qnan and strtodnrp", "David-Gay",
                  "mingw-w64-crt/gdtoa/qnan.c"),
    "winpthreads": ("MinGW-w64 winpthreads", "expat", "mingw-w64-libraries/winpthreads/*"),
    "gcc": ("GCC runtime: libgcc, libgcc_eh, libstdc++, crtbegin/crtend", "GCC-exception", None),
    "glibc": ("GNU C Library (libc, libm, libpthread, crt1/crti/crtn)", "LGPL-2.1+", None),
}

GDTOA = "arithchk|dmisc|dtoa|g__fmt|g_dfmt|g_ffmt|g_xfmt|gdtoa|gethex|gmisc|hd_init|hexnan|misc|smisc|" \
        "strtodg|strtof|strtopx|sum|ulp|mingw_pformat|mingw_pformatw"
IMPORTS = "kernel32|user32|shell32|advapi32|gdi32|ole32|oleaut32|comdlg32|winspool|uuid|ntdll|msvcrt|moldname"
COMMON = [
    (r"^libquarlo-[\w-]+\.a\(|^objects\.a\(|\.(cpp|S)\.o(bj)?$", "quarlo"),
    (r"^libzstd\.a\(", "zstd"),
    (r"^libz\.a\(", "zlib"),
    (r"^(crtbegin|crtbeginT|crtend)\.o$|^lib(gcc|gcc_eh|stdc\+\+|supc\+\+)\.a\(", "gcc"),
]
# The first pattern that matches an object's name ("libx.a(member.o)" or
# "file.o") names its part.
TABLES = {
    "windows": COMMON + [
        (r"^libmingwex\.a\(lib64_libmingwex_a-(qnan|strtodnrp)\.o\)$", "gdtoa-gay"),
        (r"^libmingwex\.a\(lib64_libmingwex_a-(%s)\.o\)$" % GDTOA, "gdtoa"),
        (r"^crt2u?\.o$|^libmingw32\.a\(", "mingw-startup"),
        (r"^libmingwex\.a\(|^lib(%s)\.a\(" % IMPORTS, "mingw-runtime"),
        (r"^lib(win)?pthread\.a\(", "winpthreads"),
    ],
    "linux": COMMON + [
        (r"^(crt1|crti|crtn)\.o$|^lib(c|m|m-[\d.]+|mvec|pthread|dl|rt)\.a\(", "glibc"),
    ],
}


def linked_objects(map_path):
    """The objects a GNU ld map says were linked: (archive path or "", object name)."""
    found = []
    with open(map_path, errors="replace") as f:
        lines = f.read().splitlines()
    section = None
    for line in lines:
        if line.startswith("Archive member included"):
            section = "members"
            continue
        if line.startswith(("Discarded input sections", "Allocating common symbols", "Memory Configuration",
                            "Linker script and memory map", "As-needed library included")):
            section = "script" if line.startswith("Linker script") else None
            continue
        if section == "members" and line and not line[0].isspace():
            member = re.match(r"^(.*)\(([^()]*)\)$", line.split()[0])
            if member:
                found.append(member.groups())
            else:  # the next section ("Merging program properties", ...)
                section = None
        elif section == "script" and line.startswith("LOAD "):
            path = line[5:].strip()
            if path.endswith((".o", ".obj")):
                found.append(("", path))
    return found


def parts_of(maps, system):
    """{part: {library or object file: the set of its objects linked}} of
    everything the maps link; the same library at another path (another
    image, build tree or processor) counts once."""
    parts = {}
    for map_path in maps:
        for archive, member in linked_objects(map_path):
            name = "%s(%s)" % (os.path.basename(archive), member) if archive else os.path.basename(member)
            part = next((p for pattern, p in TABLES[system] if re.search(pattern, name)), None)
            if part is None:
                sys.exit("error: %s links %s, which no part of scripts/notices.py claims: add it with its licence"
                         % (map_path, name))
            source = os.path.basename(archive or member)
            parts.setdefault(part, {}).setdefault(source, set()).add(os.path.basename(member))
    return parts


def zstd_licence(maps):
    """The LICENSE beside the libzstd.a a map names (scripts/build-zstd-static.sh copies it there)."""
    for map_path in maps:
        for archive, _ in linked_objects(map_path):
            if os.path.basename(archive) == "libzstd.a":
                with open(os.path.join(os.path.dirname(os.path.dirname(archive)), "LICENSE")) as f:
                    return f.read().strip()
    sys.exit("error: no libzstd.a in %s" % " ".join(maps))


def copyright_paragraphs(path):
    """Debian's machine-readable copyright file as a list of {field: text}."""
    paragraphs = []
    with open(path) as f:
        for block in re.split(r"\n\s*\n", f.read()):
            fields, field = {}, None
            for line in block.splitlines():
                if line[:1].isspace() and field:
                    fields[field].append(line[1:] if line.strip() != "." else "")
                elif ":" in line:
                    field, value = line.split(":", 1)
                    fields[field] = [value.strip()]
            paragraphs.append({k: "\n".join(v).rstrip() for k, v in fields.items()})
    return paragraphs


def debian_terms(files):
    """(copyright lines, licence text) of the paragraph whose first Files pattern is `files`."""
    paragraphs = copyright_paragraphs(MINGW_COPYRIGHT)
    own = next(p for p in paragraphs if "Files" in p and p["Files"].split()[0] == files)
    name, _, text = own["License"].partition("\n")
    if not text:
        text = next(p["License"].partition("\n")[2] for p in paragraphs
                    if "Files" not in p and p.get("License", "").split("\n")[0] == name)
    holders = "\n".join("Copyright (C) " + line.strip() for line in own["Copyright"].splitlines())
    return holders, text.strip()


def licence_text(part, maps):
    """The notice of one part: its copyright lines and licence text."""
    if part == "quarlo":
        with open(os.path.join(REPO, "LICENSE")) as f:
            return f.read().strip()
    if part == "zstd":
        return zstd_licence(maps)
    if part == "glibc":
        with open(GLIBC_COPYRIGHT) as f:
            holder = re.search(r"Copyright \(C\) [\d-]+ Free Software Foundation, Inc\.", f.read()).group(0)
        with open(LGPL) as f:
            return holder + "\n\n" + f.read().strip()
    holders, text = debian_terms(PARTS[part][2])
    return holders + "\n\n" + text


def listing(parts):
    """Lines naming each part, its licence and the libraries the link took it from."""
    lines = []
    for part in PARTS:
        if part not in parts:
            continue
        title, licence, _ = PARTS[part]
        sources = ", ".join("%s (%d)" % (source, len(members)) if source.endswith(".a") else source
                            for source, members in sorted(parts[part].items()))
        lines.append("  - " + title)
        lines += textwrap.wrap("licence: %s; objects linked: %s" % (NO_NOTICE.get(licence, licence), sources),
                               78, initial_indent="    ", subsequent_indent="    ")
    return lines


def notices_section(parts, maps, printed):
    """The texts of the parts whose licences ask for a notice, each once: a
    part in `printed` already has its text above."""
    lines = []
    for part in PARTS:
        licence = PARTS[part][1]
        if part not in parts or licence in NO_NOTICE or part in printed:
            continue
        printed.add(part)
        lines += ["", "%s %s: %s" % ("-" * 8, PARTS[part][0], licence), "", licence_text(part, maps)]
    return lines


def split(parts):
    """(the parts whose licences ask for a notice, the others)."""
    noticed = {p: v for p, v in parts.items() if PARTS[p][1] not in NO_NOTICE}
    quiet = {p: v for p, v in parts.items() if PARTS[p][1] in NO_NOTICE}
    return noticed, quiet


def launcher_text(maps, printed):
    """The text to ship beside every launcher, from the maps of its images."""
    parts = parts_of(maps, "windows")
    noticed, quiet = split(parts)
    lines = ["Notices for a launcher written by quarlo-pack",
             "",
             "Ship this text beside every launcher (in its folder, its installer or its",
             "documentation). A launcher contains these parts, whose licences ask for",
             "their notice in a program's binary form:"]
    lines += listing(noticed)
    lines += ["", "and these, whose licences ask for none:"]
    lines += listing(quiet)
    lines += notices_section(noticed, maps, printed)
    return "\n".join(lines) + "\n"


def third_party_text(launcher_maps, linux_maps, windows_maps):
    printed = set()
    rule = "=" * 78
    text = [rule, "WHAT EVERY LAUNCHER CARRIES (ship this half with your product)", rule, "",
            launcher_text(launcher_maps, printed).rstrip("\n"), "", rule,
            "WHAT QUARLO-PACK ITSELF LINKS (the packers, not the launchers)", rule, ""]
    for system, maps, title in (("linux", linux_maps, "quarlo-pack for Linux (x86-64 and ARM64), linked statically"),
                                ("windows", windows_maps, "quarlo-pack.exe for Windows, linked statically")):
        parts = parts_of(maps, system)
        text += [title + ":"] + listing(parts) + [""]
    if "glibc" in parts_of(linux_maps, "linux"):
        text += ["The GNU C Library is linked statically into the Linux quarlo-pack. Quarlo's",
                 "source, published with this release, builds it (make install), so it can be",
                 "linked again with a modified GNU C Library.", ""]
    texts = []
    for system, maps in (("linux", linux_maps), ("windows", windows_maps)):
        noticed, _ = split(parts_of(maps, system))
        texts += notices_section(noticed, maps, printed)
    if texts:
        text += ["The notices of the parts above that the first half does not hold:"] + texts
    return "\n".join(text).rstrip("\n") + "\n"


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("launcher", "third-party"):
        sys.exit(__doc__)
    kind, out, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    if kind == "launcher":
        text = launcher_text(rest, set())
    else:
        groups, current = {}, None
        for argument in rest:
            if argument.startswith("--"):
                current = groups.setdefault(argument[2:], [])
            else:
                current.append(argument)
        text = third_party_text(groups["launcher"], groups["linux"], groups["windows"])
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
