"""The advanced LP wrappers: solutions, bases, basis-inverse and tableau rows,
ftran/btran through the module against a C program making the same calls;
presolve, crush and protected columns; clocks, barrier and error texts;
quality, sensitivity, conflict, FeasOpt and tuning; every new wrapper reaches
its library entry."""
import unittest

import lp_compare
from vrnpy_support import Environment, netlib_model, netlib_optimum, vx

SMALL = ("afiro", "sc50a", "adlittle")
RUNS = [("primopt", 0), ("dualopt", 0), ("siftopt", 0)] + [("lpopt", k) for k in (0, 1, 2, 5, 6)]


def compare_runs(test, models, runs):
    for model in models:
        optimum = netlib_optimum(model)
        for optimizer, method in runs:
            with test.subTest(model=model, optimizer=optimizer, lpmethod=method):
                ref = lp_compare.reference(model, optimizer, method, 1)
                got = lp_compare.through_module(model, optimizer, method, 1)
                test.assertEqual(ref["status"], ["0", str(vx.VRN_STAT_OPTIMAL)])
                test.assertEqual(sorted(got), sorted(ref))
                for key in ref:
                    test.assertEqual(got[key], ref[key], key)
                objective = lp_compare.from_bits(got["objective"][1])
                test.assertAlmostEqual(objective, optimum, delta=1e-6 * max(1.0, abs(optimum)))
                for key in [k for k in ref if k.startswith("rc:")]:
                    test.assertEqual(ref[key], ["0"], key)


class ReferenceTest(unittest.TestCase):
    def test_small_models_match_the_c_program(self):
        compare_runs(self, SMALL, RUNS)


class Solved(unittest.TestCase):
    model = "afiro"

    def setUp(self):
        self.E = Environment()
        self.env = self.E.env
        self.lp = self.E.read(netlib_model(self.model))
        self.n = vx.VRNXgetnumcols(self.env, self.lp)
        self.m = vx.VRNXgetnumrows(self.env, self.lp)

    def tearDown(self):
        self.E.close()

    def solve(self, opt=vx.VRNXprimopt):
        self.assertEqual(self.E.run(opt, self.lp), 0)
        self.assertEqual(vx.VRNXgetstat(self.env, self.lp), vx.VRN_STAT_OPTIMAL)

    def doubles(self, values):
        a = vx.new_doubleArray(max(1, len(values)))
        for i, v in enumerate(values):
            vx.doubleArray___setitem__(a, i, v)
        return a

    def ints(self, values):
        a = vx.new_intArray(max(1, len(values)))
        for i, v in enumerate(values):
            vx.intArray___setitem__(a, i, v)
        return a

    def read_doubles(self, a, k):
        return [vx.doubleArray___getitem__(a, i) for i in range(k)]

    def read_ints(self, a, k):
        return [vx.intArray___getitem__(a, i) for i in range(k)]

    def raises(self, exc, text, fn, *args):
        with self.assertRaises(exc) as cm:
            fn(*args)
        self.assertEqual(str(cm.exception), text)


