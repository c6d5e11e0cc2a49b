"""MIP-side data through the two-pass window and output lists, as tables of
what goes in and what comes back: column types, SOS, indicators, piecewise-
linear constraints, MIP starts, the priority order and quadratic
constraints; the counts, VRNEgethist and VRNEgetprobstats against the test's
own counts of a model; populate on p0033 with pool filters, every pool
solution feasible with its objective c.x and inside the range filter."""
import unittest

from mip_support import Model, miplib_model, miplib_optimum
from test_mipbridges import cell, dbl, ints
from vrnpy_support import Environment, vx

A, D = vx.int_list_to_C_array, vx.double_list_to_C_array


def small(E):
    """4 columns a..d (B, B, I, C), rows r: a + b + d <= 3, s: a + c >= 2."""
    env = E.env
    lp = vx.VRNXcreateprob(env, cell("int"), "small")
    E.problems.append(lp)
    assert vx.VRNXcopylpwnames(env, lp, 4, 2, 1, dbl([1, 2, 3, 4]), dbl([3, 2]), b"LG", ints([0, 2, 3, 4]),
                               ints([2, 1, 1, 1]), ints([0, 1, 0, 1, 0]), dbl([1, 1, 1, 1, 1]), dbl([0, 0, 0, 0]),
                               dbl([1, 1, 5, 5]), None, [b"a", b"b", b"c", b"d"], [b"r", b"s"]) == 0
    assert vx.VRNXchgctype(env, lp, 4, A([0, 1, 2, 3]), b"BBIC") == 0
    return env, lp


def two_pass(test, fn, env, lp, first, second, extra=()):
    """A query with space 0 (1207 and the sizes), then with the space it
    asked for; both lists returned."""
    out1 = list(first)
    test.assertEqual(fn(env, lp, out1, *extra), 1207)
    out2 = second(out1)
    test.assertEqual(fn(env, lp, out2, *extra), 0)
    return out1, out2


