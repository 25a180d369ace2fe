"""An installed quarlo-pack stands alone: installed into a temporary prefix
(the CMake install of `make install`), run from a folder outside the
repository with PATH holding only that prefix's bin and /usr/bin:/bin, it
packs the demo application and starts no other program while it does; the
release archives (the Linux tarballs for x86-64 and ARM64, the Windows zip)
are reproducible and carry the same notices."""
import os
import re
import shutil
import subprocess
import sys
import tarfile
import unittest
import zipfile

from packtest import REPO, TempDir, text

HOST_BUILD = os.environ.get("QUARLO_HOST_BUILD", os.path.join(REPO, "build", "host"))
WIN_BUILD = os.environ.get("QUARLO_WIN_BUILD", os.path.join(REPO, "build", "windows"))
AARCH64_BUILD = os.environ.get("QUARLO_AARCH64_BUILD", os.path.join(REPO, "build", "aarch64"))
DEMO = os.path.join(WIN_BUILD, "examples", "QuarloDemo.exe")


class Installed(unittest.TestCase):
    def test_packs_the_demo_without_starting_any_program(self):
        with TempDir() as tmp:
            prefix = os.path.join(tmp, "prefix")
            subprocess.run(["cmake", "--install", HOST_BUILD, "--prefix", prefix, "--strip"], check=True,
                           stdout=subprocess.DEVNULL)
            packer = os.path.join(prefix, "bin", "quarlo-pack")
            self.assertEqual(sorted(os.listdir(os.path.join(prefix, "bin"))), ["quarlo-pack"])
            app = os.path.join(tmp, "work", "app")
            shutil.copytree(os.path.join(REPO, "examples", "demo", "app"), app)
            shutil.copyfile(DEMO, os.path.join(app, "QuarloDemo.exe"))
            work = os.path.dirname(app)
            environment = {"PATH": os.path.join(prefix, "bin") + ":/usr/bin:/bin", "HOME": tmp, "LC_ALL": "C"}

            def installed(*arguments, trace=None):
                command = ["quarlo-pack", *arguments]
                if trace:
                    command = ["strace", "-f", "-qq", "-e", "trace=execve", "-o", trace] + command
                return subprocess.run(command, cwd=work, env=environment, capture_output=True)

            version = installed("--version")
            self.assertEqual(version.returncode, 0)
            self.assertRegex(text(version.stdout), r"^quarlo-pack \d+\.\d+\.\d+\n$")
            self.assertIn("--app-version", text(installed("--help").stdout))

            trace = os.path.join(tmp, "execve.txt")
            packed = installed("app", "--main", "QuarloDemo.exe", "-o", "Demo.exe", "--quiet", trace=trace)
            self.assertEqual(packed.returncode, 0, text(packed.stderr))
            with open(trace) as f:
                calls = [line for line in f if "execve(" in line]
            self.assertEqual(len(calls), 1, "".join(calls))
            self.assertRegex(calls[0], r'execve\("%s", \["quarlo-pack", "app"' % re.escape(packer))
            self.assertEqual(installed("--verify", "Demo.exe").returncode, 0)

            # The release archives of that prefix, of the cross build's and of
            # the ARM64 packer's install: the same bytes whatever the files'
            # times, the packers and one THIRD-PARTY-NOTICES.txt in all three.
            windows = os.path.join(tmp, "prefix-windows")
            subprocess.run(["cmake", "--install", WIN_BUILD, "--prefix", windows], check=True,
                           stdout=subprocess.DEVNULL)
            arm = os.path.join(tmp, "prefix-aarch64")
            subprocess.run(["cmake", "--install", AARCH64_BUILD, "--prefix", arm, "--strip"], check=True,
                           stdout=subprocess.DEVNULL)
            archives = []
            for when in (1000000000, 2000000000):
                for directory, _, names in os.walk(tmp):
                    for name in names:
                        os.utime(os.path.join(directory, name), (when, when))
                out = os.path.join(tmp, "release-%d" % when)
                subprocess.run([sys.executable, os.path.join(REPO, "scripts", "release.py"), prefix, out, windows, arm],
                               check=True, stdout=subprocess.DEVNULL)
                found = {}
                for name in sorted(os.listdir(out)):
                    with open(os.path.join(out, name), "rb") as f:
                        found[name] = f.read()
                archives.append(found)
            self.assertEqual(archives[0], archives[1])
            arm_tarball, tarball, zipped = sorted(archives[1])
            self.assertRegex(tarball, r"^quarlo-pack-\d+\.\d+\.\d+-linux-x86_64\.tar\.gz$")
            self.assertEqual(arm_tarball, tarball.replace("x86_64", "aarch64"))
            self.assertEqual(zipped, tarball.replace("linux-x86_64.tar.gz", "windows-x86_64.zip"))
            # The README's links into docs/ hold in every archive.
            reference = {"docs/" + name for name in os.listdir(os.path.join(REPO, "docs")) if name.endswith(".md")}
            self.assertIn("docs/options.md", reference)
            docs = {"README.md", "LICENSE", "THIRD-PARTY-NOTICES.txt"} | reference
            cmake_package = {"lib/cmake/Quarlo/QuarloConfig.cmake", "lib/cmake/Quarlo/QuarloConfigVersion.cmake"}
            notices = []
            for name in (tarball, arm_tarball):
                with tarfile.open(os.path.join(out, name)) as listing:
                    inside = {entry.split("/", 1)[-1]: entry for entry in listing.getnames()}
                    self.assertEqual({entry for entry in inside if listing.getmember(inside[entry]).isfile()},
                                     {"bin/quarlo-pack", "share/man/man1/quarlo-pack.1.gz"} | cmake_package
                                     | {"share/doc/quarlo-pack/" + doc for doc in docs})
                    notices.append(listing.extractfile(inside["share/doc/quarlo-pack/THIRD-PARTY-NOTICES.txt"]).read())
            with zipfile.ZipFile(os.path.join(out, zipped)) as listing:
                names = listing.namelist()
                self.assertEqual(names, sorted(names))
                self.assertEqual({name.split("/", 1)[-1] for name in names},
                                 {"quarlo-pack.exe", "lib/", "lib/cmake/", "lib/cmake/Quarlo/", "docs/"} | cmake_package | docs)
                with open(os.path.join(WIN_BUILD, "pack", "quarlo-pack.exe"), "rb") as f:
                    self.assertEqual(listing.read(zipped[:-4] + "/quarlo-pack.exe"), f.read())
                notices.append(listing.read(zipped[:-4] + "/THIRD-PARTY-NOTICES.txt"))
            self.assertEqual(notices[0], notices[1])
            self.assertEqual(notices[0], notices[2])

if __name__ == "__main__":
    unittest.main()
