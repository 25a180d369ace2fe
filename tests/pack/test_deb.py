"""The Debian package of `make deb`, made here with CPack from the build
tree: it holds the packer, the manual page, the CMake package, the README
and the notices under /usr; unpacked into a scratch root its packer packs
the demo and its CMake package finds that packer; lintian finds no error
(the static link of the packer is declared as intended in the package's
lintian overrides)."""
import gzip
import os
import re
import shutil
import subprocess
import unittest

from packtest import REPO, TempDir, text
from test_cmake_config import configure_probe, cross_toolchain

HOST_BUILD = os.environ.get("QUARLO_HOST_BUILD", os.path.join(REPO, "build", "host"))
WIN_BUILD = os.environ.get("QUARLO_WIN_BUILD", os.path.join(REPO, "build", "windows"))
DEMO = os.path.join(WIN_BUILD, "examples", "QuarloDemo.exe")


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = TempDir()
        root = cls.tmp.__enter__()
        out = os.path.join(root, "deb")
        subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(HOST_BUILD, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
        debs = [name for name in os.listdir(out) if name.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.name = debs[0]
        cls.deb = os.path.join(out, debs[0])
        cls.root = os.path.join(root, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.work = root

    @classmethod
    def tearDownClass(cls):
        cls.tmp.__exit__(None, None, None)

    def test_name_and_contents(self):
        version = text(subprocess.run([os.path.join(self.root, "usr", "bin", "quarlo-pack"), "--version"],
                                      capture_output=True).stdout).split()[-1]
        self.assertEqual(self.name, "quarlo-pack_%s_amd64.deb" % version)
        found = set()
        for folder, _, names in os.walk(self.root):
            found.update(os.path.relpath(os.path.join(folder, name), self.root) for name in names)
        self.assertLessEqual({"usr/bin/quarlo-pack", "usr/share/man/man1/quarlo-pack.1.gz",
                              "usr/lib/cmake/Quarlo/QuarloConfig.cmake",
                              "usr/lib/cmake/Quarlo/QuarloConfigVersion.cmake",
                              "usr/share/doc/quarlo-pack/README.md", "usr/share/doc/quarlo-pack/copyright",
                              "usr/share/doc/quarlo-pack/changelog.gz",
                              "usr/share/doc/quarlo-pack/LICENSE", "usr/share/doc/quarlo-pack/THIRD-PARTY-NOTICES.txt",
                              "usr/share/lintian/overrides/quarlo-pack"}, found)
        self.assertEqual([name for name in found if not name.startswith("usr/")], [])
        with gzip.open(os.path.join(self.root, "usr/share/man/man1/quarlo-pack.1.gz")) as f:
            self.assertIn(b"\\fB\\-\\-exclude\\fR", f.read())
        control = text(subprocess.run(["dpkg-deb", "-f", self.deb, "Architecture"],
                                      capture_output=True, check=True).stdout)
        self.assertEqual(control, "amd64\n")

    def test_the_unpacked_packer_packs_the_demo(self):
        app = os.path.join(self.work, "app")
        shutil.copytree(os.path.join(REPO, "examples", "demo", "app"), app)
        shutil.copyfile(DEMO, os.path.join(app, "QuarloDemo.exe"))
        packer = os.path.join(self.root, "usr", "bin", "quarlo-pack")
        out = os.path.join(self.work, "Demo.exe")
        packed = subprocess.run([packer, app, "--main", "QuarloDemo.exe", "-o", out, "--quiet"], capture_output=True)
        self.assertEqual(packed.returncode, 0, text(packed.stderr))
        self.assertEqual(subprocess.run([packer, "--verify", out], capture_output=True).returncode, 0)

    def test_find_package_finds_the_unpacked_packer(self):
        ok, output = configure_probe(os.path.join(self.work, "probe"), os.path.join(self.root, "usr"), "1.0")
        self.assertTrue(ok, output)
        self.assertIn("packer: " + os.path.join(self.root, "usr", "bin", "quarlo-pack") + "\n", output)

    def test_a_cross_build_finds_the_package_below_the_mingw_root(self):
        # As installed, the root would be /usr/x86_64-w64-mingw32: here the unpacked one.
        toolchain = cross_toolchain(self.work, os.path.join(self.root, "usr", "x86_64-w64-mingw32"))
        ok, output = configure_probe(os.path.join(self.work, "cross-probe"), "", "1.0", toolchain)
        self.assertTrue(ok, output)
        self.assertIn("packer: " + os.path.join(self.root, "usr", "bin", "quarlo-pack") + "\n", output)

    def test_lintian_reports_no_error(self):
        done = subprocess.run(["lintian", "--fail-on", "error", self.deb], capture_output=True)
        tags = text(done.stdout)
        self.assertEqual(re.findall(r"^E: .*$", tags, re.MULTILINE), [])
        self.assertEqual(done.returncode, 0, tags + text(done.stderr))


if __name__ == "__main__":
    unittest.main()
