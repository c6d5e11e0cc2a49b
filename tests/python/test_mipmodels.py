"""MIPLIB 3 models solved through VRNXmipopt: the status is optimal at the
known optimum (101) or within the relative gap (102), the solution read back
with VRNXgetx is feasible on the model as the query wrappers give it and its
objective is c.x, and status, objective, node count, ticks and solution are
those of a C program making the same calls (lp_reference.c, mipopt)."""
import os
import unittest

from lp_compare import bits, run_reference
from mip_support import Model, miplib_model, miplib_optimum
from vrnpy_support import BUILD_DIR, Callback, Environment, vx

REFERENCE = os.environ.get("VIRNO_LP_REFERENCE", "")
MODELS = ("p0033", "stein27", "enigma", "misc03", "bell5", "vpm1")
EPGAP = 1e-4




def reference(model, threads, observed=False):
    mode = "mipopt-observed" if observed else "mipopt"
    return run_reference(miplib_model(model), mode, threads, repr(EPGAP))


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


def worker_path():
    return os.path.join(BUILD_DIR, "remote", "vrnworker")


@unittest.skipUnless(os.path.exists(worker_path()) and os.path.exists(os.path.join(BUILD_DIR, "libvirno1271remote.so")),
                     "the worker program or the remote layer is not built")
class DistributedTest(unittest.TestCase):
    def test_two_process_workers(self):
        vmc = "<vmc>" + "".join(
            '<machine name="w%d"><transport type="process"><cmdline><item value="%s"/></cmdline></transport>'
            '<param name="threads" value="1"/></machine>' % (k, worker_path()) for k in range(2)) + "</vmc>"
        with Environment() as E:
            E.setint(vx.VRN_PARAM_THREADS, 1)
            lp = E.read(miplib_model("p0033"))
            has = vx.new_intPtr()
            # (call, status, configuration afterwards)
            steps = [(lambda: vx.VRNXdelvmconfig(E.env), 0, 0), (lambda: vx.VRNXcopyvmconfig(E.env, None), 1004, 0),
                     (lambda: vx.VRNXreadcopyvmconfig(E.env, ""), 1003, 0),
                     (lambda: vx.VRNXcopyvmconfig(E.env, vmc), 0, 1)]
            for call, status, after in steps:
                self.assertEqual(call(), status)
                self.assertEqual((vx.VRNEhasvmconfig(E.env, has), vx.intPtr_value(has)), (0, after))
            self.assertEqual(E.run(vx.VRNXdistmipopt, lp), 0)
            self.assertEqual(vx.VRNXgetstat(E.env, lp), 101)
            model = Model(E.env, lp)
            x = vx.new_doubleArray(model.n)
            self.assertEqual(vx.VRNXgetx(E.env, lp, x, 0, model.n - 1), 0)
            xs = vx.doubleArraytoList(x, model.n)
            self.assertLessEqual(model.violation(xs)[0], 1e-6)
            self.assertAlmostEqual(model.value(xs), miplib_optimum("p0033"), delta=1e-6)
            self.assertEqual(vx.VRNXdelvmconfig(E.env), 0)
            with self.assertRaises(TypeError):
                vx.VRNXdelvmconfig(E.env, None)


class QuadraticTest(unittest.TestCase):
    def test_qp_and_qcp_reach_their_entries(self):
        """min (x-1)^2 + (y-2)^2 (as x^2 + y^2 - 2x - 4y) over x + y <= 2:
        the optimum (0.5, 1.5) by the KKT conditions; then with the quadratic
        constraint x^2 + y^2 <= 1 the optimum is the point of the circle
        nearest (1, 2)."""
        with Environment() as E:
            env = E.env
            lp = vx.VRNXcreateprob(env, vx.new_intPtr(), "qp")
            E.problems.append(lp)
            obj, rhs = vx.new_doubleArray(2), vx.new_doubleArray(1)
            for i, v in enumerate((-2.0, -4.0)):
                vx.doubleArray___setitem__(obj, i, v)
            vx.doubleArray___setitem__(rhs, 0, 2.0)
            beg, cnt, ind = vx.new_intArray(2), vx.new_intArray(2), vx.new_intArray(2)
            val, lb, ub = vx.new_doubleArray(2), vx.new_doubleArray(2), vx.new_doubleArray(2)
            for i in range(2):
                vx.intArray___setitem__(beg, i, i)
                vx.intArray___setitem__(cnt, i, 1)
                vx.intArray___setitem__(ind, i, 0)
                vx.doubleArray___setitem__(val, i, 1.0)
                vx.doubleArray___setitem__(lb, i, -10.0)
                vx.doubleArray___setitem__(ub, i, 10.0)
            self.assertEqual(vx.VRNXcopylpwnames(env, lp, 2, 1, 1, obj, rhs, b"L", beg, cnt, ind, val, lb, ub,
                                                 None, [], []), 0)
            diag = vx.new_doubleArray(2)
            for i in range(2):
                vx.doubleArray___setitem__(diag, i, 2.0)
            self.assertEqual(vx.VRNXcopyqpsep(env, lp, diag), 0)
            self.assertEqual(vx.VRNXqpopt(env, lp), 0)
            x = vx.new_doubleArray(2)
            self.assertEqual(vx.VRNXgetx(env, lp, x, 0, 1), 0)
            xs = vx.doubleArraytoList(x, 2)
            self.assertAlmostEqual(xs[0], 0.5, delta=1e-6)
            self.assertAlmostEqual(xs[1], 1.5, delta=1e-6)
            A, D = vx.int_list_to_C_array, vx.double_list_to_C_array
            self.assertEqual(vx.VRNXaddqconstr(env, lp, 0, 2, 1.0, b"L", 0, 0, A([0, 1]), A([0, 1]),
                                               D([1.0, 1.0]), "circle"), 0)
            self.assertEqual(vx.VRNXgetnumqconstrs(env, lp), 1)
            # A linear count without its index or value array is refused
            # (1004) and adds nothing, as a missing quadratic array is.
            for linind, linval in ((0, D([1.0, 1.0])), (A([0, 1]), 0), (0, 0)):
                self.assertEqual(vx.VRNXaddqconstr(env, lp, 2, 2, 1.0, b"L", linind, linval, A([0, 1]), A([0, 1]),
                                                   D([1.0, 1.0]), "bad"), 1004)
            self.assertEqual(vx.VRNXgetnumqconstrs(env, lp), 1)
            self.assertEqual(vx.VRNXqpopt(env, lp), 0)
            self.assertEqual(vx.VRNXgetx(env, lp, x, 0, 1), 0)
            xs = vx.doubleArraytoList(x, 2)
            r = (1 + 4) ** 0.5
            self.assertAlmostEqual(xs[0], 1 / r, delta=1e-5)
            self.assertAlmostEqual(xs[1], 2 / r, delta=1e-5)
            slack = vx.new_doubleArray(1)
            self.assertEqual(vx.VRNXgetqconstrslack(env, lp, slack, 0, 0), 0)
            self.assertAlmostEqual(vx.doubleArraytoList(slack, 1)[0], 0.0, delta=1e-5)


if __name__ == "__main__":
    unittest.main()
