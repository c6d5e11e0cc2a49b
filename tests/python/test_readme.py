"""The examples of python/README.md: its python code blocks run in order in one
namespace, as a user would paste them, and each checks its own answer."""
import os
import re
import unittest

from vrnpy_support import SOURCE_DIR, vx  # noqa: F401 (the module from the build tree)

README = os.path.join(SOURCE_DIR, "python", "README.md")


def code_blocks(text):
    return re.findall(r"^```python\n(.*?)^```$", text, re.S | re.M)


class ReadmeTest(unittest.TestCase):
    def test_examples_run(self):
        with open(README, encoding="utf-8") as f:
            blocks = code_blocks(f.read())
        self.assertGreaterEqual(len(blocks), 4)
        namespace = {"__name__": "readme"}
        for i, block in enumerate(blocks):
            with self.subTest(block=i):
                exec(compile(block, "%s, block %d" % (README, i + 1), "exec"), namespace)


class MethodReferenceTest(unittest.TestCase):
    """The generated method reference names every wrapper with its C function,
    one line per Python argument and what comes back."""

    def test_every_wrapper_documented(self):
        from vrnpy_support import BUILD_DIR
        with open(os.path.join(BUILD_DIR, "generated", "python", "py_methods.txt"), encoding="utf-8") as f:
            entries = f.read().split("\n\n")[1:]
        heads = {}
        for e in entries:
            lines = e.strip().split("\n")
            if lines and lines[0]:
                heads[lines[0].split("(")[0]] = lines
        with open(os.path.join(SOURCE_DIR, "autosrc", "python_methods.tsv"), encoding="utf-8") as f:
            rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
        wrappers = [r[0] for r in rows if r[1] == "wrapper"]
        self.assertGreater(len(wrappers), 300)
        for name in wrappers:
            with self.subTest(name=name):
                self.assertTrue(name in heads, name)
                lines = heads[name]
                self.assertTrue(lines[1].startswith("    C: "))
                self.assertTrue(lines[-1].startswith("    returns: "))
                nargs = len([a for a in lines[0][len(name) + 1:-1].split(", ") if a]) if "[" not in lines[0] else None
                if nargs is not None:
                    self.assertEqual(len(lines) - 3, nargs)
        self.assertEqual(heads["VRNXlpopt"], [
            "VRNXlpopt(env, lp)",
            "    C: int VRNSlpopt(VRNCENVptr env, VRNLPptr lp)",
            "    env: an environment (the pointer object the library handed out), or None",
            "    lp: a problem (the pointer object the library handed out), or None",
            "    returns: int: the library's result (a status: 0 is success, else a VRNERR_* number;"
            " or the value the C function returns)"])
        self.assertIn("`_incumbent_callback` holds the callback", heads["VRNXsetincumbentcallbackfunc"][3])
        self.assertIn("bytes", " ".join(heads["VRNXchgsense"]))


if __name__ == "__main__":
    unittest.main()