class RoundTripTest(unittest.TestCase):
    def test_window_and_output_lists(self):
        with Environment() as E:
            env, lp = small(E)
            self.assertEqual(vx.VRNXaddsos(env, lp, 2, 5, "12", A([0, 2]), A([0, 1, 1, 2, 3]), D([1, 2, 1, 2, 3]),
                                           [b"s1", b"s2"]), 0)
            self.assertEqual(vx.VRNXaddindconstr(env, lp, 0, 1, 2, 4.0, b"L", A([2, 3]), D([1.0, 2.0]), "ic"), 0)
            self.assertEqual(vx.VRNXaddpwl(env, lp, 3, 2, 0.5, 2.0, 3, D([0, 1, 2]), D([1, 3, 4]), "pw"), 0)
            self.assertEqual(vx.VRNXaddmipstarts(env, lp, 2, 3, A([0, 2]), A([0, 1, 2]), D([1, 0, 2]), A([1, 2]),
                                                 [b"m1", b"m2"]), 0)
            self.assertEqual(vx.VRNXaddqconstr(env, lp, 2, 1, 9.0, b"G", A([0, 2]), D([1.0, 3.0]), A([2]), A([2]),
                                               D([1.5]), "q"), 0)
            self.assertEqual(vx.VRNXcopyorder(env, lp, 2, ints([0, 2]), ints([5, 7]), ints([1, -1])), 0)
            # (query, first list, second list from the first, extra arguments, sizes seen, answer)
            cases = [
                (vx.VRNXgetsos, [0, 0, 1], lambda o: [o[1], 0, 1], (), [b"12", 5],
                 [[0, 2], [0, 1, 1, 2, 3], [1.0, 2.0, 1.0, 2.0, 3.0]]),
                (vx.VRNXgetsosname, [0, 0, 1], lambda o: [o[0], 0, 1], (), None, ["s1", "s2"]),
                (vx.VRNXgetindconstr, [0, 0], lambda o: [o[4], 0], (), [0, 1, 4.0, b"L", 2], [[2, 3], [1.0, 2.0]]),
                (vx.VRNXgetindconstrname, [0], lambda o: [o[0]], (0,), None, ["ic"]),
                (vx.VRNXgetpwl, [0, 0], lambda o: [0, o[4]], (), [3, 2, 0.5, 2.0, 3],
                 [[0.0, 1.0, 2.0], [1.0, 3.0, 4.0]]),
                (vx.VRNXgetpwlname, [], lambda o: [o[0]], (0,), None, ["pw"]),
                (vx.VRNXgetmipstartname, [0, 0, 1], lambda o: [o[0], 0, 1], (), None, ["m1", "m2"]),
                (vx.VRNXgetqconstr, [0, 0, 0], lambda o: [o[2], o[3], 0], (), [9.0, b"G", 2, 1],
                 [[0, 2], [1.0, 3.0], [2], [2], [1.5]]),
                (vx.VRNXgetqconstrname, ["not a space"], lambda o: [o[0]], (0,), None, ["q"]),
            ]
            for fn, first, second, extra, sizes, answer in cases:
                with self.subTest(query=fn.__name__):
                    out1, out2 = two_pass(self, fn, env, lp, first, second, extra)
                    if sizes is not None:
                        self.assertEqual(out1, sizes)
                    else:
                        self.assertEqual(len(out1), 1)
                        self.assertGreater(out1[0], 0)
                    self.assertEqual(out2, answer)
            # the counts and the single reads
            self.assertEqual([vx.VRNXgetnumsos(env, lp), vx.VRNXgetnumindconstrs(env, lp), vx.VRNXgetnumpwl(env, lp),
                              vx.VRNXgetnummipstarts(env, lp), vx.VRNXgetnumqconstrs(env, lp),
                              vx.VRNXgetnumint(env, lp), vx.VRNXgetnumbin(env, lp), vx.VRNXgetnumsemicont(env, lp)],
                             [2, 1, 1, 2, 1, 1, 2, 0])
            self.assertEqual([vx.VRNEgetnumgconstrs(env, lp, k) for k in (-1, 0, 1, 2, 3, 4, 5)],
                             [0, 0, 4, 4, 2, 1, 2])
            for fn, name, index in ((vx.VRNXgetsosindex, "s2", 1), (vx.VRNXgetindconstrindex, "ic", 0),
                                    (vx.VRNXgetpwlindex, "pw", 0), (vx.VRNXgetmipstartindex, "m2", 1),
                                    (vx.VRNXgetqconstrindex, "q", 0)):
                c = cell("int", -5)
                self.assertEqual((fn(env, lp, name, c), vx.intPtr_value(c)), (0, index), fn.__name__)
            nz, beg, ind, val, eff, sur = cell("int"), ints([0, 0]), ints([0] * 3), dbl([0] * 3), ints([0, 0]), cell("int")
            self.assertEqual(vx.VRNXgetmipstarts(env, lp, nz, beg, ind, val, eff, 3, sur, 0, 1), 0)
            self.assertEqual((vx.intArraytoList(beg, 2), vx.intArraytoList(ind, 3), vx.doubleArraytoList(val, 3),
                              vx.intArraytoList(eff, 2)), ([0, 2], [0, 1, 2], [1.0, 0.0, 2.0], [1, 2]))
            with self.assertRaises(IndexError):  # the arrays hold fewer than the space
                vx.VRNXgetmipstarts(env, lp, nz, beg, ind, val, eff, 4, sur, 0, 1)
            c, i2, p2, d2, s2 = cell("int"), ints([0, 0]), ints([0, 0]), ints([0, 0]), cell("int")
            self.assertEqual(vx.VRNXgetorder(env, lp, c, i2, p2, d2, 2, s2), 0)
            self.assertEqual((vx.intPtr_value(c), vx.intArraytoList(i2, 2), vx.intArraytoList(p2, 2),
                              vx.intArraytoList(d2, 2)), (2, [0, 2], [5, 7], [1, -1]))
            # deletions, then the lists of nothing
            self.assertEqual(vx.VRNXdelsos(env, lp, 0, 0), 0)
            out = [0, 0, 0]
            self.assertEqual(vx.VRNXgetsos(env, lp, out), 1207)
            self.assertEqual(out, [b"2", 3])
            self.assertEqual(vx.VRNXdelmipstarts(env, lp, 0, 1), 0)
            self.assertEqual(vx.VRNXgetnummipstarts(env, lp), 0)

    def test_window_list_edges(self):
        with Environment() as E:
            env, lp = small(E)
            # (query, list, status, list after): empty and rejected windows
            # give nothing never written, and nothing is allocated for them
            cases = [
                (vx.VRNXgetctype, [0, 3], 0, [b"BBIC"]),
                (vx.VRNXgetctype, [3, 2], 0, [b""]),
                (vx.VRNXgetctype, [0, 9], 1200, [b""]),
                (vx.VRNXgetctype, [-1, 2 ** 31 - 1], 1200, [b""]),
                (vx.VRNXgetsos, [2 ** 31 - 1, 0, 0], 1200, [[], [], []]),
                (vx.VRNXgetindconstr, [5, 3], 1200, [[], []]),
                (vx.VRNXgetpwl, [0, 2 ** 31 - 1], 1200, [[], []]),
                (vx.VRNXgetqconstr, [4, 4, 7], 1200, [[], [], [], [], []]),
                (vx.VRNXgetqconstrdslack, [3, 0], None, [[], []]),
                (vx.VRNXgetmipstartname, [2 ** 40, 0, 1], None, [0]),
            ]
            for fn, lst, status, after in cases:
                with self.subTest(query=fn.__name__, window=list(lst)):
                    st = fn(env, lp, lst)
                    if status is not None:
                        self.assertEqual(st, status)
                    else:
                        self.assertNotEqual(st, 0)
                    self.assertEqual(lst, after)
            bad = [(vx.VRNXgetctype, [5, 2], ValueError, None),
                   (vx.VRNXgetsos, [0, 0], TypeError, "input list must be [sosspace, begin, end]"),
                   (vx.VRNXgetindconstr, [0, 1.5], TypeError, "input list must contain only integers"),
                   (vx.VRNXgetpwl, [0], TypeError, "input list must be [pwlindex, breakspace]"),
                   (vx.VRNXgetqconstr, [0, 0], TypeError, "input list must be [linspace, quadspace, which]"),
                   (vx.VRNXgetqconstrdslack, (0, 0), TypeError, "not a list"),
                   (vx.VRNXgetmipstartname, [-1, 0, 0], TypeError, "input list must contain only integers")]
            for fn, lst, exc, text in bad:
                with self.subTest(query=fn.__name__, window=lst), self.assertRaises(exc) as cm:
                    fn(env, lp, lst)
                if text:
                    self.assertEqual(str(cm.exception), text)
            keep = [0, 0]
            with self.assertRaises(TypeError):
                vx.VRNXgetsos(env, lp, keep)
            self.assertEqual(keep, [0, 0])  # a refused list is left as it was
            out = [64]
            with self.assertRaises(TypeError) as cm:
                vx.VRNXgetpwlname(env, lp, out, "0")
            self.assertEqual(str(cm.exception), "in method 'VRNXgetpwlname', argument 6 of type 'int'")
            self.assertEqual(out, [])

    def test_conflict_refiner_type_list(self):
        """The group types of VRNXrefinemipstartconflictext: a list of at least
        concnt ints, checked before the call."""
        with Environment() as E:
            env, lp = small(E)
            self.assertEqual(vx.VRNXaddmipstarts(env, lp, 1, 2, A([0]), A([0, 1]), D([1, 1]), A([1]), [b"m"]), 0)
            pref, beg, ind = D([1.0, 1.0]), A([0, 1]), A([0, 1])
            for types, exc in (([1], IndexError), ([1, "x"], TypeError), ((1, 1), TypeError), ([1, 1.5], TypeError)):
                with self.subTest(types=types), self.assertRaises(exc):
                    vx.VRNXrefinemipstartconflictext(env, lp, 0, 2, 2, pref, beg, ind, types)
            with self.assertRaises(TypeError):
                vx.VRNXrefinemipstartconflictext(env, lp, 0, 0, 0, pref, beg, ind, "not a list")
            self.assertIsInstance(vx.VRNXrefinemipstartconflictext(env, lp, 0, 2, 2, pref, beg, ind, [1, 1]), int)


