"""The launcher image the packer links: PE header settings, imports and resources,
read back from the file with an independent PE reader (Debian's python3-pefile)."""

import os
import re
import struct
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

import pefile

import harness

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
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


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


def resources(pe):
    """{type: {name or id: {language: bytes}}} of the resource directory."""
    tree = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                tree.setdefault(kind.id, {}).setdefault(name.id if name.name is None else str(name.name), {})[
                    language.id] = pe.get_data(data.OffsetToData, data.Size)
    return tree


def only_value(languages):
    (value,) = languages.values()
    return value


def version_strings(pe):
    """The string tables of the version resource: {code page key: {name: text}}."""
    tables = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID.decode()] = {k.decode(): v.decode() for k, v in table.entries.items()}
    return tables


def version_translations(pe):
    """(the Var entries as pefile gives them, their value lengths in bytes): pefile keeps
    only the last pair of a value, its length tells how many there are."""
    found = [var for info in pe.FileInfo[0] if info.Key == b"VarFileInfo" for var in info.Var]
    return [var.entry for var in found], [var.ValueLength for var in found]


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
                "--app-version", ".".join(map(str, VERSION)), "--icon", cls.icon_path, "--quiet"])
            cls.launchers[console] = pefile.PE(out)

    def test_header_settings(self):
        flags = [("large address aware", "characteristics", 0x0020, True),
                 ("relocations not stripped", "characteristics", 0x0001, False),
                 ("high entropy VA", "dll_characteristics", 0x0020, True),
                 ("dynamic base", "dll_characteristics", 0x0040, True),
                 ("NX compatible", "dll_characteristics", 0x0100, True),
                 ("terminal server aware", "dll_characteristics", 0x8000, True)]
        for console, pe in self.launchers.items():
            with self.subTest(console=console):
                header = pe.OPTIONAL_HEADER
                self.assertEqual(pe.FILE_HEADER.Machine, 0x8664)
                self.assertEqual(header.Magic, 0x20B, "not PE32+")
                self.assertEqual(header.Subsystem, 3 if console else 2)
                self.assertEqual((header.MajorSubsystemVersion, header.MinorSubsystemVersion), (6, 0))
                self.assertEqual((header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion), (6, 0))
                self.assertEqual((header.SizeOfStackReserve, header.SizeOfStackCommit, header.SizeOfHeapReserve),
                                 (0x968000, 0x1000, 0x100000))
                fields = {"characteristics": pe.FILE_HEADER.Characteristics,
                          "dll_characteristics": header.DllCharacteristics}
                for name, field, bit, wanted in flags:
                    self.assertEqual(bool(fields[field] & bit), wanted, name)
                relocations = header.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
                self.assertGreater(relocations.Size, 0, "no base relocations")
                self.assertIn(b".reloc", [s.Name.rstrip(b"\0") for s in pe.sections])

    def test_zero_buffers_take_no_room_in_the_file(self):
        # Zero-initialised buffers belong in .bss, which the file does not store:
        # one that lands in initialised data shows as a long run of zeros there.
        for console, pe in self.launchers.items():
            for section in pe.sections:
                if not section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_CNT_INITIALIZED_DATA"]:
                    continue
                with self.subTest(console=console, section=section.Name.rstrip(b"\0")):
                    # What the image defines, without the file alignment's padding.
                    contents = section.get_data(length=min(section.Misc_VirtualSize, section.SizeOfRawData))
                    at = contents.find(RECORD_TAG)
                    if at >= 0:
                        contents = contents[:at] + contents[at + RECORD_BYTES:]
                    runs = re.findall(b"\0+", contents)
                    self.assertLess(max(map(len, runs), default=0), ZERO_RUN_LIMIT)

    def test_imports_only_system_libraries(self):
        for console, pe in self.launchers.items():
            with self.subTest(console=console):
                # GDI32 for the unpack window's font at the screen's DPI.
                self.assertEqual(sorted(entry.dll.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT),
                                 ["GDI32.dll", "KERNEL32.dll", "SHELL32.dll", "USER32.dll", "msvcrt.dll"])

    def test_icon_group_holds_the_input_images(self):
        tree = resources(self.launchers[False])
        self.assertEqual(list(tree[RT_GROUP_ICON]), [1])
        group = only_value(tree[RT_GROUP_ICON][1])
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, len(self.images)))
        icons = tree[RT_ICON]
        for i, (size, data) in enumerate(self.images):
            with self.subTest(image=size):
                *fields, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
                self.assertEqual(tuple(fields), self.icon_entries[i])
                self.assertEqual(only_value(icons[icon_id]), data)

    def test_version_resource(self):
        pe = self.launchers[False]
        self.assertEqual(list(resources(pe)[RT_VERSION]), [1])
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual(fixed.Signature, 0xFEEF04BD)
        ms = VERSION[0] << 16 | VERSION[1]
        ls = VERSION[2] << 16 | VERSION[3]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS),
                         (ms, ls, ms, ls))
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS, fixed.FileType, fixed.FileSubtype),
                         (0x3F, 0, 4, 1, 0))
        version_text = ".".join(map(str, VERSION))
        self.assertEqual(version_strings(pe), {"000004b0": {
            "CompanyName": COMPANY, "ProductName": PRODUCT, "FileDescription": PRODUCT,
            "LegalCopyright": COPYRIGHT, "ProductVersion": version_text, "FileVersion": version_text,
            "OriginalFilename": "Tool.exe", "InternalName": "Tool"}})
        self.assertEqual(version_translations(pe), ([{b"Translation": "0x0000 0x04b0"}], [4]))

    def test_manifest_is_the_given_text(self):
        tree = resources(self.launchers[False])
        self.assertEqual(list(tree[RT_MANIFEST]), [1])
        manifest = only_value(tree[RT_MANIFEST][1])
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
