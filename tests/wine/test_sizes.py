"""The smallest and a large payload: a launcher carrying a file of a few bytes
and one carrying several hundred MB both pack, start and unpack exactly."""

import hashlib
import os
import random
import unittest

import harness

LARGE = 400 << 20


def digest_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class PayloadSizes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()

    def test_few_bytes_and_hundreds_of_megabytes(self):
        # Random bytes do not compress: the launcher grows by all of them, and
        # level 1 gives them up quickly.
        generator = random.Random(13)
        cases = (("few-bytes", lambda f: f.write(b"abc")),
                 ("large", lambda f: [f.write(generator.randbytes(1 << 20)) for _ in range(LARGE >> 20)]))
        for label, write in cases:
            with self.subTest(label):
                work = harness.scratch(label)
                app = harness.make_app(work)
                payload = os.path.join(app, "data", "payload.bin")
                os.makedirs(os.path.dirname(payload))
                with open(payload, "wb") as f:
                    write(f)
                launcher = os.path.join(work, "launcher.exe")
                harness.pack(launcher, app=app, options=["--quiet", "--level", "1"])
                if label == "large":
                    self.assertGreater(os.path.getsize(launcher), LARGE)
                result = harness.run(launcher, env={"PROBE_EXIT": "7"}, timeout=300)
                self.assertEqual(result.exit_code, 7)
                self.assertIsNotNone(result.report, "the program was not started")
                unpacked = os.path.join(work, "target", "data", "payload.bin")
                self.assertEqual(digest_of(unpacked), digest_of(payload))
                os.remove(payload)
                os.remove(unpacked)


if __name__ == "__main__":
    unittest.main()
