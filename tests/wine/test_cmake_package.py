"""The installed CMake package end to end: quarlo-pack installed into a
prefix, the example under examples/cmake-app configured against it with the
MinGW-w64 toolchain (with make and with Ninja), built, its launcher run under
Wine; then a changed data file is packed again, a file added to the folder
too, and a build with nothing changed does nothing."""
import os
import shutil
import subprocess
import time
import unittest

import harness

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
EXAMPLE = os.path.join(REPO, "examples", "cmake-app")
HOST_BUILD = os.path.dirname(os.path.dirname(harness.PACK))
GENERATORS = ["Unix Makefiles", "Ninja"]


class CmakePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = harness.scratch("cmake-package")
        cls.prefix = os.path.join(cls.work, "prefix")
        subprocess.run(["cmake", "--install", HOST_BUILD, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)

    def build(self, tree):
        done = subprocess.run(["cmake", "--build", tree], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def run_launcher(self, launcher):
        result = harness.run(launcher, report=False, timeout=120)
        self.assertEqual(result.exit_code, 7, result.stderr)
        return result.stdout.decode().replace("\r\n", "\n")

    def test_packs_after_the_build_and_again_only_when_a_file_changed(self):
        for generator in GENERATORS:
            with self.subTest(generator=generator):
                source = os.path.join(self.work, generator.replace(" ", "-"), "source")
                shutil.copytree(EXAMPLE, source)
                tree = os.path.join(os.path.dirname(source), "build")
                target = harness.wine_path(os.path.join(os.path.dirname(source), "target"))
                configured = subprocess.run(
                    ["cmake", "-S", source, "-B", tree, "-G", generator,
                     "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(REPO, "cmake", "mingw-w64.cmake"),
                     "-DCMAKE_PREFIX_PATH=" + self.prefix, "-DGREETER_SPEC=" + target],
                    capture_output=True, text=True)
                self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
                launcher = os.path.join(tree, "Greeter.exe")

                self.assertIn("Packing greeter-launcher", self.build(tree))
                self.assertEqual(self.run_launcher(launcher),
                                 "hello from greet.dll\nmessage.txt: packed by quarlo_add_launcher\n"
                                 "levels\\one.txt: level one\n")
                listed = subprocess.run([harness.PACK, "--list", launcher], capture_output=True, text=True).stdout
                self.assertNotIn(".dll.a", listed)

                built = os.stat(launcher).st_mtime_ns
                self.assertNotIn("Packing", self.build(tree))
                self.assertEqual(os.stat(launcher).st_mtime_ns, built)

                # A data file of the source changes: copied, and packed again.
                time.sleep(1)
                with open(os.path.join(source, "data", "levels", "one.txt"), "w") as f:
                    f.write("level one, edited\n")
                self.assertIn("Packing greeter-launcher", self.build(tree))
                self.assertIn("levels\\one.txt: level one, edited\n", self.run_launcher(launcher))

                # A file added to the folder after the configure: its folder changed.
                time.sleep(1)
                with open(os.path.join(tree, "app", "data", "added.txt"), "w") as f:
                    f.write("added\n")
                self.assertIn("Packing greeter-launcher", self.build(tree))
                listed = subprocess.run([harness.PACK, "--list", launcher], capture_output=True, text=True).stdout
                self.assertIn("data\\added.txt", listed)

                built = os.stat(launcher).st_mtime_ns
                self.assertNotIn("Packing", self.build(tree))
                self.assertEqual(os.stat(launcher).st_mtime_ns, built)


if __name__ == "__main__":
    unittest.main()
