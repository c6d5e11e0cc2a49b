"""The larger Netlib models solved through the module by every LP optimizer and
method, read back bit for bit as the C program reads them (the small models
are in test_lpadvanced)."""
import unittest

from test_lpadvanced import RUNS, compare_runs

MODELS = ("25fv47", "pilot", "blend", "israel", "scagr7", "sctap1")


class NetlibReferenceTest(unittest.TestCase):
    def test_models_match_the_c_program(self):
        compare_runs(self, MODELS, RUNS)


if __name__ == "__main__":
    unittest.main()