class BasisTest(Solved):
    def test_argument_edge_cases(self):
        self.solve()
        v = vx.new_doubleArray(self.m)
        self.raises(OverflowError, "in method 'VRNXbinvcol', argument 3 of type 'int'", vx.VRNXbinvcol, self.env,
                    self.lp, 2 ** 31, v)
        self.raises(TypeError, "in method 'VRNXbinvcol', argument 3 of type 'int'", vx.VRNXbinvcol, self.env,
                    self.lp, 1.0, v)
        self.raises(TypeError, "in method 'VRNXgetbhead', argument 3 of type 'int *'", vx.VRNXgetbhead, self.env,
                    self.lp, v, v)
        self.raises(TypeError, "in method 'VRNXgetbhead', argument 2 of type 'VRNCLPptr'", vx.VRNXgetbhead,
                    self.env, self.env, None, None)
        self.raises(TypeError, "in method 'VRNXmdleave', argument 3 of type 'int const *'", vx.VRNXmdleave,
                    self.env, self.lp, v, 1, v, v)
        self.raises(TypeError, "in method 'VRNXchgobjoffset', argument 3 of type 'double'", vx.VRNXchgobjoffset,
                    self.env, self.lp, "1")
        idx = self.ints([0])
        for limit in (1.5, 2 ** 63, -2 ** 63 - 1, "7"):
            with self.subTest(limit=limit):
                self.raises(TypeError, "in method 'VRNXstrongbranch', argument 7 of type 'VRNLONG'",
                            vx.VRNXstrongbranch, self.env, self.lp, idx, 1, v, v, limit)
        # null arrays reach the library, which refuses them
        self.assertEqual(vx.VRNXgetbhead(self.env, self.lp, None, None), 0)
        self.assertNotEqual(vx.VRNXbinvrow(self.env, self.lp, 0, None), 0)
        # arrays shorter than the rows (columns) the library writes
        short = vx.new_doubleArray(self.m - 1)
        for fn in (vx.VRNXbinvrow, vx.VRNXbinvcol, vx.VRNXbinvacol):
            with self.subTest(fn=fn.__name__), self.assertRaises(IndexError):
                fn(self.env, self.lp, 0, short)
        with self.assertRaises(IndexError):
            vx.VRNXbinvarow(self.env, self.lp, 0, vx.new_doubleArray(self.n - 1))
        with self.assertRaises(IndexError):
            vx.VRNXftran(self.env, self.lp, short)
        with self.assertRaises(IndexError):
            vx.VRNXgetbhead(self.env, self.lp, vx.new_intArray(self.m - 1), None)

    def test_ftran_in_place_and_offset(self):
        self.solve()
        head = vx.new_intArray(self.m)
        self.assertEqual(vx.VRNXgetbhead(self.env, self.lp, head, None), 0)
        # column j of the basis, solved with the basis, is the unit vector of
        # its position: the slack of row i has the column e_i
        heads = self.read_ints(head, self.m)
        pos = next(k for k, h in enumerate(heads) if h < 0)
        row = -heads[pos] - 1
        e = [0.0] * self.m
        e[row] = 1.0
        v = self.doubles(e)
        self.assertEqual(vx.VRNXftran(self.env, self.lp, v), 0)
        got = self.read_doubles(v, self.m)
        for k, value in enumerate(got):
            self.assertAlmostEqual(value, 1.0 if k == pos else 0.0, places=12)
        off = vx.new_doublePtr()
        self.assertEqual(vx.VRNXchgobjoffset(self.env, self.lp, 3), 0)
        self.assertEqual(vx.VRNXgetobjoffset(self.env, self.lp, off), 0)
        self.assertEqual(vx.doublePtr_value(off), 3.0)

    def test_pivots_and_norms(self):
        self.solve(vx.VRNXdualopt)
        cstat, rstat, norms = vx.new_intArray(self.n), vx.new_intArray(self.m), vx.new_doubleArray(self.m)
        self.assertEqual(vx.VRNXgetbasednorms(self.env, self.lp, cstat, rstat, norms), 0)
        length = vx.new_intPtr()
        dn, dh = vx.new_doubleArray(self.m), vx.new_intArray(self.m)
        self.assertEqual(vx.VRNXgetdnorms(self.env, self.lp, dn, dh, length), 0)
        self.assertEqual(vx.intPtr_value(length), self.m)
        # a basic column pivoted out, then the problem solved again
        basic = [j for j, s in enumerate(self.read_ints(cstat, self.n)) if s == vx.VRN_BASIC]
        self.assertEqual(vx.VRNXpivotout(self.env, self.lp, self.ints([]), 0), 0)
        nonbasic = [j for j, s in enumerate(self.read_ints(cstat, self.n)) if s != vx.VRN_BASIC]
        st = vx.VRNXpivotin(self.env, self.lp, self.ints(nonbasic[:1]), 1)
        self.assertEqual(st, 0)
        self.assertTrue(basic)
        with self.assertRaises(IndexError):
            vx.VRNXpivotin(self.env, self.lp, self.ints([0]), 2)
        self.solve()


