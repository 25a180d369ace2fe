"""The files the packer links into every launcher by default: the icon (and
the script that draws it) and the application manifest."""
import os
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

from packtest import REPO, TempDir

ICON = os.path.join(REPO, "resources", "default.ico")
MANIFEST = os.path.join(REPO, "resources", "manifest.xml")
SIZES = [256, 128, 96, 64, 48, 40, 32, 24, 20, 16]


class DefaultIcon(unittest.TestCase):
    def test_images_largest_first_with_alpha(self):
        with open(ICON, "rb") as f:
            data = f.read()
        reserved, kind, count = struct.unpack_from("<HHH", data, 0)
        self.assertEqual((reserved, kind, count), (0, 1, len(SIZES)))
        for index, size in enumerate(SIZES):
            width, height, colours, _, planes, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
            self.assertEqual((width or 256, height or 256, colours, planes, bits), (size, size, 0, 1, 32))
            image = data[offset:offset + length]
            self.assertEqual(len(image), length)
            if image.startswith(b"\x89PNG\r\n\x1a\n"):
                self.assertEqual(struct.unpack_from(">II", image, 16), (size, size))
                continue
            header = struct.unpack_from("<IiiHHI", image, 0)
            self.assertEqual(header, (40, size, 2 * size, 1, 32, 0))
            mask_stride = (size + 31) // 32 * 4
            self.assertEqual(length, 40 + 4 * size * size + mask_stride * size)
            alphas = image[40 + 3:40 + 4 * size * size:4]
            self.assertTrue(0 in alphas and 255 in alphas, "corners clear, body opaque")

    def test_script_draws_the_committed_icon(self):
        with TempDir() as tmp:
            fresh = os.path.join(tmp, "icon.ico")
            subprocess.run([sys.executable, os.path.join(REPO, "scripts", "make-default-icon.py"), fresh], check=True)
            with open(fresh, "rb") as a, open(ICON, "rb") as b:
                self.assertEqual(a.read(), b.read(), "resources/default.ico is not what the script draws")


class Manifest(unittest.TestCase):
    def test_manifest_holds_the_settings(self):
        v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
        compatibility = "{urn:schemas-microsoft-com:compatibility.v1}"
        settings = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
        root = ElementTree.parse(MANIFEST).getroot()
        self.assertEqual(root.tag, v1 + "assembly")
        identity = root.find(v1 + "assemblyIdentity")
        self.assertEqual((identity.get("type"), identity.get("name"), identity.get("version")),
                         ("win32", "Mini", "1.0.0.0"))
        supported = [e.get("Id") for e in root.iter(compatibility + "supportedOS")]
        self.assertEqual(supported, [
            "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"])
        self.assertEqual([e.text for e in root.iter(settings + "longPathAware")], ["true"])
        controls = [e.attrib for e in root.iter(v1 + "assemblyIdentity")
                    if e.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual(controls, [{"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                                     "version": "6.0.0.0", "processorArchitecture": "*",
                                     "publicKeyToken": "6595b64144ccf1df", "language": "*"}])
        levels = [e.attrib for e in root.iter(v3 + "requestedExecutionLevel")]
        self.assertEqual(levels, [{"level": "asInvoker", "uiAccess": "false"}])


if __name__ == "__main__":
    unittest.main()
