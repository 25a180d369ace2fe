"""The launcher images and the launchers written from them, read by an
independent PE reader (Debian's python3-pefile): the section layout the
writer relies on, and in a written launcher the sections, the resources,
the relocations and the checksum."""
import os
import struct
import unittest
from xml.etree import ElementTree

import pefile

from packtest import PROGRAM, REPO, TempDir, make_tree, run, text

IMAGES = os.path.join(os.environ.get("QUARLO_WIN_BUILD", os.path.join(REPO, "build", "windows")), "images")
ICON = os.path.join(REPO, "resources", "default.ico")
MANIFEST = os.path.join(REPO, "resources", "manifest.xml")
RECORD_TAG = b"Quarlo constants"
RECORD_SIZE = 12400 + 16  # the record and the placeholder array (resources/constants_layout.h)
MOVED = {"IMAGE_DIRECTORY_ENTRY_RESOURCE", "IMAGE_DIRECTORY_ENTRY_BASERELOC", "IMAGE_DIRECTORY_ENTRY_SECURITY"}


def section(pe, name):
    return next(s for s in pe.sections if s.Name.rstrip(b"\0") == name)


def resources(pe):
    """{type id: {name id: bytes}} of the resource tree, one language each."""
    tree = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            (language,) = name.directory.entries
            data = language.data.struct
            tree.setdefault(kind.id, {})[name.id] = pe.get_data(data.OffsetToData, data.Size)
    return tree


def relocations(pe):
    return [(block.struct.VirtualAddress, [(e.type, e.rva) for e in block.entries])
            for block in pe.DIRECTORY_ENTRY_BASERELOC]


def check_icon(test, tree, icon):
    """The icon group and images of a resource tree are the .ico's, byte for byte."""
    count = struct.unpack_from("<H", icon, 4)[0]
    group = tree[14][1]
    test.assertEqual(group[:6], icon[:6])
    for i in range(count):
        entry = icon[6 + 16 * i:6 + 16 * (i + 1)]
        size, offset = struct.unpack_from("<II", entry, 8)
        test.assertEqual(group[6 + 14 * i:6 + 14 * (i + 1)], entry[:12] + struct.pack("<H", i + 1))
        test.assertEqual(tree[3][i + 1], icon[offset:offset + size])


def version_strings(test, pe):
    """The strings of the version resource, in its one table (UTF-16, language neutral)."""
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                test.assertEqual(table.LangID, b"000004b0")
                strings.update(table.entries)
    return strings


class Images(unittest.TestCase):
    def test_rdata_ends_in_the_record_and_only_relocations_follow(self):
        for name, subsystem in (("launcher-gui.exe", 2), ("launcher-console.exe", 3)):
            with self.subTest(name):
                pe = pefile.PE(os.path.join(IMAGES, name))
                self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, subsystem)
                names = [s.Name.rstrip(b"\0") for s in pe.sections]
                self.assertEqual(names[-2:], [b".rdata", b".reloc"])
                rdata = section(pe, b".rdata")
                record = rdata.VirtualAddress + rdata.Misc_VirtualSize - RECORD_SIZE
                self.assertEqual(pe.get_data(record, 16), RECORD_TAG)
                self.assertEqual(pe.get_data(record + RECORD_SIZE - 16, 16), b"\0" * 16, "placeholder array")
                # Nothing that code or the loader addresses lies past the record.
                for other in pe.sections[:-2]:
                    self.assertLessEqual(other.VirtualAddress + other.Misc_VirtualSize, rdata.VirtualAddress)
                for directory in pe.OPTIONAL_HEADER.DATA_DIRECTORY:
                    if directory.Size and directory.name not in MOVED:
                        self.assertLessEqual(directory.VirtualAddress + directory.Size, record, directory.name)
                for page, entries in relocations(pe):
                    self.assertLess(page, record)


