"""MIPLIB 3 models solved through VRNXmipopt: the status is optimal at the
known optimum (101) or within the relative gap (102), the solution read back
with VRNXgetx is feasible on the model as the query wrappers give it and its
objective is c.x, and status, objective, node count, ticks and solution are
those of a C program making the same calls (lp_reference.c, mipopt)."""
import os
import struct
import subprocess
import unittest

from mip_support import Model, miplib_model, miplib_optimum
from vrnpy_support import Callback, Environment, vx

REFERENCE = os.environ.get("VIRNO_LP_REFERENCE", "")
MODELS = ("p0033", "stein27", "enigma", "misc03", "bell5", "vpm1")
EPGAP = 1e-4


def bits(v):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", v))[0]


def reference(model, threads, observed=False):
    mode = "mipopt-observed" if observed else "mipopt"
    run = subprocess.run([REFERENCE, miplib_model(model), mode, str(threads), repr(EPGAP)],
                         capture_output=True, text=True, check=True)
    out = {}
    for line in run.stdout.splitlines():
        key, *vals = line.split(" ")
        out[key] = vals
    return out


class Observer:
    """Observing MIP and incumbent callbacks: they count their calls and note
    whether one ever started while another was running."""

    def __init__(self):
        self.calls = self.active = self.overlaps = 0

    def __call__(self, cb):
        self.calls += 1
        self.overlaps += self.active
        self.active += 1
        v = vx.new_doublePtr()
        vx.VRNXgetcallbacknodeobjval(cb._cbstruct, v)  # the interpreter lock is let go meanwhile
        self.active -= 1


def through_module(model, threads, observer=None):
    """The reference's calls through the wrappers; the results in its form,
    with the model and the solution for the checks."""
    with Environment() as E:
        E.setint(vx.VRN_PARAM_THREADS, threads)
        E.setint(vx.VRN_PARAM_PARALLELMODE, 1)
        vx.VRNXsetdblparam(E.env, vx.VRN_PARAM_EPGAP, EPGAP)
        lp = E.read(miplib_model(model))
        env = E.env
        if observer:
            E.handle._MIP_callback = Callback(E, observer)
            E.handle._incumbent_callback = Callback(E, observer)
            vx.VRNXsetmipcallbackfunc(env, E.handle)
            vx.VRNXsetincumbentcallbackfunc(env, E.handle)
        rc = E.run(vx.VRNXmipopt, lp)
        if observer:
            vx.VRNXsetmipcallbackfunc(env, None)
            vx.VRNXsetincumbentcallbackfunc(env, None)
        n = vx.VRNXgetnumcols(env, lp)
        out = {"status": [str(rc), str(vx.VRNXgetstat(env, lp))]}
        obj, ticks = vx.new_doublePtr(), vx.new_doublePtr()
        ost = vx.VRNXgetobjval(env, lp, obj)
        out["objective"] = [str(ost), bits(vx.doublePtr_value(obj))]
        out["nodes"] = [str(vx.VRNXgetnodecnt(env, lp))]
        vx.VRNXgetdettime(env, ticks)
        out["ticks"] = [bits(vx.doublePtr_value(ticks))]
        x = vx.new_doubleArray(n)
        out["rc:x"] = [str(vx.VRNXgetx(env, lp, x, 0, n - 1))]
        xs = vx.doubleArraytoList(x, n)
        out["x"] = [bits(v) for v in xs]
        bound = vx.new_doublePtr()
        vx.VRNXgetbestobjval(env, lp, bound)
        return out, Model(env, lp), xs, vx.doublePtr_value(obj), vx.doublePtr_value(bound)


@unittest.skipUnless(REFERENCE, "VIRNO_LP_REFERENCE names the C program")
class MipModelsTest(unittest.TestCase):
    def test_models_match_the_c_program(self):
        for name in MODELS:
            with self.subTest(model=name):
                mine, model, x, objval, bound = through_module(name, 1)
                self.assertEqual(mine, reference(name, 1))
                status = int(mine["status"][1])
                optimum = miplib_optimum(name)
                self.assertIn(status, (101, 102))
                worst, where = model.violation(x)
                self.assertLessEqual(worst, 1e-6, "%s violated at %s" % (name, where))
                self.assertAlmostEqual(model.value(x), objval, delta=1e-6 * (1 + abs(objval)))
                # minimisation: the bound never passes the optimum, the value
                # never beats it
                self.assertLessEqual(bound, optimum + 1e-6 * (1 + abs(optimum)))
                self.assertGreaterEqual(objval, optimum - 1e-6 * (1 + abs(optimum)))
                if status == 101:
                    self.assertAlmostEqual(objval, optimum, delta=1e-6 * (1 + abs(optimum)))
                else:
                    self.assertLessEqual(objval - bound, EPGAP * abs(objval) + 1e-9)

    def test_four_threads_repeat(self):
        """A deterministic 4-thread search gives the same run twice, and that
        of the C program."""
        for name in ("p0033", "misc03"):
            with self.subTest(model=name):
                first = through_module(name, 4)[0]
                self.assertEqual(through_module(name, 4)[0], first)
                self.assertEqual(first, reference(name, 4))

    def test_four_threads_with_observing_callbacks(self):
        """Observing Python callbacks change nothing a C program's observing
        callbacks do not: nodes, ticks and solution as the C program's, twice;
        the Python calls never overlap."""
        for name in ("p0033", "misc03"):
            with self.subTest(model=name):
                obs = Observer()
                first = through_module(name, 4, obs)[0]
                self.assertEqual(through_module(name, 4, obs)[0], first)
                self.assertEqual(first, reference(name, 4, observed=True))
                self.assertGreater(obs.calls, 0)
                self.assertEqual(obs.overlaps, 0)


if __name__ == "__main__":
    unittest.main()
