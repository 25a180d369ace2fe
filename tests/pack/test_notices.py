"""What a vendor must ship: `quarlo-pack --notices` names every library the
linker took objects from for the launcher images and holds the licence text of
each part that asks for one, and nothing that only the packer links;
THIRD-PARTY-NOTICES.txt begins with that text, then covers the packers, with
each licence text once; an object that no part claims stops the build."""
import glob
import os
import re
import subprocess
import sys
import unittest

from packtest import PACK, REPO, TempDir, run, text

HOST_BUILD = os.environ.get("QUARLO_HOST_BUILD", os.path.join(REPO, "build", "host"))
WIN_BUILD = os.environ.get("QUARLO_WIN_BUILD", os.path.join(REPO, "build", "windows"))
SCRIPT = os.path.join(REPO, "scripts", "notices.py")
IMAGE_MAPS = sorted(glob.glob(os.path.join(WIN_BUILD, "images", "launcher-*.exe.map")))
PACKER_MAPS = [os.path.join(HOST_BUILD, "pack", "quarlo-pack.map"), os.path.join(WIN_BUILD, "pack", "quarlo-pack.map")]
LGPL = "/usr/share/common-licenses/LGPL-2.1"
LAUNCHER_HALF, PACKER_HALF = "WHAT EVERY LAUNCHER CARRIES", "WHAT QUARLO-PACK ITSELF LINKS"


def libraries_in(map_path):
    """The archives a map says the linker pulled members from, read here
    without the generator's table."""
    with open(map_path, errors="replace") as f:
        listing = f.read().split("Archive member included to satisfy reference by file (symbol)", 1)[1]
    listing = re.split(r"\n(?:Discarded input sections|Merging program properties|Allocating common symbols)", listing)[0]
    return {os.path.basename(m) for m in re.findall(r"^(\S+\.a)\([^()\s]*\)", listing, re.M)}


def read_text(path):
    with open(path) as f:
        return f.read().strip()


class LauncherNotices(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        printed = run("--notices")
        if printed.returncode != 0:
            raise AssertionError(text(printed.stderr))
        cls.notices = text(printed.stdout)

    def test_names_every_library_of_the_images(self):
        self.assertEqual(len(IMAGE_MAPS), 2)
        for map_path in IMAGE_MAPS:
            for library in libraries_in(map_path) - {"objects.a"}:
                with self.subTest(library=library):
                    self.assertIn(library, self.notices)

    def test_holds_the_licence_texts_the_launcher_needs_and_no_others(self):
        zstd = os.path.join(REPO, "build", "deps", "zstd-mingw", "LICENSE")
        needed = {
            "Quarlo's licence": read_text(os.path.join(REPO, "LICENSE")),
            "zstd's licence, from its source package": read_text(zstd),
            "MinGW-w64's ZPL-2.1": "Redistributions in binary form must reproduce the accompanying",
            "gdtoa's licence": "Copyright (C) 1997-2001 Lucent Technologies",
        }
        for what, wanted in needed.items():
            with self.subTest(what):
                self.assertEqual(self.notices.count(wanted), 1)
        for packer_only in ("GNU LESSER GENERAL PUBLIC LICENSE", "winpthreads", "libstdc++.a", "libc.a"):
            with self.subTest(packer_only):
                self.assertNotIn(packer_only, self.notices)

    def test_an_object_no_part_claims_stops_the_build(self):
        with TempDir() as tmp:
            fixture = os.path.join(tmp, "launcher.map")
            with open(fixture, "w") as f:
                f.write("Archive member included to satisfy reference by file (symbol)\n\n"
                        "/opt/lib/libzstd.a(zstd_common.o)\n                              main.o (ZSTD_isError)\n"
                        "/opt/lib/libmystery.a(hidden.o)\n                              main.o (secret)\n\n"
                        "Discarded input sections\n")
            out = os.path.join(tmp, "notices.txt")
            made = subprocess.run([sys.executable, SCRIPT, "launcher", out, fixture], capture_output=True)
            self.assertNotEqual(made.returncode, 0)
            self.assertIn("libmystery.a(hidden.o)", text(made.stderr))
            self.assertFalse(os.path.exists(out))


class ThirdPartyNotices(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = read_text(os.path.join(HOST_BUILD, "THIRD-PARTY-NOTICES.txt")) + "\n"
        cls.launcher = text(run("--notices").stdout)

    def test_the_first_half_is_what_every_launcher_needs(self):
        first, second = self.text.split(PACKER_HALF, 1)
        self.assertIn(self.launcher.strip(), first)
        self.assertNotIn(LAUNCHER_HALF, second)

    def test_names_every_library_of_the_packers(self):
        second = self.text.split(PACKER_HALF, 1)[1]
        for map_path in PACKER_MAPS:
            for library in libraries_in(map_path):
                with self.subTest(map=map_path, library=library):
                    self.assertIn(library, second)

    def test_each_licence_text_once(self):
        texts = {
            "MIT": read_text(os.path.join(REPO, "LICENSE")),
            "zstd": "For Zstandard software",
            "ZPL-2.1": "Redistributions in binary form must reproduce the accompanying",
            "LGPL-2.1": read_text(LGPL),
            "expat": "The above copyright notice and this permission notice shall be\nincluded",
        }
        for name, wanted in texts.items():
            with self.subTest(name):
                self.assertEqual(self.text.count(wanted), 1)


if __name__ == "__main__":
    unittest.main()