class PresolveTest(Solved):
    model = "adlittle"

    def presolved(self):
        self.assertEqual(vx.VRNXpresolve(self.env, self.lp, vx.VRN_ALG_PRIMAL), 0)
        cell = vx.new_VRNLPptrPtr()
        self.assertEqual(vx.VRNXgetredlp(self.env, self.lp, cell), 0)
        red = vx.VRNLPptrPtr_value(cell)
        self.assertIsNotNone(red)
        return cell, red

    def test_presolved_problem_is_read_only(self):
        cell, red = self.presolved()
        rn, rm = vx.VRNXgetnumcols(self.env, red), vx.VRNXgetnumrows(self.env, red)
        self.assertLess(rn, self.n)
        self.assertGreater(rm, 0)
        obj = vx.new_doubleArray(rn)
        self.assertEqual(vx.VRNXgetobj(self.env, red, obj, 0, rn - 1), 0)
        # only where the library reads a problem
        for fn, args in ((vx.VRNXchgobjoffset, (1.0,)), (vx.VRNXprimopt, ()), (vx.VRNXpresolve, (1,)),
                         (vx.VRNXcopyprotected, (0, None))):
            with self.subTest(fn=fn.__name__), self.assertRaises(ValueError):
                fn(self.env, red, *args)
        with self.assertRaises(ValueError):
            vx.VRNXfreeprob(self.env, cell)
        self.assertEqual(vx.VRNXgetnumcols(self.env, red), rn)
        # a presolve record dropped takes its problem with it
        self.assertEqual(vx.VRNXfreepresolve(self.env, self.lp), 0)
        with self.assertRaises(ValueError):
            vx.VRNXgetnumcols(self.env, red)
        self.solve()

    def test_presolved_handle_only_into_a_problem_cell(self):
        """The library stores an 8-byte handle: an int cell, a double cell or
        an array would take it (or overflow), so only a problem cell is taken."""
        self.assertEqual(vx.VRNXpresolve(self.env, self.lp, vx.VRN_ALG_PRIMAL), 0)
        for cell in (vx.new_intPtr(), vx.new_doublePtr(), vx.new_intArray(1), vx.new_VRNENVptrPtr(), 5):
            with self.subTest(cell=cell), self.assertRaises(TypeError) as cm:
                vx.VRNXgetredlp(self.env, self.lp, cell)
            self.assertEqual(str(cm.exception), "failed to convert as void pointer!")
        self.assertEqual(vx.VRNXgetredlp(self.env, self.lp, None), 1004)
        # without a presolved problem the cell receives none
        self.assertEqual(vx.VRNXfreepresolve(self.env, self.lp), 0)
        cell = vx.new_VRNLPptrPtr()
        self.assertEqual(vx.VRNXgetredlp(self.env, self.lp, cell), 0)
        self.assertIsNone(vx.VRNLPptrPtr_value(cell))

    def test_crush_and_uncrush(self):
        self.E.setint(vx.VRN_PARAM_REDUCE, 1)
        self.solve()
        x = vx.new_doubleArray(self.n)
        self.assertEqual(vx.VRNXgetx(self.env, self.lp, x, 0, self.n - 1), 0)
        cell, red = self.presolved()
        rn = vx.VRNXgetnumcols(self.env, red)
        px = vx.new_doubleArray(rn)
        self.assertEqual(vx.VRNXcrushx(self.env, self.lp, x, px), 0)
        back = vx.new_doubleArray(self.n)
        self.assertEqual(vx.VRNXuncrushx(self.env, self.lp, back, px), 0)
        # the presolved values map back to a solution of the same objective
        obj = vx.new_doubleArray(self.n)
        vx.VRNXgetobj(self.env, self.lp, obj, 0, self.n - 1)
        c = self.read_doubles(obj, self.n)
        z0 = sum(a * b for a, b in zip(c, self.read_doubles(x, self.n)))
        z1 = sum(a * b for a, b in zip(c, self.read_doubles(back, self.n)))
        self.assertAlmostEqual(z1, z0, delta=1e-6 * abs(z0))
        # arrays of the wrong extent: the presolved problem's columns count
        with self.assertRaises(IndexError):
            vx.VRNXcrushx(self.env, self.lp, x, vx.new_doubleArray(rn - 1))
        with self.assertRaises(IndexError):
            vx.VRNXuncrushx(self.env, self.lp, vx.new_doublePtr(), px)
        pi = vx.new_doubleArray(self.m)
        vx.VRNXgetpi(self.env, self.lp, pi, 0, self.m - 1)
        ppi = vx.new_doubleArray(vx.VRNXgetnumrows(self.env, red))
        self.assertEqual(vx.VRNXcrushpi(self.env, self.lp, pi, ppi), 0)
        self.assertEqual(vx.VRNXuncrushpi(self.env, self.lp, vx.new_doubleArray(self.m), ppi), 0)
        plen, pconst = vx.new_intPtr(), vx.new_doublePtr()
        pind, pval = vx.new_intArray(rn), vx.new_doubleArray(rn)
        ind, val = self.ints([0, 1]), self.doubles([1.0, 2.0])
        self.assertEqual(vx.VRNXcrushform(self.env, self.lp, 2, ind, val, plen, pconst, pind, pval), 0)
        self.assertLessEqual(vx.intPtr_value(plen), rn)
        with self.assertRaises(IndexError):
            vx.VRNXcrushform(self.env, self.lp, 3, ind, val, plen, pconst, pind, pval)
        prestat = vx.new_intPtr()
        cs, rs = vx.new_intArray(self.n), vx.new_intArray(self.m)
        self.assertEqual(vx.VRNXgetprestat(self.env, self.lp, prestat, cs, rs, None, None), 0)
        self.assertEqual(vx.intPtr_value(prestat), 1)

    def test_protected_columns_and_tightening(self):
        self.assertEqual(vx.VRNXcopyprotected(self.env, self.lp, 3, self.ints([4, 0, 2])), 0)
        cnt, surplus = vx.new_intPtr(), vx.new_intPtr()
        got = vx.new_intArray(3)
        self.assertEqual(vx.VRNXgetprotected(self.env, self.lp, cnt, got, 3, surplus), 0)
        self.assertEqual(sorted(self.read_ints(got, vx.intPtr_value(cnt))), [0, 2, 4])
        self.assertEqual(vx.intPtr_value(surplus), 0)
        self.assertNotEqual(vx.VRNXgetprotected(self.env, self.lp, cnt, got, 1, surplus), 0)
        self.assertEqual(vx.intPtr_value(surplus), -2)
        with self.assertRaises(IndexError):
            vx.VRNXgetprotected(self.env, self.lp, cnt, got, 4, surplus)
        self.raises(TypeError, "in method 'VRNXtightenbds', argument 5 of type 'char const *'", vx.VRNXtightenbds,
                    self.env, self.lp, 1, self.ints([0]), b"U", self.doubles([5.0]))
        self.raises(TypeError, "in method 'VRNXtightenbds', argument 6 of type 'double const *'", vx.VRNXtightenbds,
                    self.env, self.lp, 1, self.ints([0]), "U", 5.0)
        self.raises(TypeError, "in method 'VRNXtightenbds', argument 3 of type 'int'", vx.VRNXtightenbds,
                    self.env, self.lp, "1", self.ints([0]), "U", self.doubles([5.0]))
        with self.assertRaises(IndexError):
            vx.VRNXtightenbds(self.env, self.lp, 2, self.ints([0]), "UU", self.doubles([5.0, 6.0]))
        self.assertEqual(vx.VRNXtightenbds(self.env, self.lp, 1, self.ints([0]), "U", self.doubles([1e6])), 0)
        ub = vx.new_doubleArray(1)
        vx.VRNXgetub(self.env, self.lp, ub, 0, 0)
        self.assertEqual(vx.doubleArray___getitem__(ub, 0), 1e6)

    def test_values_from_x_and_pi(self):
        self.solve()
        x, pi = vx.new_doubleArray(self.n), vx.new_doubleArray(self.m)
        vx.VRNXgetx(self.env, self.lp, x, 0, self.n - 1)
        vx.VRNXgetpi(self.env, self.lp, pi, 0, self.m - 1)
        slack, dj = vx.new_doubleArray(self.m), vx.new_doubleArray(self.n)
        self.assertEqual(vx.VRNXslackfromx(self.env, self.lp, x, slack), 0)
        self.assertEqual(vx.VRNXdjfrompi(self.env, self.lp, pi, dj), 0)
        s0, d0 = vx.new_doubleArray(self.m), vx.new_doubleArray(self.n)
        vx.VRNXgetslack(self.env, self.lp, s0, 0, self.m - 1)
        vx.VRNXgetdj(self.env, self.lp, d0, 0, self.n - 1)
        for a, b in zip(self.read_doubles(slack, self.m), self.read_doubles(s0, self.m)):
            self.assertAlmostEqual(a, b, delta=1e-7 * max(1.0, abs(b)))
        for a, b in zip(self.read_doubles(dj, self.n), self.read_doubles(d0, self.n)):
            self.assertAlmostEqual(a, b, delta=1e-7 * max(1.0, abs(b)))
        with self.assertRaises(IndexError):
            vx.VRNXslackfromx(self.env, self.lp, x, vx.new_doubleArray(self.m - 1))
        lo, up, rows = vx.new_doubleArray(self.n), vx.new_doubleArray(self.n), vx.new_intArray(self.m)
        self.assertEqual(vx.VRNXbasicpresolve(self.env, self.lp, lo, up, rows), 0)
        self.raises(TypeError, "in method 'VRNXslackfromx', argument 3 of type 'double const *'",
                    vx.VRNXslackfromx, self.env, self.lp, rows, slack)
        self.raises(TypeError, "in method 'VRNXuncrushx', argument 4 of type 'double const *'", vx.VRNXuncrushx,
                    self.env, self.lp, x, rows)
        self.raises(TypeError, "in method 'VRNXcopyprotected', argument 4 of type 'int const *'",
                    vx.VRNXcopyprotected, self.env, self.lp, 1, x)


