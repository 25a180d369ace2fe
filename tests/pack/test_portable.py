"""The Linux packers run on any machine of their processor: linked
statically (no interpreter, no NEEDED entry), the x86-64 one packs, lists and
verifies in an empty root (a folder holding only it and an application) and
folds the case of names there as it does outside, and the ARM64 one under
qemu-aarch64 writes the same launcher, byte for byte, as the x86-64 one."""
import os
import shutil
import subprocess
import unittest

from packtest import PACK, REPO, TempDir, text

AARCH64_BUILD = os.environ.get("QUARLO_AARCH64_BUILD", os.path.join(REPO, "build", "aarch64"))
ARM_PACK = os.path.join(AARCH64_BUILD, "pack", "quarlo-pack")
WIN_BUILD = os.environ.get("QUARLO_WIN_BUILD", os.path.join(REPO, "build", "windows"))
DEMO = os.path.join(WIN_BUILD, "examples", "QuarloDemo.exe")
OPTIONS = ["--main", "QuarloDemo.exe", "--company", "Quarlo Examples", "--app-version", "1.2.3.4", "-q"]


def demo_app(folder):
    """The demo application, with a name outside ASCII; its path."""
    shutil.copytree(os.path.join(REPO, "examples", "demo", "app"), folder)
    shutil.copyfile(DEMO, os.path.join(folder, "QuarloDemo.exe"))
    with open(os.path.join(folder, "r\u00e9sum\u00e9.txt"), "wb") as f:
        f.write(b"caf\xc3\xa9\n")
    return folder


def read(path):
    with open(path, "rb") as f:
        return f.read()


def in_empty_root(root, *arguments):
    """quarlo-pack run as /quarlo-pack inside root, which becomes "/"."""
    command = ["unshare", "--user", "--map-root-user", "--root", root, "/quarlo-pack", *arguments]
    return subprocess.run(command, capture_output=True, env={"LC_ALL": "C"})


class Static(unittest.TestCase):
    def test_linked_statically(self):
        for packer in (PACK, ARM_PACK):
            with self.subTest(packer=packer):
                dynamic = subprocess.run(["readelf", "-d", packer], capture_output=True, check=True).stdout
                self.assertIn(b"There is no dynamic section", dynamic)
                headers = subprocess.run(["readelf", "-lW", packer], capture_output=True, check=True).stdout
                self.assertNotIn(b"INTERP", headers)


class EmptyRoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        probe = subprocess.run(["unshare", "--user", "--map-root-user", "true"], capture_output=True)
        if probe.returncode != 0:
            raise unittest.SkipTest("no user namespaces here: " + text(probe.stderr))

    def test_packs_lists_and_verifies_with_nothing_beside_it(self):
        with TempDir() as tmp:
            root = os.path.join(tmp, "root")
            os.makedirs(root)
            shutil.copy2(PACK, os.path.join(root, "quarlo-pack"))
            demo_app(os.path.join(root, "app"))
            self.assertEqual(sorted(os.listdir(root)), ["app", "quarlo-pack"])
            packed = in_empty_root(root, "/app", *OPTIONS, "-o", "/Demo.exe")
            self.assertEqual(packed.returncode, 0, text(packed.stderr))
            listed = in_empty_root(root, "--list", "/Demo.exe")
            self.assertEqual(listed.returncode, 0, text(listed.stderr))
            self.assertIn("r\u00e9sum\u00e9.txt", text(listed.stdout))
            verified = in_empty_root(root, "--verify", "/Demo.exe")
            self.assertEqual(verified.returncode, 0, text(verified.stderr))

            outside = os.path.join(tmp, "outside")
            os.makedirs(outside)
            made = subprocess.run([PACK, os.path.join(root, "app"), *OPTIONS, "-o", os.path.join(outside, "Demo.exe")],
                                  capture_output=True)
            self.assertEqual(made.returncode, 0, text(made.stderr))
            self.assertEqual(read(os.path.join(root, "Demo.exe")), read(os.path.join(outside, "Demo.exe")))

    def test_names_equal_but_for_a_non_ascii_case_are_refused(self):
        # The fold is built in, not read from the system's locale files.
        for names in (["\u00e9t\u00e9.txt", "\u00c9T\u00c9.txt"], ["\u0436.txt", "\u0416.txt"]):
            with self.subTest(names=names), TempDir() as tmp:
                root = os.path.join(tmp, "root")
                os.makedirs(root)
                shutil.copy2(PACK, os.path.join(root, "quarlo-pack"))
                app = demo_app(os.path.join(root, "app"))
                for name in names:
                    with open(os.path.join(app, name), "wb") as f:
                        f.write(name.encode())
                refused = in_empty_root(root, "/app", *OPTIONS, "-o", "/Demo.exe")
                self.assertEqual(refused.returncode, 1, text(refused.stderr))
                self.assertIn("differ only in case", text(refused.stderr))
                self.assertFalse(os.path.exists(os.path.join(root, "Demo.exe")))


class Arm64(unittest.TestCase):
    def test_writes_the_same_launcher_as_the_x86_64_packer(self):
        with TempDir() as tmp:
            app = demo_app(os.path.join(tmp, "app"))
            outputs = []
            for name, command in (("x86-64", [PACK]), ("arm64", ["qemu-aarch64", ARM_PACK])):
                folder = os.path.join(tmp, name)
                os.makedirs(folder)
                out = os.path.join(folder, "Demo.exe")
                made = subprocess.run(command + [app, *OPTIONS, "--threads", "3", "-o", out], capture_output=True)
                self.assertEqual(made.returncode, 0, text(made.stderr))
                verified = subprocess.run(command + ["--verify", out], capture_output=True)
                self.assertEqual(verified.returncode, 0, text(verified.stderr))
                outputs.append(read(out))
            self.assertEqual(outputs[0], outputs[1])


if __name__ == "__main__":
    unittest.main()
