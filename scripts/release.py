#!/usr/bin/env python3
"""`make release`: the installed tree of quarlo-pack as reproducible archives.

usage: release.py STAGE OUT_DIR [WINDOWS_STAGE [AARCH64_STAGE]]
STAGE is an install prefix (bin/quarlo-pack, share/doc/quarlo-pack/...). Writes
OUT_DIR/quarlo-pack-VERSION-linux-x86_64.tar.gz, VERSION being what the
packer's --version says. Entries are sorted, owned by 0:0, dated
SOURCE_DATE_EPOCH (default 0) and the gzip header carries no name or time,
so the same stage gives the same bytes.
WINDOWS_STAGE is the install of the cross build (quarlo-pack.exe, the README
and the licence); from it OUT_DIR/quarlo-pack-VERSION-windows-x86_64.zip, its
entries sorted, dated SOURCE_DATE_EPOCH (at the earliest 1980, zip's first
year) and with fixed attributes. AARCH64_STAGE is the install of the ARM64
packer, archived as quarlo-pack-VERSION-linux-aarch64.tar.gz. Every archive
gets STAGE's THIRD-PARTY-NOTICES.txt, which covers all three packers.
"""

import gzip
import io
import os
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile


def entries(stage):
    """(archive name, path) of every file and folder below stage, sorted."""
    found = []
    for directory, folders, files in os.walk(stage):
        for name in folders + files:
            path = os.path.join(directory, name)
            found.append((os.path.relpath(path, stage), path))
    return sorted(found)


def tar_gz(stage, root, out, date):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for name, path in [("", stage)] + entries(stage):
            info = archive.gettarinfo(path, os.path.join(root, name).rstrip("/"))
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            info.mtime = date
            info.mode = 0o755 if info.isdir() or info.mode & 0o111 else 0o644
            info.pax_headers = {}
            if info.isfile():
                with open(path, "rb") as f:
                    archive.addfile(info, f)
            else:
                archive.addfile(info)
    with open(out, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0, compresslevel=9) as compressed:
            compressed.write(buffer.getvalue())


def zip_archive(stage, root, out, date):
    stamp = time.gmtime(max(date, 315532800))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name, path in entries(stage):
            info = zipfile.ZipInfo(root + "/" + name.replace(os.sep, "/") + ("/" if os.path.isdir(path) else ""),
                                   date_time=stamp)
            # Unix modes, as the tarball has them; Windows reads only the folder bit.
            info.create_system = 3
            if os.path.isdir(path):
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    archive.writestr(info, f.read(), compresslevel=9)


def main():
    stage, out_dir = sys.argv[1:3]
    packer = os.path.join(stage, "bin", "quarlo-pack")
    version = subprocess.run([packer, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    date = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    os.makedirs(out_dir, exist_ok=True)
    root = "quarlo-pack-%s-linux-x86_64" % version
    out = os.path.join(out_dir, root + ".tar.gz")
    tar_gz(stage, root, out, date)
    print(out)
    notices = os.path.join(stage, "share", "doc", "quarlo-pack", "THIRD-PARTY-NOTICES.txt")
    if len(sys.argv) > 3:
        windows = sys.argv[3]
        shutil.copyfile(notices, os.path.join(windows, "THIRD-PARTY-NOTICES.txt"))
        root = "quarlo-pack-%s-windows-x86_64" % version
        out = os.path.join(out_dir, root + ".zip")
        zip_archive(windows, root, out, date)
        print(out)
    if len(sys.argv) > 4:
        arm = sys.argv[4]
        shutil.copyfile(notices, os.path.join(arm, "share", "doc", "quarlo-pack", "THIRD-PARTY-NOTICES.txt"))
        root = "quarlo-pack-%s-linux-aarch64" % version
        out = os.path.join(out_dir, root + ".tar.gz")
        tar_gz(arm, root, out, date)
        print(out)

if __name__ == "__main__":
    main()
