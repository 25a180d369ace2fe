"""Never a failed or broken start: launchers started at once into one empty
target directory, launchers killed mid-extraction, and damaged launchers. A
short run of the scenarios that `make stress` runs at length."""

import unittest

import harness
import scenarios


class ReliabilityTest(unittest.TestCase):
    def test_concurrent_first_starts(self):
        harness.check_setup()
        app = scenarios.large_app(harness.scratch("concurrent"), 16, 1)
        starts, failed, wrong = scenarios.concurrent_rounds(app, copies=4, rounds=3)
        self.assertEqual((failed, wrong), (0, 0), "of %d starts" % starts)

    def test_kills_are_repaired_by_the_next_start(self):
        harness.check_setup()
        app = scenarios.large_app(harness.scratch("kills"), 16, 16)
        kills, _, repaired = scenarios.kill_rounds(app, 5)
        self.assertEqual(repaired, kills)

    def test_damaged_launchers_start_nothing_else(self):
        harness.check_setup()
        app = scenarios.small_app(harness.scratch("flips"))
        damage = scenarios.flip_runs(app, 20)
        self.assertEqual(damage.runs, 20)
        # A child may start only from exactly the packed files (a flip in a
        # byte that is never read, such as the length trailer).
        self.assertEqual((damage.wrong, damage.outside, damage.other_exit), (0, 0, 0))
        self.assertLess(damage.started, 20)


if __name__ == "__main__":
    unittest.main()
