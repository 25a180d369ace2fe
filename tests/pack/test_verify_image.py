"""--verify's image check: a launcher this packer wrote must be the launcher
written again around its own block, constants and resources, byte for byte
but for what signing changes; one edited afterwards names the field or
section that differs, and one of another layout gets the image checks alone."""
import os
import re
import struct
import unittest

import attached_data
from packtest import MACHINE_X64, MACHINE_X86, PROGRAM, TempDir, make_tree, pe_image, run, text


def optional_header(image):
    return struct.unpack_from("<I", image, 0x3C)[0] + 24


def sections(image):
    """{name: (raw offset, raw size)} of the section table."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional_size
    found = {}
    for i in range(count):
        at = table + 40 * i
        name = image[at:at + 8].rstrip(b"\0").decode()
        found[name] = struct.unpack_from("<II", image, at + 16)[::-1]
    return found


def at_field(offset, value):
    def edit(image):
        image[optional_header(image) + offset:optional_header(image) + offset + len(value)] = value
    return edit


def flip(place):
    def edit(image):
        image[place(image)] ^= 0x01
    return edit


def cut(length):
    def edit(image):
        del image[length(image):]
    return edit


def append(data):
    def edit(image):
        image += data
    return edit


EDITS = [
    # (label, the edit, the line --verify prints for it)
    ("the stack reserve", at_field(72, struct.pack("<Q", 1 << 40)),
     r"the optional header's SizeOfStackReserve differs"),
    ("the subsystem version", at_field(48, b"\x09\x00"), r"the optional header's the subsystem version differs"),
    ("the entry point", at_field(16, b"\x00\x00\x00\x00"), r"the optional header's AddressOfEntryPoint differs"),
    ("the code", flip(lambda image: sections(image)[".text"][0] + 100), r"section \.text differs"),
    ("the relocations", flip(lambda image: sections(image)[".reloc"][0] + 4), r"section \.reloc differs"),
    ("the manifest", flip(lambda image: bytes(image).find(b"asInvoker")), r"section \.rsrc differs"),
    ("the version's fixed part", flip(lambda image: bytes(image).find(struct.pack("<I", 0xFEEF04BD)) + 40),
     r"section \.rsrc differs"),
    ("cut inside the last section", cut(lambda image: sections(image)[".reloc"][0] + 16),
     r"the file ends at \d+ bytes, before the end of section \.reloc"),
    ("bytes after the end", append(b"\0" * 512), r"512 bytes follow the launcher's end that are not its certificate"),
]


class VerifyImage(unittest.TestCase):
    def launcher(self, tmp, *options):
        make_tree(os.path.join(tmp, "app"), {"app.exe": PROGRAM, "lib/x.dll": b"x" * 1000})
        out = os.path.join(tmp, "app.exe")
        done = run(os.path.join(tmp, "app"), "--main", "app.exe", "-o", out, "-q", *options)
        self.assertEqual(done.returncode, 0, text(done.stderr))
        return out

    def test_a_launcher_of_this_packer_is_itself_byte_for_byte(self):
        for options, which in (((), "console"), (("--gui", "--icon", os.path.join(os.path.dirname(__file__), "..",
                                                                                    "..", "resources", "default.ico"),
                                                   "--company", "Vantrel, LLC", "--copyright", "\u00a9 2026",
                                                   "--app-version", "3.3.0.9"), "GUI")):
            with self.subTest(which), TempDir() as tmp:
                result = run("--verify", self.launcher(tmp, *options))
                self.assertEqual(result.returncode, 0, text(result.stdout))
                self.assertRegex(text(result.stdout), r": ok: .*; the %s launcher of quarlo-pack [\d.]+, byte for "
                                 r"byte\n$" % which)

    def test_an_edit_after_the_build_is_named(self):
        for label, edit, line in EDITS:
            with self.subTest(label), TempDir() as tmp:
                path = self.launcher(tmp)
                with open(path, "rb") as f:
                    image = bytearray(f.read())
                edit(image)
                with open(path, "wb") as f:
                    f.write(image)
                result = run("--verify", path)
                self.assertEqual(result.returncode, 2, text(result.stdout))
                self.assertRegex(text(result.stdout), "^" + re.escape(path) + ": image: " + line)
                self.assertRegex(text(result.stdout), r"\n%s: not ok: \d+ problems?\n$" % re.escape(path))

    def test_another_layout_gets_the_image_checks_alone(self):
        block = attached_data.block_of([("run.exe", b"MZ"), ("a.txt", b"a")], "-3")
        image = pe_image()
        with TempDir() as tmp:
            path = os.path.join(tmp, "other.exe")
            with open(path, "wb") as f:
                f.write(image + block)
            result = run("--verify", path)
            self.assertEqual(result.returncode, 0, text(result.stdout))
            self.assertRegex(text(result.stdout), r"; launcher not written by this packer: image checks only\n$")

    def test_the_certificate_table_is_found_in_pe32_and_pe32_plus(self):
        # The data directories of a PE32 header start 16 bytes before those of a PE32+ one.
        block = attached_data.block_of([("run.exe", b"MZ"), ("a.txt", b"a")], "-3")
        for wide in (False, True):
            for held, problem in ((16, None), (8, r"the certificate table at %d of 16 bytes ends past the file's end")):
                with self.subTest(wide=wide, held=held), TempDir() as tmp:
                    image = bytearray(pe_image(machine=MACHINE_X64 if wide else MACHINE_X86))
                    directories = optional_header(image) + (112 if wide else 96)
                    table = len(image) + len(block)
                    struct.pack_into("<II", image, directories + 8 * 4, table, 16)
                    path = os.path.join(tmp, "signed.exe")
                    with open(path, "wb") as f:
                        f.write(bytes(image) + block + b"\0" * held)
                    result = run("--verify", path)
                    if problem is None:
                        self.assertEqual(result.returncode, 0, text(result.stdout))
                    else:
                        self.assertEqual(result.returncode, 2, text(result.stdout))
                        self.assertRegex(text(result.stdout), "^" + re.escape(path) + ": image: " + problem % table)


    def test_a_group_naming_one_image_over_and_over_is_not_read_whole(self):
        # One large image and many small ones, packed; then every entry of the group names the large one,
        # which would make an icon of 2,000 times its size.
        count = 2000
        large = struct.pack("<IiiHH", 40, 16, 32, 1, 32) + bytes(24) + b"\x5a" * (64 * 1024)
        small = large[:40]
        icon = struct.pack("<HHH", 0, 1, count)
        offset = 6 + 16 * count
        for i in range(count):
            size = len(large) if i == 0 else len(small)
            icon += struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, size, offset)
            offset += size
        icon += large + small * (count - 1)
        with TempDir() as tmp:
            ico = os.path.join(tmp, "many.ico")
            with open(ico, "wb") as f:
                f.write(icon)
            path = self.launcher(tmp, "--gui", "--icon", ico)
            with open(path, "rb") as f:
                image = bytearray(f.read())
            group = bytes(image).find(struct.pack("<HHH", 0, 1, count) + b"\x10\x10\0\0")
            self.assertGreater(group, 0)
            first = image[group + 6 + 12:group + 6 + 14]
            for i in range(1, count):
                image[group + 6 + 14 * i + 12:group + 6 + 14 * i + 14] = first
            with open(path, "wb") as f:
                f.write(image)
            result = run("--verify", path)
            self.assertEqual(result.returncode, 2, text(result.stdout))
            self.assertRegex(text(result.stdout), r"image: the \.rsrc section does not hold the icon group")


if __name__ == "__main__":
    unittest.main()
