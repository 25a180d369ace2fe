"""The launcher image the packer links: PE header settings, imports and resources,
read back from the file with an independent PE reader."""

import os
import re
import struct
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

import harness
import pe_image

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MANIFEST = os.path.join(REPO, "resources", "manifest.xml")

COMPANY = "Éditions Ünïcode € \"Q\""
PRODUCT = "Quarlo Probe"
COPYRIGHT = "© 2024 the \\ testers"
VERSION = (1, 2, 3, 65535)
# Longest run of zero bytes that initialised data may hold: tables and
# resources have short ones, a static buffer has its whole size.
ZERO_RUN_LIMIT = 4096
# The build constants' record (resources/constants_layout.h) holds fields of
# fixed capacity that the packer fills: their unused room is zeros by design.
RECORD_TAG = b"Quarlo constants"
RECORD_BYTES = 12400


def dib_image(size):
    """A 32-bit BMP icon image: header, pixels with alpha, and the AND mask."""
    pixels = b"".join(bytes(p) for p in ((i % 256, (i * 3) % 256, 128, 255) for i in range(size * size)))
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def png_image(size):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + b"".join(bytes((x * 8 % 256, 64, 200, 255)) for x in range(size)) for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def icon_file(images):
    """An .ico of (size, bytes) images; returns the file bytes and the directory entries as written."""
    offset = 6 + 16 * len(images)
    directory = b""
    entries = []
    for size, data in images:
        entry = (size % 256, size % 256, 0, 0, 1, 32, len(data))
        entries.append(entry)
        directory += struct.pack("<BBBBHHII", *entry, offset)
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(images)) + directory + b"".join(d for _, d in images), entries


class LauncherImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()
        cls.work = harness.scratch("image")
        cls.images = [(16, dib_image(16)), (32, png_image(32)), (48, dib_image(48))]
        icon, cls.icon_entries = icon_file(cls.images)
        cls.icon_path = os.path.join(cls.work, "test.ico")
        with open(cls.icon_path, "wb") as f:
            f.write(icon)
        app = harness.make_app(cls.work)
        cls.launchers = {}
        for console in (False, True):
            out = os.path.join(cls.work, "Console.exe" if console else "Tool.exe")
            harness.pack(out, app=app, console=console, options=[
                "--company", COMPANY, "--product", PRODUCT, "--copyright", COPYRIGHT,
                "--version", ".".join(map(str, VERSION)), "--icon", cls.icon_path, "--quiet"])
            with open(out, "rb") as f:
                cls.launchers[console] = pe_image.Image(f.read())

    def test_header_settings(self):
        flags = [("large address aware", "characteristics", 0x0020, True),
                 ("relocations not stripped", "characteristics", 0x0001, False),
                 ("high entropy VA", "dll_characteristics", 0x0020, True),
                 ("dynamic base", "dll_characteristics", 0x0040, True),
                 ("NX compatible", "dll_characteristics", 0x0100, True),
                 ("terminal server aware", "dll_characteristics", 0x8000, True)]
        for console, image in self.launchers.items():
            with self.subTest(console=console):
                self.assertEqual(image.machine, 0x8664)
                self.assertEqual(image.subsystem, 3 if console else 2)
                self.assertEqual((image.subsystem_version_major, image.subsystem_version_minor), (6, 0))
                self.assertEqual((image.os_version_major, image.os_version_minor), (6, 0))
                self.assertEqual((image.stack_reserve, image.stack_commit, image.heap_reserve),
                                 (0x968000, 0x1000, 0x100000))
                for name, field, bit, wanted in flags:
                    self.assertEqual(bool(getattr(image, field) & bit), wanted, name)
                rva, size = image.directory(pe_image.DIRECTORY_RELOCATION)
                self.assertGreater(size, 0, "no base relocations")
                self.assertIn(".reloc", [s.name for s in image.sections])

    def test_zero_buffers_take_no_room_in_the_file(self):
        # Zero-initialised buffers belong in .bss, which the file does not store:
        # one that lands in initialised data shows as a long run of zeros there.
        for console, image in self.launchers.items():
            for section in image.sections:
                if not section.characteristics & pe_image.SECTION_INITIALIZED_DATA:
                    continue
                with self.subTest(console=console, section=section.name):
                    contents = image.contents(section)
                    at = contents.find(RECORD_TAG)
                    if at >= 0:
                        contents = contents[:at] + contents[at + RECORD_BYTES:]
                    runs = re.findall(b"\0+", contents)
                    self.assertLess(max(map(len, runs), default=0), ZERO_RUN_LIMIT)

    def test_imports_only_system_libraries(self):
        for console, image in self.launchers.items():
            with self.subTest(console=console):
                self.assertEqual(sorted(image.imported_dlls()), ["KERNEL32.dll", "SHELL32.dll", "USER32.dll", "msvcrt.dll"])

    def test_icon_group_holds_the_input_images(self):
        resources = self.launchers[False].resources()
        self.assertEqual(list(resources[pe_image.RT_GROUP_ICON]), [1])
        group = next(iter(resources[pe_image.RT_GROUP_ICON][1].values()))
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, len(self.images)))
        icons = resources[pe_image.RT_ICON]
        for i, (size, data) in enumerate(self.images):
            with self.subTest(image=size):
                *fields, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
                self.assertEqual(tuple(fields), self.icon_entries[i])
                self.assertEqual(next(iter(icons[icon_id].values())), data)

    def test_version_resource(self):
        resources = self.launchers[False].resources()
        self.assertEqual(list(resources[pe_image.RT_VERSION]), [1])
        fixed, tables, translations = pe_image.version_info(next(iter(resources[pe_image.RT_VERSION][1].values())))
        ms = VERSION[0] << 16 | VERSION[1]
        ls = VERSION[2] << 16 | VERSION[3]
        self.assertEqual((fixed["file_ms"], fixed["file_ls"], fixed["product_ms"], fixed["product_ls"]), (ms, ls, ms, ls))
        self.assertEqual((fixed["flags_mask"], fixed["flags"], fixed["os"], fixed["type"], fixed["subtype"]),
                         (0x3F, 0, 4, 1, 0))
        version_text = ".".join(map(str, VERSION))
        self.assertEqual(tables, {"000004b0": {
            "CompanyName": COMPANY, "ProductName": PRODUCT, "FileDescription": PRODUCT,
            "LegalCopyright": COPYRIGHT, "ProductVersion": version_text, "FileVersion": version_text,
            "OriginalFilename": "Tool.exe", "InternalName": "Tool"}})
        self.assertEqual(translations, [(0x0000, 0x04B0)])

    def test_manifest_is_the_given_text(self):
        resources = self.launchers[False].resources()
        self.assertEqual(list(resources[pe_image.RT_MANIFEST]), [1])
        manifest = next(iter(resources[pe_image.RT_MANIFEST][1].values()))
        with open(MANIFEST, "rb") as f:
            self.assertEqual(manifest, f.read())
        # What the system reads from it, independent of the file's wording.
        root = ElementTree.fromstring(manifest)
        self.assertEqual(root.tag, "{urn:schemas-microsoft-com:asm.v1}assembly")
        identity = root.find("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
        self.assertEqual((identity.get("type"), identity.get("name"), identity.get("version")), ("win32", "Mini", "1.0.0.0"))
        found = {element.tag: element for element in root.iter()}
        long_paths = found["{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware"]
        self.assertEqual(long_paths.text.strip(), "true")
        level = next(e for e in root.iter() if e.tag.endswith("}requestedExecutionLevel"))
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        systems = {element.get("Id") for element in root.iter() if element.tag.endswith("}supportedOS")}
        self.assertEqual(systems, {
            "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        controls = [element for element in root.iter() if element.tag.endswith("}assemblyIdentity")
                    and element.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual([(c.get("version"), c.get("publicKeyToken"), c.get("processorArchitecture"), c.get("language"))
                          for c in controls], [("6.0.0.0", "6595b64144ccf1df", "*", "*")])


if __name__ == "__main__":
    unittest.main()
