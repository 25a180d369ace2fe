"""--verify's image check: a launcher this packer wrote must be the launcher
written again around its own block, constants and resources, byte for byte
but for what signing changes; one edited afterwards names the field or
section that differs, and one of another layout gets the image checks alone."""
import json
import os
import random
import re
import struct
import unittest

import attached_data
from packtest import MACHINE_X64, MACHINE_X86, PROGRAM, TempDir, find_block, make_tree, pe_image, run, text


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
        block = attached_data.block_of([("run.exe", PROGRAM), ("a.txt", b"a")], "-3")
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
        block = attached_data.block_of([("run.exe", PROGRAM), ("a.txt", b"a")], "-3")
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

    def test_a_main_entry_the_launcher_cannot_start_is_refused(self):
        # Packed around prepared blocks, which are placed as they are; --verify
        # judges the first entry as a pack judges --main.
        cases = [
            # (first entry, what --verify says; None: ok, with a warning naming Windows on ARM)
            (b"echo this is no program\r\n", 'the launcher cannot start it: not a Windows program: it does not begin '
                                              'with "MZ"'),
            (pe_image(characteristics=0x2002), "the launcher cannot start it: a DLL, not a program"),
            (pe_image(machine=0x200), "the launcher cannot start it: built for Itanium"),
            (pe_image(machine=0xAA64), None),
            (pe_image(machine=0xA641), None),
        ]
        for main, said in cases:
            with self.subTest(said=said or main[:0x50]), TempDir() as tmp:
                block = os.path.join(tmp, "block.bin")
                with open(block, "wb") as f:
                    f.write(attached_data.block_of([("run.exe", main), ("a.txt", b"a")], "-3"))
                path = os.path.join(tmp, "app.exe")
                self.assertEqual(run("--attached-data", block, "-o", path, "-q").returncode, 0)
                for inspected in (path, block):
                    result = run("--verify", inspected)
                    document = json.loads(run("--verify", inspected, "--json").stdout)
                    if said is None:
                        self.assertEqual(result.returncode, 0, text(result.stdout))
                        warning = "%s: entry 1 (run.exe): built for ARM64" % inspected
                        self.assertIn("quarlo-pack: warning: " + warning, text(result.stderr))
                        self.assertIn("which runs only on Windows on ARM", text(result.stderr))
                        self.assertEqual(len(document["warnings"]), 1)
                        self.assertTrue(document["warnings"][0].startswith(warning), document["warnings"])
                    else:
                        self.assertEqual(result.returncode, 2, text(result.stdout))
                        self.assertIn("%s: entry 1 (run.exe): %s" % (inspected, said), text(result.stdout))
                        self.assertEqual(document["verdict"], "not ok")
                        self.assertEqual(len([p for p in document["problems"] if said in p]), 1)

    def test_a_block_put_in_place_of_another_of_its_length_is_refused(self):
        # Two builds whose blocks are as long, the second's placed in the
        # first: byte for byte but for the block, which is the file's own.
        with TempDir() as tmp:
            launchers = []
            for seed in (1, 2):
                app = os.path.join(tmp, "app%d" % seed)
                make_tree(app, {"app.exe": PROGRAM, "data.bin": random.Random(seed).randbytes(4000)})
                out = os.path.join(tmp, "out%d.exe" % seed)
                self.assertEqual(run(app, "--main", "app.exe", "-o", out, "-q", "--level", "3").returncode, 0)
                with open(out, "rb") as f:
                    launchers.append(bytearray(f.read()))
            (first_at, _, first_length), (second_at, _, second_length) = map(find_block, map(bytes, launchers))
            self.assertEqual((first_at, first_length), (second_at, second_length))
            swapped = launchers[0][:first_at] + launchers[1][second_at:second_at + second_length] + \
                launchers[0][first_at + first_length:]
            path = os.path.join(tmp, "swapped.exe")
            with open(path, "wb") as f:
                f.write(swapped)
            second_id = json.loads(run("--list", os.path.join(tmp, "out2.exe"), "--json").stdout)["build_id"]
            result = run("--verify", path)
            self.assertEqual(result.returncode, 2, text(result.stdout))
            self.assertRegex(text(result.stdout), r"image: the spec \"\{CACHE_DIR\}\\Quarlo\\out1\\1\.0\.0\.0-[a-z2-7]{10}\" "
                             r"does not name the build id of the attached data \(%s\): the launcher carries the block "
                             r"of another build" % second_id)
            self.assertRegex(text(result.stdout), r": not ok: 1 problem\n$")
            for original in ("out1.exe", "out2.exe"):
                self.assertEqual(run("--verify", os.path.join(tmp, original)).returncode, 0)

    def test_constants_that_give_another_stream_length_are_refused(self):
        with TempDir() as tmp:
            path = self.launcher(tmp, "--spec", "{CACHE_DIR}\\fixed")
            with open(path, "rb") as f:
                image = bytearray(f.read())
            record = bytes(image).find(b"Quarlo constants")
            length_at = record + 12384
            length = struct.unpack_from("<Q", image, length_at)[0]
            struct.pack_into("<Q", image, length_at, length + 1)
            with open(path, "wb") as f:
                f.write(image)
            result = run("--verify", path)
            self.assertEqual(result.returncode, 2, text(result.stdout))
            self.assertIn("image: the constants give the file stream as %d bytes, and the attached data holds %d"
                          % (length + 1, length), text(result.stdout))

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
