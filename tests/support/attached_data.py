"""The tests' own writer of attached data, independent of the packer's, with
the knobs that craft blocks the packer never writes.

A block is the signature "ZUQ", one zstd frame (made here by the reference
`zstd` tool) of the file stream, zero padding to a multiple of 8 bytes and a
u64 LE trailer that holds its own offset. The file stream is, per entry, the
UTF-16LE name ended by a 0 unit, the u64 LE size, the u32 LE CRC-32 (1 in
place of 0) and the content; an empty name ends it."""
import struct
import subprocess
import zlib

SIGNATURE = b"ZUQ"
FRAME_MAGIC = b"\x28\xb5\x2f\xfd"
TERMINATOR = b"\0\0"


def entry_checksum(content):
    """The checksum field of an entry: CRC-32, with 1 standing for 0."""
    return zlib.crc32(content) or 1


def entry(name, content, checksum=None):
    """One entry of the stream; checksum (an int) replaces the right one when given."""
    if checksum is None:
        checksum = entry_checksum(content)
    return name.encode("utf-16-le", "surrogatepass") + TERMINATOR + struct.pack("<QI", len(content), checksum) + content


def file_stream(entries, terminated=True):
    """The stream of entries, each (name, content) or (name, content, checksum);
    without terminated it stops after the last entry, as a cut stream does."""
    body = b"".join(entry(*e) for e in entries)
    return body + TERMINATOR if terminated else body


def frame(stream, *zstd_options):
    """One zstd frame of stream, with the zstd tool's options (level, --check, --long=...)."""
    return subprocess.run(["zstd", "-q", "-c", *zstd_options], input=stream, stdout=subprocess.PIPE,
                          check=True).stdout


def block(frame_bytes, signature=SIGNATURE, trailer=True):
    """A block around frame_bytes, which need not be a valid frame; without
    trailer it ends right after the frame, with neither padding nor trailer."""
    body = signature + frame_bytes
    if not trailer:
        return body
    body += b"\0" * (-len(body) % 8)
    return body + struct.pack("<Q", len(body))


def block_of(entries, *zstd_options):
    """The whole block of entries, as block(frame(file_stream(entries)))."""
    return block(frame(file_stream(entries), *zstd_options))