class WrittenLauncher(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = TempDir()
        tmp = cls.tmp.__enter__()
        app = os.path.join(tmp, "app")
        make_tree(app, {"app.exe": PROGRAM, "data/blob.bin": os.urandom(300000)})
        cls.launchers = {}
        for console in (False, True):
            out = os.path.join(tmp, "Console.exe" if console else "Tool.exe")
            result = run(app, "--main", "app.exe", "-o", out, "--company", "Acme \u00c9", "--product", "Tool",
                         "--app-version", "4.3.2.1", "--copyright", "(c) Acme", "--quiet",
                         "--console" if console else "--gui")
            if result.returncode != 0:
                raise AssertionError(text(result.stderr))
            cls.launchers[console] = pefile.PE(out)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.__exit__(None, None, None)

    def test_sections_sizes_and_checksum(self):
        for console, pe in self.launchers.items():
            with self.subTest(console=console):
                image = pefile.PE(os.path.join(IMAGES, "launcher-console.exe" if console else "launcher-gui.exe"))
                self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, 3 if console else 2)
                self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())
                names = [s.Name.rstrip(b"\0") for s in pe.sections]
                self.assertEqual(names, [s.Name.rstrip(b"\0") for s in image.sections][:-1] + [b".rsrc", b".reloc"])
                alignment = pe.OPTIONAL_HEADER.SectionAlignment
                last = pe.sections[-1]
                self.assertEqual(pe.OPTIONAL_HEADER.SizeOfImage, -(-(last.VirtualAddress + last.Misc_VirtualSize) // alignment) * alignment)
                for before, after in zip(pe.sections, pe.sections[1:]):
                    self.assertLessEqual(before.VirtualAddress + before.Misc_VirtualSize, after.VirtualAddress)
                stored = [s for s in pe.sections if s.SizeOfRawData]  # .bss has no bytes in the file
                for before, after in zip(stored, stored[1:]):
                    self.assertEqual(before.PointerToRawData + before.SizeOfRawData, after.PointerToRawData)
                self.assertEqual(stored[-1].PointerToRawData + stored[-1].SizeOfRawData, len(pe.__data__))
                for s in pe.sections:
                    self.assertEqual(s.SizeOfRawData % pe.OPTIONAL_HEADER.FileAlignment, 0)
                # The code and data before .rdata are the image's, byte for byte.
                rdata = section(image, b".rdata")
                code = slice(image.OPTIONAL_HEADER.SizeOfHeaders, rdata.PointerToRawData)
                self.assertEqual(pe.__data__[code], image.__data__[code])
                for name in (b".rsrc", b".reloc"):
                    moved = section(pe, name)
                    index = {b".rsrc": 2, b".reloc": 5}[name]
                    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[index]
                    self.assertEqual(directory.VirtualAddress, moved.VirtualAddress)
                self.assertEqual(relocations(pe), relocations(image))
                # pefile's one remark on such a file is how many zero bytes it holds.
                self.assertEqual([w for w in pe.get_warnings() if not w.startswith("Byte 0x00 makes up")], [])

    def test_resources_as_given(self):
        with open(ICON, "rb") as f:
            icon = f.read()
        with open(MANIFEST, "rb") as f:
            manifest = f.read()
        for console, pe in self.launchers.items():
            with self.subTest(console=console):
                tree = resources(pe)
                self.assertEqual(sorted(tree), [3, 14, 16, 24])
                check_icon(self, tree, icon)
                self.assertEqual(tree[24][1], manifest)
                self.assertEqual(version_strings(self, pe), {
                    b"CompanyName": "Acme \u00c9".encode(), b"FileDescription": b"Tool", b"FileVersion": b"4.3.2.1",
                    b"InternalName": b"Console" if console else b"Tool", b"LegalCopyright": b"(c) Acme",
                    b"OriginalFilename": b"Console.exe" if console else b"Tool.exe", b"ProductName": b"Tool",
                    b"ProductVersion": b"4.3.2.1"})
                fixed = pe.VS_FIXEDFILEINFO[0]
                self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (4 << 16 | 3, 2 << 16 | 1))


class WindowsPacker(unittest.TestCase):
    """quarlo-pack.exe's own resources, written by the code that writes a launcher's."""

    def test_icon_version_and_a_long_path_aware_manifest(self):
        pe = pefile.PE(os.path.join(os.path.dirname(IMAGES), "pack", "quarlo-pack.exe"))
        tree = resources(pe)
        self.assertEqual(sorted(tree), [3, 14, 16, 24])
        with open(ICON, "rb") as f:
            check_icon(self, tree, f.read())
        version = text(run("--version").stdout).split()[-1]
        strings = version_strings(self, pe)
        self.assertEqual(strings[b"FileVersion"], (version + ".0").encode())
        self.assertEqual(strings[b"OriginalFilename"], b"quarlo-pack.exe")
        numbers = [int(n) for n in version.split(".")] + [0]
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS),
                         (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]))

        manifest = ElementTree.fromstring(tree[24][1])
        spaces = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
                  "c": "urn:schemas-microsoft-com:compatibility.v1",
                  "ws": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        level = manifest.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", spaces)
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        aware = manifest.find("v3:application/v3:windowsSettings/ws:longPathAware", spaces)
        self.assertEqual(aware.text, "true")
        systems = {entry.get("Id") for entry in manifest.findall("c:compatibility/c:application/c:supportedOS", spaces)}
        self.assertEqual(systems, {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})  # Windows 10 and 11


if __name__ == "__main__":
    unittest.main()
