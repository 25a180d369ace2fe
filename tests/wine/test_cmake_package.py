"""The installed CMake package end to end: quarlo-pack installed into a
prefix, the example under examples/cmake-app configured against it with the
MinGW-w64 toolchain (with make and with Ninja), built, its launcher run under
Wine; then a changed data file is packed again, a file added to the folder
too, and a build with nothing changed does nothing. A project that leaves
everything to CMake's defaults (make, Ninja, Ninja Multi-Config, from a cross
toolchain that finds packages only below its root) packs its program into
one launcher per configuration, with every argument passed on, and packs
again after a new packer; an OUTPUT inside DIRECTORY fails at configure time."""
import os
import re
import shutil
import subprocess
import time
import unittest

import harness

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
EXAMPLE = os.path.join(REPO, "examples", "cmake-app")
HOST_BUILD = os.path.dirname(os.path.dirname(harness.PACK))
GENERATORS = ["Unix Makefiles", "Ninja"]


def installed(name):
    """A scratch folder with quarlo-pack installed into its prefix/; (folder, prefix)."""
    work = harness.scratch(name)
    prefix = os.path.join(work, "prefix")
    subprocess.run(["cmake", "--install", HOST_BUILD, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    return work, prefix


class CmakePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work, cls.prefix = installed("cmake-package")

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


HELLO = r"""cmake_minimum_required(VERSION 3.21)
project(hello C)
find_package(Quarlo 1.0 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
add_executable(hello hello.c)
target_compile_definitions(hello PRIVATE "BUILT_AS=\"$<CONFIG>\"")
target_link_options(hello PRIVATE -static-libgcc)
quarlo_add_launcher(Hello MAIN hello
  DESCRIPTION "Says hello" COPYRIGHT "(c) Vantrel" PRODUCT_VERSION "2 beta"
  VERSION_STRINGS "Comments=from CMake" "PrivateBuild=pb 1"
  EXECUTION_LEVEL asInvoker UNPACK_WINDOW KEEP_BUILDS 2 QUICK_CHECK CONSOLE
  SPEC "${HELLO_SPEC}" EXCLUDE "*.pdb")
"""
HELLO_C = r"""#include <stdio.h>
int main(void) { printf("hello from %s\n", BUILT_AS); return 5; }
"""


class CmakeDefaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work, cls.prefix = installed("cmake-defaults")
        cls.toolchain = os.path.join(cls.work, "cross.cmake")
        with open(cls.toolchain, "w") as f:
            f.write("include(%s)\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n"
                    % os.path.join(REPO, "cmake", "mingw-w64.cmake"))

    def project(self, name, lists):
        source = os.path.join(self.work, name, "source")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(lists)
        with open(os.path.join(source, "hello.c"), "w") as f:
            f.write(HELLO_C)
        return source

    def configure(self, source, generator, *options):
        tree = os.path.join(os.path.dirname(source), "build")
        done = subprocess.run(["cmake", "-S", source, "-B", tree, "-G", generator,
                               "-DCMAKE_TOOLCHAIN_FILE=" + self.toolchain, "-DCMAKE_PREFIX_PATH=" + self.prefix,
                               *options], capture_output=True, text=True)
        return tree, done

    def build(self, tree, config):
        done = subprocess.run(["cmake", "--build", tree, "--config", config], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def test_defaults_give_one_launcher_per_configuration(self):
        # (generator, the configurations built, where each launcher is, relative to the build folder)
        cases = [("Unix Makefiles", ["Release"], ["Hello.exe"]),
                 ("Ninja", ["Release"], ["Hello.exe"]),
                 ("Ninja Multi-Config", ["Debug", "Release"], ["Debug/Hello.exe", "Release/Hello.exe"])]
        for generator, configs, launchers in cases:
            with self.subTest(generator=generator):
                source = self.project(generator.replace(" ", "-"), HELLO)
                target = harness.wine_path(os.path.join(os.path.dirname(source), "target"))
                tree, done = self.configure(source, generator, "-DCMAKE_BUILD_TYPE=Release",
                                            "-DHELLO_SPEC=%s\\{BUILD_ID}" % target)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                for config, launcher in zip(configs, launchers):
                    self.assertIn("Packing Hello", self.build(tree, config))
                    path = os.path.join(tree, launcher)
                    result = harness.run(path, report=False, timeout=120)
                    self.assertEqual((result.exit_code, result.stdout.replace(b"\r\n", b"\n")),
                                     (5, b"hello from %s\n" % config.encode()), result.stderr)
                    listed = subprocess.run([harness.PACK, "--list", path], capture_output=True, text=True).stdout
                    for line in ("description Says hello  (given when packed)",
                                 "copyright  (c) Vantrel  (given when packed)",
                                 "product version 2 beta  (given when packed)",
                                 "Comments   from CMake  (given when packed)",
                                 "PrivateBuild pb 1  (given when packed)",
                                 "window     while a long first start unpacks",
                                 "warm check each file's size and last-write time against a record (--quick-check)",
                                 "old builds removed but the 2 most recent", "subsystem  console"):
                        self.assertIn("\n" + line + "\n", listed)
                    # The folder packed is the program's own, not the build's files.
                    self.assertEqual(re.findall(r"^ +\d+  [0-9a-f]{8}  (.+)$", listed, re.M), ["hello.exe"])
                if len(launchers) == 2:
                    with open(os.path.join(tree, launchers[0]), "rb") as a, open(os.path.join(tree, launchers[1]), "rb") as b:
                        self.assertNotEqual(a.read(), b.read())
                # Nothing changed: nothing packed. A new packer: packed again.
                self.assertNotIn("Packing", self.build(tree, configs[-1]))
                packer = os.path.join(self.prefix, "bin", "quarlo-pack")
                time.sleep(1.1)  # newer than the launcher, on any file system's clock
                os.utime(packer)
                self.assertIn("Packing Hello", self.build(tree, configs[-1]))

    def test_an_output_inside_the_folder_fails_at_configure_time(self):
        lists = HELLO.replace('quarlo_add_launcher(Hello MAIN hello',
                              'set_target_properties(hello PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)\n'
                              'quarlo_add_launcher(Hello MAIN hello.exe DIRECTORY ${CMAKE_BINARY_DIR}/app '
                              'OUTPUT ${CMAKE_BINARY_DIR}/app/out/Hello.exe')
        source = self.project("inside", lists)
        _, done = self.configure(source, "Ninja", "-DHELLO_SPEC={CACHE_DIR}\\x\\{BUILD_ID}")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("quarlo_add_launcher(Hello): OUTPUT %s is inside DIRECTORY %s" % (
            os.path.join(os.path.dirname(source), "build", "app", "out", "Hello.exe"),
            os.path.join(os.path.dirname(source), "build", "app")), " ".join(done.stderr.split()))

    def test_elevation_is_refused_with_the_reason(self):
        source = self.project("elevation", HELLO.replace("EXECUTION_LEVEL asInvoker", "EXECUTION_LEVEL requireAdministrator"))
        _, done = self.configure(source, "Ninja", "-DHELLO_SPEC={CACHE_DIR}\\x\\{BUILD_ID}")
        self.assertNotEqual(done.returncode, 0)
        message = " ".join(done.stderr.split())
        self.assertIn("EXECUTION_LEVEL requireAdministrator: a launcher runs as the user who starts it (asInvoker)",
                      message)
        self.assertIn("install a program that needs elevation with an installer instead", message)


if __name__ == "__main__":
    unittest.main()
