"""The build id: the SHA-256 of the file stream (the bytes that the frame
decodes to, as an independent decoder reads them) in base32, the same for the
same files whatever the level, window, threads or prepared block, different
for any change of a name or a byte; in the summary, in --list and at the end
of the default template written into the launcher."""
import base64
import hashlib
import os
import re
import unittest

from packtest import PROGRAM, TempDir, find_block, make_tree, run, text, zstd_decode

TREE = {"app.exe": PROGRAM + bytes(range(256)) * 40, "lib/a.dll": b"library " * 900, "readme.txt": b"read me"}


def expected_id(launcher):
    """The build id computed here from the launcher's bytes alone."""
    with open(launcher, "rb") as f:
        data = f.read()
    at, frame_length, _ = find_block(data)
    stream = zstd_decode(data[at + 3:at + 3 + frame_length])
    return base64.b32encode(hashlib.sha256(stream).digest()).decode("ascii").lower()[:10]


def listed(launcher, field):
    result = run("--list", launcher)
    assert result.returncode == 0, text(result.stderr)
    return re.search(r"^%s +(.*)$" % field, text(result.stdout), re.MULTILINE).group(1)


class BuildId(unittest.TestCase):
    def pack(self, tmp, tree, name, *options):
        app = os.path.join(tmp, "app-" + name)
        make_tree(app, tree)
        out = os.path.join(tmp, name + ".exe")
        result = run(app, "--main", "app.exe", "-o", out, "--product", "Tool", *options)
        self.assertEqual(result.returncode, 0, text(result.stderr))
        return out, re.search(r"^build id +(\S+)$", text(result.stdout), re.MULTILINE).group(1)

    def test_the_same_files_give_one_id_whatever_the_settings(self):
        with TempDir() as tmp:
            settings = [[], ["--level", "1"], ["--level", "12", "--window-log", "10", "--threads", "1"],
                        ["--threads", "3", "--console"]]
            ids = set()
            for index, options in enumerate(settings):
                launcher, shown = self.pack(tmp, TREE, "s%d" % index, *options)
                self.assertRegex(shown, r"^[a-z2-7]{10}$")
                self.assertEqual(shown, expected_id(launcher))
                self.assertEqual(listed(launcher, "build id"), shown)
                self.assertEqual(listed(launcher, "spec"), "{CACHE_DIR}\\Quarlo\\Tool\\1.0.0.0-" + shown)
                ids.add(shown)
            self.assertEqual(len(ids), 1)

    def test_any_change_of_the_files_gives_another_id(self):
        changes = {
            "a byte": dict(TREE, **{"readme.txt": b"read mE"}),
            "a name": {("lib/b.dll" if k == "lib/a.dll" else k): v for k, v in TREE.items()},
            "a file more": dict(TREE, **{"empty": b""}),
            "the case of a name": {("README.txt" if k == "readme.txt" else k): v for k, v in TREE.items()},
        }
        with TempDir() as tmp:
            _, original = self.pack(tmp, TREE, "original")
            for label, tree in changes.items():
                with self.subTest(label):
                    launcher, changed = self.pack(tmp, tree, re.sub(r"\W", "_", label))
                    self.assertNotEqual(changed, original)
                    self.assertEqual(changed, expected_id(launcher))

    def test_a_prepared_block_keeps_the_id_of_its_files(self):
        with TempDir() as tmp:
            block = os.path.join(tmp, "block.bin")
            launcher, packed = self.pack(tmp, TREE, "packed", "--emit-attached-data", block)
            os.mkdir(os.path.join(tmp, "linked"))
            linked = os.path.join(tmp, "linked", "packed.exe")  # the same name: the same version resource
            result = run("--attached-data", block, "-o", linked, "--product", "Tool", "--console")
            self.assertEqual(result.returncode, 0, text(result.stderr))
            self.assertIn("\nbuild id       %s\n" % packed, text(result.stdout))
            self.assertEqual(listed(linked, "spec"), listed(launcher, "spec"))
            with open(launcher, "rb") as f, open(linked, "rb") as g:
                self.assertEqual(f.read(), g.read())

    def test_the_token_in_a_given_template(self):
        with TempDir() as tmp:
            launcher, shown = self.pack(tmp, TREE, "given", "--spec", "{HOME}\\Apps\\{build_id}\\{BUILD_ID}x")
            self.assertEqual(listed(launcher, "spec"), "{HOME}\\Apps\\%s\\%sx" % (shown, shown))


if __name__ == "__main__":
    unittest.main()
