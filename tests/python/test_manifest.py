"""The module's published surface: every constant with its value, the method
table in its order (positional arguments only, no documentation),
every method built, and the generated manifest listing all of them."""
import os
import unittest

from vrnpy_support import MANIFEST, vx

HERE = os.path.dirname(os.path.abspath(__file__))


def read_table(name):
    rows = []
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                rows.append(line.split("\t"))
    return rows


CONSTANTS = read_table("manifest_constants.tsv")
METHODS = read_table("manifest_methods.tsv")
BUILT = [n for n, how in METHODS if how == "built"]
LEFT = [n for n, how in METHODS if how == "left"]


class ManifestTest(unittest.TestCase):
    def test_fixture_counts(self):
        self.assertEqual(len(CONSTANTS), 1038)
        self.assertEqual(len(METHODS), 549)
        self.assertEqual(len(BUILT), 549)
        self.assertEqual(len(LEFT), 0)

    def test_constants_and_values(self):
        names = [n for n in vars(vx) if not n.startswith("__") and n != "cvar" and
                 type(getattr(vx, n)).__name__ != "builtin_function_or_method"]
        self.assertEqual(sorted(names), sorted(n for n, _, _ in CONSTANTS))
        for name, kind, text in CONSTANTS:
            value = getattr(vx, name)
            with self.subTest(constant=name):
                if kind == "int":
                    self.assertIs(type(value), int)
                    self.assertEqual(value, int(text))
                elif kind == "double":
                    self.assertIs(type(value), float)
                    self.assertEqual(value, float(text))
                elif kind == "char":
                    self.assertIs(type(value), str)
                    self.assertEqual(value, text)
                elif text != "None":
                    self.assertEqual(value, text)
        banner = vx.VRN_VERSIONSTRING
        for word in ("libvirno1271.so", "12.7.1.0", "05/01/2017", "VIRNO"):
            self.assertIn(word, banner)

    def test_methods_in_table_order(self):
        funcs = [n for n, v in vars(vx).items() if type(v).__name__ == "builtin_function_or_method"]
        self.assertEqual(funcs, BUILT)
        for name in BUILT:
            fn = getattr(vx, name)
            self.assertIsNone(fn.__doc__, name)
        for name in LEFT:
            self.assertFalse(hasattr(vx, name), name)

    def test_no_keywords(self):
        for name in BUILT:
            fn = getattr(vx, name)
            with self.subTest(method=name), self.assertRaises(TypeError) as cm:
                fn(some_keyword=1)
            self.assertIn("keyword", str(cm.exception))

    def test_generated_manifest(self):
        with open(MANIFEST, encoding="utf-8") as f:
            lines = f.read().splitlines()
        methods = [l.split(" ", 1)[1] for l in lines if l.startswith("method ")]
        left = [l.split(" ", 1)[1].split("\t") for l in lines if l.startswith("left ")]
        consts = [l.split(" ", 1)[1] for l in lines if l.startswith("constant ")]
        self.assertEqual(methods, BUILT)
        self.assertEqual([n for n, _ in left], LEFT)
        for name, why in left:
            self.assertIn(why, ("MIP callback bridge", "MIP-side wrapper"), name)
        self.assertEqual(sorted(consts), sorted(n for n, _, _ in CONSTANTS))


if __name__ == "__main__":
    unittest.main()
