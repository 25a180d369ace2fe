"""A signed launcher is still a launcher: signed with osslsigncode and a
self-signed code-signing certificate made by openssl, it verifies, starts the
demo under Wine, and quarlo-pack --list and --verify accept it and say that
it carries a signature."""

import os
import shutil
import subprocess
import unittest

import harness

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO = os.path.join(harness.WIN_BUILD, "examples", "QuarloDemo.exe")


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()

    def test_signed_launcher_verifies_runs_and_is_inspected(self):
        work = harness.scratch("signing")
        key, certificate = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                        "-subj", "/CN=Quarlo test signing", "-days", "2", "-addext", "extendedKeyUsage=codeSigning",
                        "-addext", "keyUsage=digitalSignature"], check=True, capture_output=True)
        app = os.path.join(work, "app")
        shutil.copytree(os.path.join(REPO, "examples", "demo", "app"), app)
        shutil.copyfile(DEMO, os.path.join(app, "QuarloDemo.exe"))
        launcher, signed = os.path.join(work, "Demo.exe"), os.path.join(work, "Demo-signed.exe")
        harness.pack(launcher, app=app, main="QuarloDemo.exe", console=True, options=["--quiet"])
        subprocess.run(["osslsigncode", "sign", "-certs", certificate, "-key", key, "-n", "Quarlo demo", "-h", "sha256",
                        "-in", launcher, "-out", signed], check=True, capture_output=True)
        verified = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate, "-in", signed], capture_output=True)
        self.assertEqual(verified.returncode, 0, verified.stdout.decode(errors="replace"))
        self.assertIn(b"Signature verification: ok", verified.stdout)

        result = harness.run(signed, arguments=["signed"], report=False)
        self.assertEqual(result.exit_code, 0, result.stderr)
        self.assertIn(b"QuarloDemo: started by its Quarlo launcher", result.stdout)
        self.assertIn(b"[1] signed", result.stdout)

        for command in ("--list", "--verify"):
            with self.subTest(command):
                inspected = subprocess.run([harness.PACK, command, signed], capture_output=True)
                self.assertEqual(inspected.returncode, 0, inspected.stderr)
                self.assertRegex(inspected.stdout.decode(), r"\nsignature  signed: a certificate table of \d+ bytes")
                unsigned = subprocess.run([harness.PACK, command, launcher], capture_output=True).stdout.decode()
                self.assertNotIn("signed:", unsigned)


if __name__ == "__main__":
    unittest.main()
