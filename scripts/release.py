#!/usr/bin/env python3
"""`make release`: the installed tree of quarlo-pack as reproducible archives.

usage: release.py STAGE OUT_DIR
STAGE is an install prefix (bin/quarlo-pack, share/doc/quarlo-pack/...). Writes
OUT_DIR/quarlo-pack-VERSION-linux-x86_64.tar.gz, VERSION being what the
packer's --version says. Entries are sorted, owned by 0:0, dated
SOURCE_DATE_EPOCH (default 0) and the gzip header carries no name or time,
so the same stage gives the same bytes.
"""

import gzip
import io
import os
import subprocess
import sys
import tarfile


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


if __name__ == "__main__":
    main()