class NullNameTest(unittest.TestCase):
    def test_the_error_string_shows_the_null_names_position(self):
        with Environment() as E:
            env, lp = small(E)
            self.assertEqual(vx.VRNXaddsos(env, lp, 2, 5, "12", A([0, 2]), A([0, 1, 1, 2, 3]), D([1, 2, 1, 2, 3]),
                                           [b"s1", None]), 1224)
            self.assertEqual(vx.VRNXgetnumsos(env, lp), 0)
            lst = []
            text = vx.VRNXgeterrorstring(env, 1224, lst)
            self.assertEqual(text, "VIRNO Error  1224: Null pointer 1 in name array.\n")
            self.assertNotIn("%", text)


class StatisticsTest(unittest.TestCase):
    def test_counts_histograms_and_statistics_of_p0033(self):
        with Environment() as E:
            lp = E.read(miplib_model("p0033"))
            env = E.env
            M = Model(env, lp)
            fixed = [abs(M.ub[j] - M.lb[j]) < 1e-10 for j in range(M.n)]
            col_nz = [0] * M.n
            for row in M.rows:
                for j, _ in row:
                    col_nz[j] += 1
            hist_c = [0] * (M.m + 1)
            for j in range(M.n):
                if not fixed[j]:
                    hist_c[col_nz[j]] += 1
            hist_r = [0] * (M.n + 1)
            for row in M.rows:
                hist_r[sum(1 for j, _ in row if not fixed[j])] += 1
            for key, want in ((b"c", hist_c), (b"r", hist_r)):
                h = vx.new_intArray(len(want))
                self.assertEqual(vx.VRNEgethist(env, lp, key, h), 0)
                self.assertEqual(vx.intArraytoList(h, len(want)), want)
                with self.assertRaises(TypeError):
                    vx.VRNEgethist(env, lp, key, vx.new_intArray(len(want) - 1))
            nbin = sum(1 for t in M.ctype if t == "B")
            self.assertEqual((vx.VRNXgetnumbin(env, lp), vx.VRNXgetnumint(env, lp)),
                             (nbin, sum(1 for t in M.ctype if t == "I")))
            icells = [cell("int") for _ in range(33)]
            dcells = [cell("double") for _ in range(30)]
            jcells = [cell("int") for _ in range(19)]
            self.assertEqual(vx.VRNEgetprobstats(env, lp, *(icells + dcells + jcells)), 0)
            iv = [vx.intPtr_value(c) for c in icells]
            dv = [vx.doublePtr_value(c) for c in dcells]
            coefs = [abs(v) for row in M.rows for _, v in row]
            self.assertEqual(iv[:9], [M.m, M.n, sum(1 for c in M.obj if c), sum(1 for r in M.rhs if r), len(coefs),
                                      M.sense.count("E"), M.sense.count("G"), M.sense.count("L"),
                                      M.sense.count("R")])
            self.assertEqual(iv[14:18], [nbin, M.ctype.count("I"), M.ctype.count("S"), M.ctype.count("N")])
            self.assertEqual(dv[:2], [max(coefs), min(c for c in coefs if c)])
            self.assertEqual(dv[6:8], [min(abs(c) for c in M.obj if c), max(abs(c) for c in M.obj)])


