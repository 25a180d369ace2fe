"""The CMake package as `make install` and the Windows zip lay it out:
find_package(Quarlo VERSION) finds the packer of its own prefix (bin/ on
Linux, beside it in the Windows zip's flat folder), takes any 1.x and
refuses another major version."""
import os
import subprocess
import unittest

from packtest import REPO, TempDir, text

HOST_BUILD = os.environ.get("QUARLO_HOST_BUILD", os.path.join(REPO, "build", "host"))
WIN_BUILD = os.environ.get("QUARLO_WIN_BUILD", os.path.join(REPO, "build", "windows"))


def cross_toolchain(folder, root):
    """A MinGW-w64 toolchain file whose root is `root`, finding packages only below it, as usual."""
    path = os.path.join(folder, "cross.cmake")
    with open(path, "w") as f:
        f.write("include(%s)\nset(CMAKE_FIND_ROOT_PATH %s)\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n"
                % (os.path.join(REPO, "cmake", "mingw-w64.cmake"), root))
    return path


def configure_probe(folder, prefix, wanted, toolchain=None, find_options=""):
    """Configures a project that asks for Quarlo `wanted`; (ok, output)."""
    os.makedirs(folder)
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.20)\nproject(probe %s)\n"
                "find_package(Quarlo %s REQUIRED %s)\n"
                "message(STATUS \"packer: ${QUARLO_PACK_EXECUTABLE}\")\n"
                "get_target_property(imported Quarlo::quarlo-pack IMPORTED_LOCATION)\n"
                "message(STATUS \"target: ${imported}\")\n" % ("C" if toolchain else "NONE", wanted, find_options))
    arguments = ["-DCMAKE_TOOLCHAIN_FILE=" + toolchain] if toolchain else []
    done = subprocess.run(["cmake", "-S", folder, "-B", os.path.join(folder, "build"),
                           "-DCMAKE_PREFIX_PATH=" + prefix, *arguments], capture_output=True)
    return done.returncode == 0, text(done.stdout + done.stderr)


class CmakeConfig(unittest.TestCase):
    def test_find_package_in_each_layout(self):
        with TempDir() as tmp:
            layouts = []
            for name, tree, packer in (("linux", HOST_BUILD, "bin/quarlo-pack"),
                                       ("windows", WIN_BUILD, "quarlo-pack.exe")):
                prefix = os.path.join(tmp, name)
                subprocess.run(["cmake", "--install", tree, "--prefix", prefix], check=True,
                               stdout=subprocess.DEVNULL)
                layouts.append((name, prefix, os.path.join(prefix, packer)))
            for name, prefix, packer in layouts:
                for wanted, accepted in (("1.0", True), ("1", True), ("2.0", False), ("0.9", False)):
                    with self.subTest(layout=name, wanted=wanted):
                        ok, output = configure_probe(os.path.join(tmp, "probe-%s-%s" % (name, wanted)), prefix, wanted)
                        self.assertEqual(ok, accepted, output)
                        if accepted:
                            self.assertIn("packer: " + packer + "\n", output)
                            self.assertIn("target: " + packer + "\n", output)

    def test_a_cross_build_finds_a_prefix_outside_its_root_when_told_to(self):
        # The usual cross toolchain finds packages only below its root: a prefix
        # elsewhere is found with NO_CMAKE_FIND_ROOT_PATH, as the README shows.
        with TempDir() as tmp:
            prefix = os.path.join(tmp, "linux")
            subprocess.run(["cmake", "--install", HOST_BUILD, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            toolchain = cross_toolchain(tmp, "/usr/x86_64-w64-mingw32")
            ok, output = configure_probe(os.path.join(tmp, "plain"), prefix, "1.0", toolchain)
            self.assertFalse(ok, output)
            ok, output = configure_probe(os.path.join(tmp, "told"), prefix, "1.0", toolchain, "NO_CMAKE_FIND_ROOT_PATH")
            self.assertTrue(ok, output)
            self.assertIn("packer: " + os.path.join(prefix, "bin", "quarlo-pack") + "\n", output)

    def test_a_prefix_without_its_packer_is_not_found(self):
        with TempDir() as tmp:
            prefix = os.path.join(tmp, "linux")
            subprocess.run(["cmake", "--install", HOST_BUILD, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            os.remove(os.path.join(prefix, "bin", "quarlo-pack"))
            ok, output = configure_probe(os.path.join(tmp, "probe"), prefix, "1.0")
            self.assertFalse(ok)
            self.assertIn("the packer is missing", output)


if __name__ == "__main__":
    unittest.main()
