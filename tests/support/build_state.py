"""The tests' own reader and writer of the record a launcher packed with
--quick-check keeps of its build's state, after the layout in
payload/build_state.h: a head (magic, version, CRC-32 of the rest, build id,
stream length, counts, the main program's place), then each folder (its path
and file count) with its files (name, size, last-write time)."""
import os
import struct
import zlib

MAGIC = b"QuarloQC"
VERSION = 1
HEAD = struct.Struct("<8sII QQ III")
FOLDER_NAME = ".quarlo-builds"  # the records folder, and the folder of these records inside it
TEMPORARY_SUFFIX = ".partial"    # what a record is written under before it is renamed


def record_path(target):
    """Where a launcher keeps the record of the build folder `target` (a Linux path)."""
    parent, name = os.path.split(os.path.normpath(target))
    return os.path.join(parent, FOLDER_NAME, FOLDER_NAME, name)


def _units(text):
    encoded = text.encode("utf-16-le", "surrogatepass")
    return struct.pack("<H", len(encoded) // 2) + encoded


def make(build_id, stream_length, folders, main=0, version=VERSION):
    """A record: folders is a list of (path, [(name, size, time), ...])."""
    files = sum(len(f[1]) for f in folders)
    parts = [struct.pack("<QQIII", build_id, stream_length, len(folders), files, main)]
    for path, entries in folders:
        parts.append(_units(path) + struct.pack("<I", len(entries)))
        parts.extend(_units(name) + struct.pack("<QQ", size, time) for name, size, time in entries)
    body = b"".join(parts)
    return MAGIC + struct.pack("<II", version, zlib.crc32(body)) + body


def parse(data):
    """(build id, stream length, folders as make takes them, main); raises on a record that does not hold."""
    magic, version, crc, build_id, stream_length, folder_count, file_count, main = HEAD.unpack_from(data)
    if magic != MAGIC or version != VERSION or zlib.crc32(data[16:]) != crc:
        raise ValueError("not a whole record of this version")
    at = HEAD.size
    folders = []

    def text():
        nonlocal at
        (length,) = struct.unpack_from("<H", data, at)
        value = data[at + 2:at + 2 + 2 * length].decode("utf-16-le", "surrogatepass")
        at += 2 + 2 * length
        return value

    for _ in range(folder_count):
        path = text()
        (count,) = struct.unpack_from("<I", data, at)
        at += 4
        entries = []
        for _ in range(count):
            name = text()
            size, time = struct.unpack_from("<QQ", data, at)
            at += 16
            entries.append((name, size, time))
        folders.append((path, entries))
    if at != len(data) or sum(len(f[1]) for f in folders) != file_count:
        raise ValueError("the counts do not match the bytes")
    return build_id, stream_length, folders, main