class ClockBarrierTextTest(Solved):
    def test_error_text(self):
        lst = ["old"]
        text = vx.VRNXgeterrorstring(None, 1001, lst)
        self.assertIsInstance(text, str)
        self.assertIn("1001", text)
        self.assertEqual(lst, [text])
        self.assertEqual(vx.VRNXgeterrorstring(self.env, 1003, lst), lst[0])
        self.raises(TypeError, "not a list", vx.VRNXgeterrorstring, None, 1001, ("x",))
        lst = ["kept"]
        self.raises(TypeError, "in method 'VRNXgeterrorstring', argument 2 of type 'int'", vx.VRNXgeterrorstring,
                    None, "1001", lst)
        self.assertEqual(lst, ["kept"])
        self.raises(TypeError, "in method 'VRNXgeterrorstring', argument 1 of type 'VRNCENVptr'",
                    vx.VRNXgeterrorstring, self.lp, 1001, lst)
        # no message: None, and the list gets what the library wrote, which is
        # nothing at all outside 1..99999 (the buffer starts zeroed)
        for code in (77777, 0, -5, 100000):
            lst = ["x"]
            with self.subTest(code=code):
                self.assertIsNone(vx.VRNXgeterrorstring(None, code, lst))
                self.assertEqual(len(lst), 1)
                self.assertIsInstance(lst[0], str)
                if not 1 <= code <= 99999:
                    self.assertEqual(lst, [""])
                else:
                    self.assertIn(str(code), lst[0])

    def test_clocks_and_barrier(self):
        t = vx.new_doublePtr()
        vx.doublePtr_assign(t, -1.0)
        self.assertEqual(vx.VRNXgettime(None, t), 1002)
        self.assertEqual(vx.doublePtr_value(t), -1.0)
        self.assertEqual(vx.VRNXgettime(self.env, t), 0)
        self.assertGreater(vx.doublePtr_value(t), 0.0)
        self.assertEqual(vx.VRNXgetdettime(self.env, t), 0)
        self.raises(TypeError, "in method 'VRNXgettime', argument 2 of type 'double *'", vx.VRNXgettime, self.env,
                    vx.new_intPtr())
        self.raises(OverflowError, "in method 'VRNXhybbaropt', argument 3 of type 'int'", vx.VRNXhybbaropt,
                    self.env, self.lp, 2 ** 31)
        self.raises(TypeError, "in method 'VRNXbaropt', argument 2 of type 'VRNLPptr'", vx.VRNXbaropt, self.env,
                    self.env)
        # The barrier without crossover, then with the automatic crossover.
        optimum = netlib_optimum(self.model)
        self.assertEqual(vx.VRNXbaropt(self.env, self.lp), 0)
        self.assertEqual(vx.VRNXgetstat(self.env, self.lp), vx.VRN_STAT_OPTIMAL)
        self.assertGreater(vx.VRNXgetbaritcnt(self.env, self.lp), 0)
        self.assertEqual(vx.VRNXhybbaropt(self.env, self.lp, 0), 0)
        self.assertEqual(vx.VRNXgetstat(self.env, self.lp), vx.VRN_STAT_OPTIMAL)
        z = vx.new_doublePtr()
        self.assertEqual(vx.VRNXgetobjval(self.env, self.lp, z), 0)
        self.assertAlmostEqual(vx.doublePtr_value(z), optimum, delta=1e-6 * max(1.0, abs(optimum)))


