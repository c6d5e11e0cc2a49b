"""MIP-start files through the Python wrappers: starts read from a file the
test writes are written back with their values, effort levels and names; a
range outside the starts and a broken file are refused and leave the starts
as they were."""
import os
import tempfile
import unittest

from vrnpy_support import vx
from test_module import Env

MPS = """NAME          tiny
ROWS
 N  cost
 L  r
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    a  cost  1  r  1
    b  cost  2  r  1
    MARKER                 'MARKER'                 'INTEND'
    c  cost  -1  r  1
RHS
    rhs  r  4
BOUNDS
 UP bnd a 3
 UP bnd b 3
 UP bnd c 2.5
ENDATA
"""

STARTS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<VIRNOSolutions version="1.2">
 <VIRNOSolution version="1.2">
  <header problemName="tiny" solutionName="first" solutionIndex="-1" MIPStartEffortLevel="3" writeLevel="1"/>
  <variables>
   <variable name="a" index="0" value="2"/>
   <variable name="c" index="2" value="0.125"/>
  </variables>
 </VIRNOSolution>
 <VIRNOSolution version="1.2">
  <header problemName="tiny" solutionName="second" solutionIndex="-1" MIPStartEffortLevel="1" writeLevel="1"/>
  <variables>
   <variable name="b" index="1" value="1"/>
  </variables>
 </VIRNOSolution>
</VIRNOSolutions>
"""


class MipStartFileTest(unittest.TestCase):
    def test_starts_survive_a_file(self):
        with Env() as env, tempfile.TemporaryDirectory() as d:
            model = os.path.join(d, "tiny.mps")
            with open(model, "w") as f:
                f.write(MPS)
            st = vx.new_intPtr()
            lp = vx.VRNXcreateprob(env, st, "tiny")
            self.assertEqual(vx.VRNXreadcopyprob(env, lp, model, None), 0)
            given = os.path.join(d, "given.mst")
            with open(given, "w") as f:
                f.write(STARTS)
            self.assertEqual(vx.VRNXreadcopymipstarts(env, lp, given), 0)
            out = os.path.join(d, "out.mst")
            # Level 1: every entry (the default 2 keeps the discrete columns).
            self.assertEqual(vx.VRNXsetintparam(env, vx.VRN_PARAM_WRITELEVEL, 1), 0)
            self.assertEqual(vx.VRNXwritemipstarts(env, lp, out, 0, 1), 0)
            with open(out) as f:
                text = f.read()
            for part in ('solutionName="first"', 'MIPStartEffortLevel="3"', 'name="a" index="0" value="2"',
                         'name="c" index="2" value="0.125"', 'solutionName="second"', 'MIPStartEffortLevel="1"',
                         'name="b" index="1" value="1"'):
                self.assertIn(part, text)
            self.assertLess(text.index('solutionName="first"'), text.index('solutionName="second"'))

            # Refusals leave the starts alone: the next write gives the same file.
            self.assertEqual(vx.VRNXwritemipstarts(env, lp, os.path.join(d, "x.mst"), 0, 5), 1200)
            bad = os.path.join(d, "bad.mst")
            with open(bad, "w") as f:
                f.write("<VIRNOSolutions><VIRNOSolution><variables/></VIRNOSolution></VIRNOSolutions>")
            self.assertEqual(abs(vx.VRNXreadcopymipstarts(env, lp, bad)), 1425)
            again = os.path.join(d, "again.mst")
            self.assertEqual(vx.VRNXwritemipstarts(env, lp, again, 0, 1), 0)
            with open(again) as f:
                self.assertEqual(f.read(), text)
            with self.assertRaises(ValueError):
                vx.VRNXreadcopymipstarts(env, lp, "a\0b")
            cell = vx.new_VRNLPptrPtr()
            vx.VRNLPptrPtr_assign(cell, lp)
            self.assertEqual(vx.VRNXfreeprob(env, cell), 0)


if __name__ == "__main__":
    unittest.main()