class PopulateTest(unittest.TestCase):
    def test_populate_with_filters(self):
        with Environment() as E:
            E.setint(vx.VRN_PARAM_POPULATELIM, 12)
            lp = E.read(miplib_model("p0033"))
            env = E.env
            M = Model(env, lp)
            # a range filter: the first three columns sum to at most 1
            self.assertEqual(vx.VRNXaddsolnpoolrngfilter(env, lp, 0, 1, 3, ints([0, 1, 2]), dbl([1, 1, 1]), "rng"), 0)
            # a diversity filter on two binaries, far from nothing
            binaries = [j for j in range(M.n) if M.ctype[j] == "B"][:2]
            self.assertEqual(vx.VRNXaddsolnpooldivfilter(env, lp, 0.0, 2.0, 2, ints(binaries), None, dbl([0, 0]),
                                                         None), 0)
            self.assertEqual(vx.VRNXgetsolnpoolnumfilters(env, lp), 2)
            t = cell("int")
            self.assertEqual((vx.VRNXgetsolnpoolfiltertype(env, lp, t, 0), vx.intPtr_value(t)),
                             (0, vx.VRN_SOLNPOOL_FILTER_RANGE))
            self.assertEqual((vx.VRNXgetsolnpoolfiltertype(env, lp, t, 1), vx.intPtr_value(t)),
                             (0, vx.VRN_SOLNPOOL_FILTER_DIVERSITY))
            lo, hi, cnt, ind, val, sur = cell("double"), cell("double"), cell("int"), ints([0] * 3), dbl([0] * 3), cell("int")
            self.assertEqual(vx.VRNXgetsolnpoolrngfilter(env, lp, lo, hi, cnt, ind, val, 3, sur, 0), 0)
            self.assertEqual((vx.doublePtr_value(lo), vx.doublePtr_value(hi), vx.intPtr_value(cnt),
                              vx.intArraytoList(ind, 3), vx.doubleArraytoList(val, 3)),
                             (0.0, 1.0, 3, [0, 1, 2], [1.0, 1.0, 1.0]))
            self.assertEqual(vx.VRNXgetsolnpoolrngfilter(env, lp, lo, hi, cnt, ind, val, 0, sur, 0), 1207)
            self.assertEqual(vx.intPtr_value(sur), -3)
            out = [0]
            self.assertEqual(vx.VRNXgetsolnpoolfiltername(env, lp, out, 0), 1207)
            out = [out[0]]
            self.assertEqual(vx.VRNXgetsolnpoolfiltername(env, lp, out, 0), 0)
            self.assertEqual(out, ["rng"])
            idx = cell("int")
            self.assertEqual((vx.VRNXgetsolnpoolfilterindex(env, lp, "rng", idx), vx.intPtr_value(idx)), (0, 0))
            self.assertEqual(E.run(vx.VRNXpopulate, lp), 0)
            k = vx.VRNXgetsolnpoolnumsolns(env, lp)
            self.assertGreater(k, 1)
            best = None
            for s in range(k):
                x = vx.new_doubleArray(M.n)
                self.assertEqual(vx.VRNXgetsolnpoolx(env, lp, s, x, 0, M.n - 1), 0)
                xs = vx.doubleArraytoList(x, M.n)
                ov = cell("double")
                self.assertEqual(vx.VRNXgetsolnpoolobjval(env, lp, s, ov), 0)
                with self.subTest(solution=s):
                    self.assertLessEqual(M.violation(xs)[0], 1e-6)
                    self.assertAlmostEqual(M.value(xs), vx.doublePtr_value(ov), delta=1e-6 * (1 + M.value(xs)))
                    self.assertLessEqual(sum(xs[:3]), 1 + 1e-6)
                    self.assertGreaterEqual(M.value(xs), miplib_optimum("p0033") - 1e-6)
                best = M.value(xs) if best is None else min(best, M.value(xs))
                name = [0]
                self.assertEqual(vx.VRNXgetsolnpoolsolnname(env, lp, name, s), 1207)
                name = [name[0]]
                self.assertEqual(vx.VRNXgetsolnpoolsolnname(env, lp, name, s), 0)
                self.assertEqual((vx.VRNXgetsolnpoolsolnindex(env, lp, name[0], idx), vx.intPtr_value(idx)), (0, s))
            mean = cell("double")
            self.assertEqual(vx.VRNXgetsolnpoolmeanobjval(env, lp, mean), 0)
            self.assertEqual(vx.VRNXdelsolnpoolsolns(env, lp, 0, 0), 0)
            self.assertEqual(vx.VRNXgetsolnpoolnumsolns(env, lp), k - 1)
            self.assertEqual(vx.VRNXdelsolnpoolfilters(env, lp, 0, 1), 0)
            self.assertEqual(vx.VRNXgetsolnpoolnumfilters(env, lp), 0)


if __name__ == "__main__":
    unittest.main()