class AnalysisTest(Solved):
    """Quality, sensitivity, conflict, FeasOpt and tuning: the wrappers' own
    checks, then the library's answer."""

    def test_quality(self):
        self.solve()
        q, iq = vx.new_doublePtr(), vx.new_intPtr()
        self.assertEqual(vx.VRNXgetdblquality(self.env, self.lp, q, vx.VRN_MAX_PRIMAL_INFEAS), 0)
        self.assertLess(vx.doublePtr_value(q), 1e-6)
        self.assertEqual(vx.VRNXgetintquality(self.env, self.lp, iq, vx.VRN_MAX_PRIMAL_INFEAS), 0)
        self.raises(TypeError, "in method 'VRNXgetdblquality', argument 4 of type 'int'", vx.VRNXgetdblquality,
                    self.env, self.lp, q, "1")
        self.assertNotEqual(vx.VRNXgetsolnpooldblquality(self.env, self.lp, 0, q, vx.VRN_MAX_PRIMAL_INFEAS), 0)

    def test_sensitivity(self):
        self.solve()
        lo, up = vx.new_doubleArray(self.m), vx.new_doubleArray(self.m)
        self.assertEqual(vx.VRNXrhssa(self.env, self.lp, 0, self.m - 1, lo, up), 0)
        # every right-hand side lies in its own range
        rhs = vx.new_doubleArray(self.m)
        self.assertEqual(vx.VRNXgetrhs(self.env, self.lp, rhs, 0, self.m - 1), 0)
        for i in range(self.m):
            b = vx.doubleArray___getitem__(rhs, i)
            self.assertLessEqual(vx.doubleArray___getitem__(lo, i), b + 1e-9)
            self.assertGreaterEqual(vx.doubleArray___getitem__(up, i), b - 1e-9)
        with self.assertRaises(IndexError):
            vx.VRNXrhssa(self.env, self.lp, 0, self.m, lo, up)
        a = [vx.new_doubleArray(self.n) for _ in range(4)]
        self.assertEqual(vx.VRNXboundsa(self.env, self.lp, 0, self.n - 1, *a), 0)
        self.raises(TypeError, "in method 'VRNXboundsa', argument 8 of type 'double *'", vx.VRNXboundsa, self.env,
                    self.lp, 0, 0, a[0], a[1], a[2], vx.new_intPtr())
        self.assertEqual(vx.VRNXobjsa(self.env, self.lp, 0, self.n - 1, a[0], a[1]), 0)
        self.raises(TypeError, "in method 'VRNXclpwrite', argument 3 of type 'char const *'", vx.VRNXclpwrite,
                    self.env, self.lp, b"conflict.lp")
        # no conflict has been refined on the problem
        self.assertEqual(vx.VRNXclpwrite(self.env, self.lp, "conflict.lp"), 1719)
        gs = vx.new_intArray(2)
        self.assertEqual(vx.VRNXgetconflictext(self.env, self.lp, gs, 0, 1), 1719)

    def test_group_wrappers(self):
        pref = vx.double_list_to_C_array([1.0, 2.0])
        beg = vx.int_list_to_C_array([0, 1])
        ind = vx.int_list_to_C_array([0, 1, 2])
        try:
            # the library's answers: both refuse kind 300 (a byte of 44); with no
            # groups the refiner does nothing and FeasOpt, on the solved model
            # whose solution is feasible, takes its shortcut
            answers = {"VRNXrefineconflictext": (1212, 0), "VRNXfeasoptext": (1212, 0)}
            for fn in (vx.VRNXrefineconflictext, vx.VRNXfeasoptext):
                name = fn.__name__
                with self.subTest(fn=name):
                    self.assertEqual(fn(self.env, self.lp, 2, 3, pref, beg, ind, [1, 2, 300]), answers[name][0])
                    self.assertEqual(fn(self.env, self.lp, 0, 0, 0, 0, 0, []), answers[name][1])
                    self.raises(TypeError, "not a list", fn, self.env, self.lp, 0, 0, 0, 0, 0, (1,))
                    self.raises(TypeError, "in method '%s', argument 4 of type 'int'" % name, fn, self.env, self.lp,
                                2, "3", pref, beg, ind, [1, 2, 3])
                    # a type list shorter than the member count, or not of ints
                    with self.assertRaises(IndexError):
                        fn(self.env, self.lp, 2, 3, pref, beg, ind, [1, 2])
                    with self.assertRaises(TypeError):
                        fn(self.env, self.lp, 2, 3, pref, beg, ind, [1, "2", 3])
                    # addresses: of a live array of the right kind, long enough
                    for args in ((2, 3, beg, beg, ind), (2, 3, pref, pref, ind), (2, 3, pref + 8, beg, ind),
                                 (2, 3, 12345, beg, ind)):
                        with self.assertRaises(ValueError):
                            fn(self.env, self.lp, args[0], args[1], *args[2:], [1, 2, 3])
                    for args in ((3, 3, pref, beg, ind), (2, 4, pref, beg, ind)):
                        with self.assertRaises(IndexError):
                            fn(self.env, self.lp, args[0], args[1], *args[2:], [1, 2, 3, 4])
                    with self.assertRaises(TypeError):
                        fn(self.env, self.lp, 2, 3, "pref", beg, ind, [1, 2, 3])
        finally:
            vx.free_double_C_array(pref)
            vx.free_int_C_array(beg)
            vx.free_int_C_array(ind)
        # a freed array is no longer an address to pass
        with self.assertRaises(ValueError):
            vx.VRNXfeasoptext(self.env, self.lp, 2, 3, pref, 0, 0, [1, 2, 3])

    def test_tuning(self):
        st = vx.new_intPtr()
        ints = vx.new_intArray(2)
        # the tuning runs its tests on the model and reports a tuning status
        self.assertEqual(vx.VRNXtuneparam(self.env, self.lp, 0, None, None, 0, None, None, 0, None, [], st), 0)
        self.assertIn(vx.intPtr_value(st), (0, 1, 2, 3))
        self.raises(TypeError, "list must contain strings (or None)", vx.VRNXtuneparam, self.env, self.lp, 0, None,
                    None, 0, None, None, 1, ints, ["x"], st)
        self.raises(TypeError, "not a list", vx.VRNXtuneparam, self.env, self.lp, 0, None, None, 0, None, None, 0,
                    None, (), st)
        self.raises(TypeError, "in method 'VRNXtuneparam', argument 3 of type 'int'", vx.VRNXtuneparam, self.env,
                    self.lp, 1.0, None, None, 0, None, None, 0, None, [], st)
        # counts against their arrays and lists, and a status cell to write
        with self.assertRaises(IndexError):
            vx.VRNXtuneparam(self.env, self.lp, 3, ints, ints, 0, None, None, 0, None, [], st)
        with self.assertRaises(IndexError):
            vx.VRNXtuneparam(self.env, self.lp, 0, None, None, 0, None, None, 2, ints, [b"a"], st)
        with self.assertRaises(ValueError):
            vx.VRNXtuneparam(self.env, self.lp, 0, None, None, 0, None, None, 0, None, [], None)
        files = [netlib_model("afiro").encode()]
        self.assertEqual(vx.VRNXtuneparamprobset(self.env, 1, files, [], 0, None, None, 0, None, None, 0, None, [],
                                                 st), 0)
        self.assertIn(vx.intPtr_value(st), (0, 1, 2, 3))
        with self.assertRaises(IndexError):
            vx.VRNXtuneparamprobset(self.env, 2, files, [], 0, None, None, 0, None, None, 0, None, [], st)
        with self.assertRaises(IndexError):
            vx.VRNXtuneparamprobset(self.env, 2, files * 2, [None], 0, None, None, 0, None, None, 0, None, [], st)
        # an empty type list passes no types at all, a longer one is read up to the count
        self.assertEqual(vx.VRNXtuneparamprobset(self.env, 1, files, [None, None], 0, None, None, 0, None, None, 0,
                                                 None, [], st), 0)


