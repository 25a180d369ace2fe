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


def resource_section(resources, rva):
    """The bytes of a .rsrc section at rva for [(type, name, language, bytes)],
    where a name is an id or a string: three levels of directories, each with
    its named entries first, sorted, then its ids in ascending order."""
    tree = {}
    for kind, name, language, data in resources:
        tree.setdefault(kind, {}).setdefault(name, {})[language] = data

    def ordered(level):
        return sorted(level, key=lambda k: (0, k.upper(), 0) if isinstance(k, str) else (1, "", k))

    directories, strings, leaves = [], [], []  # (level dict, children) in the order written

    def plan(level, depth):
        index = len(directories)
        directories.append([level, depth, []])
        for key in ordered(level):
            child = plan(level[key], depth + 1) if depth < 2 else ("leaf", len(leaves))
            if depth == 2:
                leaves.append(level[key])
            directories[index][2].append((key, child))
        return ("dir", index)

    plan(tree, 0)
    sizes = [16 + 8 * len(children) for _, _, children in directories]
    starts = [sum(sizes[:i]) for i in range(len(sizes))]
    at = sum(sizes)
    name_at = {}
    for _, _, children in directories:
        for key, _ in children:
            if isinstance(key, str) and key not in name_at:
                name_at[key] = at
                strings.append(struct.pack("<H", len(key)) + key.encode("utf-16-le"))
                at += len(strings[-1])
    at = (at + 3) & ~3
    entries_at = at
    at += 16 * len(leaves)
    data_at = []
    for data in leaves:
        at = (at + 7) & ~7
        data_at.append(at)
        at += len(data)
    out = bytearray(at)
    for (level, depth, children), start in zip(directories, starts):
        named = sum(isinstance(k, str) for k, _ in children)
        struct.pack_into("<IIHHHH", out, start, 0, 0, 0, 0, named, len(children) - named)
        for i, (key, (kind, index)) in enumerate(children):
            name = 0x80000000 | name_at[key] if isinstance(key, str) else key
            target = 0x80000000 | starts[index] if kind == "dir" else entries_at + 16 * index
            struct.pack_into("<II", out, start + 16 + 8 * i, name, target)
    at = sum(sizes)
    for blob in strings:
        out[at:at + len(blob)] = blob
        at += len(blob)
    for i, data in enumerate(leaves):
        struct.pack_into("<IIII", out, entries_at + 16 * i, rva + data_at[i], len(data), 0, 0)
        out[data_at[i]:data_at[i] + len(data)] = data
    return bytes(out)


def pe_image(machine=MACHINE_X64, characteristics=FILE_EXECUTABLE | 0x20, subsystem=3, wide=None, manifest=None,
             resources=None):
    """The headers of a PE image (DOS header, "PE\\0\\0", file and optional
    header) and, with manifest (bytes) or resources ([(type, name, language,
    bytes)]), a .rsrc section holding them, the manifest as 24/1/0x409.
    wide: PE32+ (default for every machine but x86)."""
    wide = machine != MACHINE_X86 if wide is None else wide
    resources = list(resources or []) + ([(24, 1, 0x409, manifest)] if manifest is not None else [])
    directories = 16
    optional_size = (112 if wide else 96) + 8 * directories
    sections = 1 if resources else 0
    dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40)
    coff = struct.pack("<HHIIIHH", machine, sections, 0, 0, 0, optional_size, characteristics)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, 0x20B if wide else 0x10B)
    struct.pack_into("<H", optional, 68, subsystem)
    struct.pack_into("<I", optional, optional_size - 8 * directories - 4, directories)
    table = b""
    rsrc = b""
    if resources:
        rva = 0x1000
        rsrc = resource_section(resources, rva)
        struct.pack_into("<II", optional, optional_size - 8 * directories + 16, rva, len(rsrc))
        table = struct.pack("<8sIIIIIIHHI", b".rsrc", len(rsrc), rva, len(rsrc), 0x200, 0, 0, 0, 0, 0x40000040)
    headers = dos + b"PE\0\0" + coff + bytes(optional) + table
    if not rsrc:
        return headers
    return headers + b"\0" * (0x200 - len(headers)) + rsrc


def version_node(key, value=b"", text=False, children=(), value_length=None):
    """One node of a version resource: length, value length, type, key, value, children."""
    out = bytearray(6) + (key + "\0").encode("utf-16-le")
    out += b"\0" * (-len(out) % 4) + value
    for child in children:
        out += b"\0" * (-len(out) % 4) + child
    if value_length is None:
        value_length = len(value) // 2 if text else len(value)
    struct.pack_into("<HHH", out, 0, len(out), value_length, 1 if text else 0)
    return bytes(out)


def version_resource(tables, translations=((0x409, 0x4B0),), file_version=(1, 2, 3, 4)):
    """VS_VERSIONINFO with string tables [(key, {name: text})], a Translation
    of (language, code page) pairs and a fixed part with file_version."""
    a, b, c, d = file_version
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, a << 16 | b, c << 16 | d, a << 16 | b, c << 16 | d,
                        0x3F, 0, 4, 1, 0, 0, 0)
    string_tables = [version_node(key, text=True, children=[
        version_node(name, (value + "\0").encode("utf-16-le"), text=True) for name, value in strings.items()])
        for key, strings in tables]
    translation = b"".join(struct.pack("<HH", language, page) for language, page in translations)
    parts = [version_node("StringFileInfo", text=True, children=string_tables)]
    if translations:
        parts.append(version_node("VarFileInfo", text=True, children=[version_node("Translation", translation)]))
    return version_node("VS_VERSION_INFO", fixed, children=parts)


def icon_group(images, first_id=1):
    """(group bytes, [(id, image)]) for images: a group entry per image, the
    ids from first_id."""
    group = struct.pack("<HHH", 0, 1, len(images))
    for i, image in enumerate(images):
        group += struct.pack("<BBBBHHIH", 16, 16, 0, 0, 1, 32, len(image), first_id + i)
    return group, [(first_id + i, image) for i, image in enumerate(images)]


def bitmap_image(seed, size=16):
    """A 32-bit BMP icon image whose pixels depend on seed."""
    pixels = bytes((seed * 7 + i) % 256 for i in range(size * size * 4))
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    return struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0) + pixels + mask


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
