"""The launcher reads the constants that the packer wrote into its image's
record: a spec made of the company, product and version tokens unpacks into
the folder those values name, in the GUI and the console launcher."""

import os
import unittest

import harness


class Constants(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.check_setup()

    def test_spec_company_product_and_version_reach_the_launcher(self):
        cases = [  # (console, company, product, version)
            (False, "Acme \u00c9ditions", "Probe \u2603", "1.2.3.4"),
            # Long values, the largest version: the fields do not overlap.
            (True, "C" * 60, "P" * 60, "65535.65535.65535.65535"),
        ]
        for console, company, product, version in cases:
            with self.subTest(console=console):
                work = harness.scratch("constants")
                app = harness.make_app(work)
                launcher = os.path.join(work, "launcher.exe")
                spec = harness.wine_path(os.path.join(work, "target")) + "\\{COMPANY}\\{PRODUCT}\\v{VERSION}"
                harness.pack(launcher, app=app, spec=spec, console=console, options=[
                    "--company", company, "--product", product, "--app-version", version, "--quiet"])
                result = harness.run(launcher)
                self.assertEqual(result.exit_code, 0, result.stderr)
                self.assertIsNotNone(result.report, "the program was not started")
                folder = os.path.join(work, "target", company, product, "v" + version)
                self.assertEqual(result.report.module, harness.wine_path(folder) + "\\app.exe")
                self.assertTrue(os.path.isfile(os.path.join(folder, "app.exe")))


if __name__ == "__main__":
    unittest.main()