class ReachTest(Solved):
    """Every wrapper of the advanced LP families reaches its library entry:
    1002 without an environment, and never 1811 (every engine side is built)."""

    def test_every_new_wrapper_reaches_the_library(self):
        self.solve()
        n, m = self.n, self.m
        d = lambda k=max(n, m): vx.new_doubleArray(k)  # noqa: E731
        i = lambda k=max(n, m): vx.new_intArray(k)  # noqa: E731
        lp = self.lp
        calls = {
            "VRNXgetdblquality": lambda e: vx.VRNXgetdblquality(e, lp, d(), 1),
            "VRNXgetsolnpooldblquality": lambda e: vx.VRNXgetsolnpooldblquality(e, lp, 0, d(), 1),
            "VRNXgetintquality": lambda e: vx.VRNXgetintquality(e, lp, i(), 1),
            "VRNXgetsolnpoolintquality": lambda e: vx.VRNXgetsolnpoolintquality(e, lp, 0, i(), 1),
            "VRNXrhssa": lambda e: vx.VRNXrhssa(e, lp, 0, 0, d(), d()),
            "VRNXboundsa": lambda e: vx.VRNXboundsa(e, lp, 0, 0, d(), d(), d(), d()),
            "VRNXobjsa": lambda e: vx.VRNXobjsa(e, lp, 0, 0, d(), d()),
            "VRNXrefineconflictext": lambda e: vx.VRNXrefineconflictext(e, lp, 0, 0, 0, 0, 0, []),
            "VRNXgetconflictext": lambda e: vx.VRNXgetconflictext(e, lp, i(), 0, 0),
            "VRNXclpwrite": lambda e: vx.VRNXclpwrite(e, lp, "conflict.lp"),
            "VRNXfeasoptext": lambda e: vx.VRNXfeasoptext(e, lp, 0, 0, 0, 0, 0, []),
            "VRNXtuneparam": lambda e: vx.VRNXtuneparam(e, lp, 0, None, None, 0, None, None, 0, None, [], i()),
            "VRNXtuneparamprobset": lambda e: vx.VRNXtuneparamprobset(e, 0, [], [], 0, None, None, 0, None, None, 0,
                                                                      None, [], i()),
            "VRNXsetlpcallbackfunc": lambda e: vx.VRNXsetlpcallbackfunc(e, None),
            "VRNXsetnetcallbackfunc": lambda e: vx.VRNXsetnetcallbackfunc(e, None),
            "VRNXsettuningcallbackfunc": lambda e: vx.VRNXsettuningcallbackfunc(e, None),
            "VRNXgetbhead": lambda e: vx.VRNXgetbhead(e, lp, i(), d()),
            "VRNXbinvcol": lambda e: vx.VRNXbinvcol(e, lp, 0, d()),
            "VRNXbinvrow": lambda e: vx.VRNXbinvrow(e, lp, 0, d()),
            "VRNXbinvacol": lambda e: vx.VRNXbinvacol(e, lp, 0, d()),
            "VRNXbinvarow": lambda e: vx.VRNXbinvarow(e, lp, 0, d()),
            "VRNXftran": lambda e: vx.VRNXftran(e, lp, d()),
            "VRNXbtran": lambda e: vx.VRNXbtran(e, lp, d()),
            "VRNXgetijrow": lambda e: vx.VRNXgetijrow(e, lp, 0, -1, i()),
            "VRNXgetray": lambda e: vx.VRNXgetray(e, lp, d()),
            "VRNXmdleave": lambda e: vx.VRNXmdleave(e, lp, i(), 0, d(), d()),
            "VRNXstrongbranch": lambda e: vx.VRNXstrongbranch(e, lp, i(), 1, d(), d(), 10),
            "VRNXdualfarkas": lambda e: vx.VRNXdualfarkas(e, lp, d(), d()),
            "VRNXchgobjoffset": lambda e: vx.VRNXchgobjoffset(e, lp, 0.0),
            "VRNXgetobjoffset": lambda e: vx.VRNXgetobjoffset(e, lp, d()),
            "VRNXgetbasednorms": lambda e: vx.VRNXgetbasednorms(e, lp, i(), i(), d()),
            "VRNXgetdnorms": lambda e: vx.VRNXgetdnorms(e, lp, d(), i(), i()),
            "VRNXgetpnorms": lambda e: vx.VRNXgetpnorms(e, lp, d(), d(), i()),
            "VRNXpivotin": lambda e: vx.VRNXpivotin(e, lp, i(), 0),
            "VRNXpivotout": lambda e: vx.VRNXpivotout(e, lp, i(), 0),
            "VRNXtightenbds": lambda e: vx.VRNXtightenbds(e, lp, 0, None, None, None),
            "VRNXpresolve": lambda e: vx.VRNXpresolve(e, lp, 0),
            "VRNXbasicpresolve": lambda e: vx.VRNXbasicpresolve(e, lp, d(), d(), i()),
            "VRNXslackfromx": lambda e: vx.VRNXslackfromx(e, lp, d(), d()),
            "VRNXdjfrompi": lambda e: vx.VRNXdjfrompi(e, lp, d(), d()),
            "VRNXqpdjfrompi": lambda e: vx.VRNXqpdjfrompi(e, lp, d(), d(), d()),
            "VRNXfreepresolve": lambda e: vx.VRNXfreepresolve(e, lp),
            "VRNXgetredlp": lambda e: vx.VRNXgetredlp(e, lp, vx.new_VRNLPptrPtr()),
            "VRNXcrushx": lambda e: vx.VRNXcrushx(e, lp, d(), d()),
            "VRNXuncrushx": lambda e: vx.VRNXuncrushx(e, lp, d(), d()),
            "VRNXcrushpi": lambda e: vx.VRNXcrushpi(e, lp, d(), d()),
            "VRNXuncrushpi": lambda e: vx.VRNXuncrushpi(e, lp, d(), d()),
            "VRNXcrushform": lambda e: vx.VRNXcrushform(e, lp, 0, None, None, i(), d(), i(), d()),
            "VRNXuncrushform": lambda e: vx.VRNXuncrushform(e, lp, 0, None, None, i(), d(), i(), d()),
            "VRNXgetprestat": lambda e: vx.VRNXgetprestat(e, lp, i(), i(), i(), i(), i()),
            "VRNXcopyprotected": lambda e: vx.VRNXcopyprotected(e, lp, 0, None),
            "VRNXgetprotected": lambda e: vx.VRNXgetprotected(e, lp, i(), i(), 1, i()),
            "VRNXgettime": lambda e: vx.VRNXgettime(e, d()),
            "VRNXgetdettime": lambda e: vx.VRNXgetdettime(e, d()),
            "VRNXhybbaropt": lambda e: vx.VRNXhybbaropt(e, lp, 0),
            "VRNXbaropt": lambda e: vx.VRNXbaropt(e, lp),
        }
        self.assertEqual(len(calls), 56)  # with VRNXgeterrorstring below, the 57 new rows
        for name, call in calls.items():
            with self.subTest(wrapper=name):
                self.assertEqual(call(None), 1002)
                st = call(self.env)
                self.assertIsInstance(st, int)
                self.assertNotEqual(st, 1811)
        self.assertIn("1811", vx.VRNXgeterrorstring(self.env, 1811, []))


if __name__ == "__main__":
    unittest.main()
