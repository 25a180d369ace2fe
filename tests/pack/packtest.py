"""Shared helpers of the packer tests: running quarlo-pack, building trees,
and an independent reader of the attached-data format (the zstd frame itself
is decoded by the reference `zstd` tool); blocks are written by
tests/support/attached_data.py."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import attached_data

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
PACK = os.environ.get("QUARLO_PACK") or os.path.join(REPO, "build", "host", "pack", "quarlo-pack")
SIGNATURE = attached_data.SIGNATURE + attached_data.FRAME_MAGIC
MAX_WINDOW = 1 << 27


def run(*args, env=None, **kwargs):
    """Runs quarlo-pack; returns the CompletedProcess with text output."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([PACK, *map(os.fsdecode, args)], capture_output=True, env=full_env, **kwargs)


def text(output):
    return output.decode("utf-8", "replace")


def make_tree(root, files):
    """files: {relative path (str or bytes): bytes content, or None for an
    empty folder, or ("link", target) for a symbolic link}."""
    os.makedirs(root, exist_ok=True)
    for relative, content in files.items():
        path = os.path.join(os.fsencode(root), os.fsencode(relative))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if content is None:
            os.makedirs(path, exist_ok=True)
        elif isinstance(content, tuple):
            os.symlink(os.fsencode(content[1]), path)
        else:
            with open(path, "wb") as f:
                f.write(content)


# --- small PE images, for the checks of the main program ------------------

MACHINE_X86, MACHINE_X64, MACHINE_ARM64 = 0x14C, 0x8664, 0xAA64
FILE_EXECUTABLE, FILE_DLL = 0x0002, 0x2000


def pe_image(machine=MACHINE_X64, characteristics=FILE_EXECUTABLE | 0x20, subsystem=3, wide=None, manifest=None):
    """The headers of a PE image (DOS header, "PE\\0\\0", file and optional
    header) and, with manifest (bytes), a .rsrc section holding it as the
    resource 24/1/0x409. wide: PE32+ (default for every machine but x86)."""
    wide = machine != MACHINE_X86 if wide is None else wide
    directories = 16
    optional_size = (112 if wide else 96) + 8 * directories
    sections = 1 if manifest is not None else 0
    dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40)
    coff = struct.pack("<HHIIIHH", machine, sections, 0, 0, 0, optional_size, characteristics)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, 0x20B if wide else 0x10B)
    struct.pack_into("<H", optional, 68, subsystem)
    struct.pack_into("<I", optional, optional_size - 8 * directories - 4, directories)
    table = b""
    rsrc = b""
    if manifest is not None:
        rva = 0x1000
        def directory(entry_id, offset):
            return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", entry_id, offset)
        rsrc = (directory(24, 0x80000018) + directory(1, 0x80000030) + directory(0x409, 0x48)
                + struct.pack("<IIII", rva + 0x58, len(manifest), 0, 0) + manifest)
        struct.pack_into("<II", optional, optional_size - 8 * directories + 16, rva, len(rsrc))
        table = struct.pack("<8sIIIIIIHHI", b".rsrc", len(rsrc), rva, len(rsrc), 0x200, 0, 0, 0, 0, 0x40000040)
    headers = dos + b"PE\0\0" + coff + bytes(optional) + table
    if not rsrc:
        return headers
    return headers + b"\0" * (0x200 - len(headers)) + rsrc


def manifest_asking(level):
    return ('<?xml version="1.0" encoding="UTF-8"?><assembly xmlns="urn:schemas-microsoft-com:asm.v1" '
            'manifestVersion="1.0"><trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security>'
            '<requestedPrivileges><requestedExecutionLevel level="%s" uiAccess="false"/>'
            '</requestedPrivileges></security></trustInfo></assembly>' % level).encode()


# A main program the packer accepts, for trees whose program never runs.
PROGRAM = pe_image()


class TempDir:
    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="quarlo-pack-test-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


# --- the zstd frame, read by hand only as far as its length -----------------

def frame_length(data, start):
    """The length of the zstd frame at data[start:], from its header and block
    headers; raises ValueError for anything that is not a whole frame."""
    if data[start:start + 4] != attached_data.FRAME_MAGIC:
        raise ValueError("no zstd magic")
    at = start + 4
    descriptor = data[at]
    at += 1
    single_segment = descriptor & 0x20
    has_checksum = descriptor & 0x04
    if not single_segment:
        at += 1
    at += (0, 1, 2, 4)[descriptor & 3]
    at += (1 if single_segment else 0, 2, 4, 8)[descriptor >> 6]
    while True:
        if at + 3 > len(data):
            raise ValueError("cut block header")
        header = int.from_bytes(data[at:at + 3], "little")
        at += 3
        kind, size = (header >> 1) & 3, header >> 3
        if kind == 3:
            raise ValueError("reserved block type")
        at += 1 if kind == 1 else size
        if header & 1:
            break
    at += 4 if has_checksum else 0
    if at > len(data):
        raise ValueError("cut frame")
    return at - start


def frame_window(data, start):
    """(window size, dictionary id flag, content size flag) of the frame at start."""
    descriptor = data[start + 4]
    if descriptor & 0x20:
        raise ValueError("single-segment frame: the window is its content size")
    window = data[start + 5]
    base = 1 << (10 + (window >> 3))
    return base + (base // 8) * (window & 7), descriptor & 3, descriptor >> 6


def find_block(data):
    """(offset, frame length, block length) of the attached data in a launcher
    or a bare block: the signature, a frame, zero padding below 8 bytes, and a
    trailer that holds its own offset from the signature."""
    at = data.find(SIGNATURE)
    while at >= 0:
        try:
            length = frame_length(data, at + 3)
            trailer_at = 3 + length
            while trailer_at % 8:
                trailer_at += 1
            padding = data[at + 3 + length:at + trailer_at]
            trailer = data[at + trailer_at:at + trailer_at + 8]
            if padding.strip(b"\0") == b"" and len(trailer) == 8 and \
                    struct.unpack("<Q", trailer)[0] == trailer_at:
                return at, length, trailer_at + 8
        except (ValueError, IndexError):
            pass
        at = data.find(SIGNATURE, at + 1)
    raise AssertionError("no attached data found")


def zstd_decode(frame):
    result = subprocess.run(["zstd", "-d", "-q", "-c"], input=frame, capture_output=True)
    if result.returncode != 0:
        raise AssertionError("zstd -d failed: " + text(result.stderr))
    return result.stdout


def parse_stream(stream):
    """[(name, size, checksum, content)] of a file stream; asserts its structure."""
    entries = []
    at = 0
    while True:
        end = at
        while stream[end:end + 2] != b"\0\0":
            if end + 2 > len(stream):
                raise AssertionError("the stream ends inside a name")
            end += 2
        name = stream[at:end].decode("utf-16-le")
        at = end + 2
        if name == "":
            break
        size, checksum = struct.unpack("<QI", stream[at:at + 12])
        at += 12
        content = stream[at:at + size]
        if len(content) != size:
            raise AssertionError("the stream ends inside " + name)
        at += size
        entries.append((name, size, checksum, content))
    if at != len(stream):
        raise AssertionError("%d bytes follow the terminator" % (len(stream) - at))
    return entries


def block_of_names(*names):
    """A prepared block whose entries have these names (and one byte each)."""
    return attached_data.block_of([(name, b"x") for name in names])


def folder_files(root):
    """{relative path with "/": bytes} of every file below root."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found
