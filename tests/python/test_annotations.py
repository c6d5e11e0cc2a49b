"""Annotations and annotation files through the Python wrappers: values set,
written to a file, read into a fresh problem and read back by name and by
index; a failed read changes nothing."""
import os
import tempfile
import unittest

from vrnpy_support import vx
from test_module import Env


def problem(env, name):
    st = vx.new_intPtr()
    lp = vx.VRNXcreateprob(env, st, name)
    assert lp is not None
    obj, rhs = vx.new_doubleArray(3), vx.new_doubleArray(1)
    beg, cnt, ind = vx.new_intArray(3), vx.new_intArray(3), vx.new_intArray(3)
    val, lb, ub = vx.new_doubleArray(3), vx.new_doubleArray(3), vx.new_doubleArray(3)
    for j in range(3):
        vx.doubleArray___setitem__(obj, j, 1.0)
        vx.intArray___setitem__(beg, j, j)
        vx.intArray___setitem__(cnt, j, 1)
        vx.intArray___setitem__(ind, j, 0)
        vx.doubleArray___setitem__(val, j, 1.0)
        vx.doubleArray___setitem__(ub, j, 1.0)
    vx.doubleArray___setitem__(rhs, 0, 1.0)
    assert vx.VRNXcopylpwnames(env, lp, 3, 1, 1, obj, rhs, b"L", beg, cnt, ind, val, lb, ub, None,
                               [b"a", b"b", b"c"], [b"r"]) == 0
    return lp


class AnnotationFileTest(unittest.TestCase):
    def test_values_survive_a_file(self):
        with Env() as env, tempfile.TemporaryDirectory() as d:
            lp = problem(env, "p")
            self.assertEqual(vx.VRNXnewlongannotation(env, lp, "group", 5), 0)
            self.assertEqual(vx.VRNXnewdblannotation(env, lp, "weight", 0.5), 0)
            idx, vals = vx.new_intArray(2), vx.new_longArray(2)
            vx.intArray___setitem__(idx, 0, 0)
            vx.intArray___setitem__(idx, 1, 2)
            vx.longArray___setitem__(vals, 0, 7)
            vx.longArray___setitem__(vals, 1, -3)
            self.assertEqual(vx.VRNXsetlongannotations(env, lp, 0, 1, 2, idx, vals), 0)
            dv = vx.new_doubleArray(1)
            vx.doubleArray___setitem__(dv, 0, 1.25)
            self.assertEqual(vx.VRNXsetdblannotations(env, lp, 0, 2, 1, idx, dv), 0)
            path = os.path.join(d, "p.ann")
            self.assertEqual(vx.VRNXwriteannotations(env, lp, path), 0)

            fresh = problem(env, "q")
            self.assertEqual(vx.VRNXreadcopyannotations(env, fresh, path), 0)
            self.assertEqual(vx.VRNXgetnumlongannotations(env, fresh), 1)
            self.assertEqual(vx.VRNXgetnumdblannotations(env, fresh), 1)
            out = vx.new_longArray(3)
            self.assertEqual(vx.VRNXgetlongannotations(env, fresh, 0, 1, out, 0, 2), 0)
            self.assertEqual([vx.longArray___getitem__(out, k) for k in range(3)], [7, 5, -3])
            dout = vx.new_doubleArray(1)
            self.assertEqual(vx.VRNXgetdblannotations(env, fresh, 0, 2, dout, 0, 0), 0)
            self.assertEqual(vx.doubleArray___getitem__(dout, 0), 1.25)
            cell = vx.new_intPtr()
            self.assertEqual(vx.VRNXgetlongannotationindex(env, fresh, "group", cell), 0)
            self.assertEqual(vx.intPtr_value(cell), 0)
            name = [64]
            self.assertEqual(vx.VRNXgetdblannotationname(env, fresh, 0, name), 0)
            self.assertEqual(name, ["weight"])
            defval = vx.new_vrnlongPtr()
            self.assertEqual(vx.VRNXgetlongannotationdefval(env, fresh, 0, defval), 0)
            self.assertEqual(vx.vrnlongPtr_value(defval), 5)

            # A broken file is refused and the annotations stay.
            bad = os.path.join(d, "bad.ann")
            with open(bad, "w") as f:
                f.write("<VIRNOAnnotations><VIRNOAnnotation name='x' type='text' default='0'/>")
            self.assertEqual(abs(vx.VRNXreadcopyannotations(env, fresh, bad)), 1425)
            self.assertEqual(vx.VRNXgetnumlongannotations(env, fresh), 1)
            self.assertEqual(vx.VRNXgetnumdblannotations(env, fresh), 1)
            self.assertEqual(vx.VRNXdellongannotations(env, fresh, 0, 0), 0)
            self.assertEqual(vx.VRNXgetnumlongannotations(env, fresh), 0)


if __name__ == "__main__":
    unittest.main()
