"""MIP callbacks through the bridges during VRNXmipopt, judged by what the
test derives itself: incumbents feasible on the model with objective c.x,
rejected incumbents leading to the optimum of the model without them, a lazy
row leading to the optimum of the model with that row, a heuristic solution
taken at the root, branches re-created with user objects (their references
given back through setpydel), a node callback stopping the search, and
failing callbacks leaving nothing behind."""
import gc
import sys
import unittest

from mip_support import Model, miplib_model, miplib_optimum, miplib_solution
from test_wrappers import doubles, ints
from vrnpy_support import HEAP_SLACK, Callback, Environment, heap_bytes, vx

SETTERS = {
    "incumbent": vx.VRNXsetincumbentcallbackfunc, "heuristic": vx.VRNXsetheuristiccallbackfunc,
    "lazycon": vx.VRNXsetlazyconstraintcallbackfunc, "usercut": vx.VRNXsetusercutcallbackfunc,
    "branch": vx.VRNXsetbranchcallbackfunc, "node": vx.VRNXsetnodecallbackfunc, "solve": vx.VRNXsetsolvecallbackfunc,
    "MIP": vx.VRNXsetmipcallbackfunc,
}
TOL = 1e-6


def install(E, kind, fn):
    """The package's way: a callback object under the handle's attribute of
    the kind, the handle installed with the kind's setter."""
    cb = Callback(E, fn)
    setattr(E.handle, "_%s_callback" % kind, cb)
    st = SETTERS[kind](E.env, E.handle)
    if st != 0:
        raise RuntimeError("setter of %s: status %d" % (kind, st))
    return cb


def solve(name, setup=None, threads=1, original=True):
    """Solves a MIPLIB model (callbacks in the original space); returns
    (mipopt status, solution status, objective, x, model, incumbent node,
    nodes, ticks)."""
    with Environment() as E:
        E.setint(vx.VRN_PARAM_THREADS, threads)
        E.setint(vx.VRN_PARAM_PARALLELMODE, 1)
        if original:
            E.setint(vx.VRN_PARAM_MIPCBREDLP, 0)
        lp = E.read(miplib_model(name))
        model = Model(E.env, lp)
        if setup:
            setup(E, lp, model)
        rc = E.run(vx.VRNXmipopt, lp)
        obj, ticks = vx.new_doublePtr(), vx.new_doublePtr()
        vx.VRNXgetobjval(E.env, lp, obj)
        x = vx.new_doubleArray(model.n)
        vx.VRNXgetx(E.env, lp, x, 0, model.n - 1)
        vx.VRNXgetdettime(E.env, ticks)
        out = (rc, vx.VRNXgetstat(E.env, lp), vx.doublePtr_value(obj), vx.doubleArraytoList(x, model.n), model,
               vx.VRNXgetnodeint(E.env, lp), vx.VRNXgetnodecnt(E.env, lp), vx.doublePtr_value(ticks))
        for name_ in list(vars(E.handle)):
            if name_.endswith("_callback"):
                SETTERS[name_[1:-len("_callback")]](E.env, None)
        vx.VRNXsetinfocallbackfunc(E.env, None)
        return out


def c_array(values, double):
    return vx.double_list_to_C_array(values) if double else vx.int_list_to_C_array(values)


def solution_vector(name, model):
    sol = miplib_solution(name)
    return [sol.get(c, 0.0) for c in model.colnames]


class IncumbentTest(unittest.TestCase):
    def test_incumbents_are_feasible_with_objective_cx(self):
        seen = []

        def setup(E, lp, model):
            def body(cb):
                x = cb._x
                seen.append((model.violation(x)[0], model.value(x), cb._objective_value, cb._is_feasible,
                             cb._useraction, len(x)))
            install(E, "incumbent", body)

        for name in ("p0033", "stein27", "vpm1"):
            seen.clear()
            with self.subTest(model=name):
                rc, stat, obj, x, model, *_ = solve(name, setup)
                self.assertEqual((rc, stat), (0, 101))
                self.assertTrue(seen)
                for viol, cx, objval, feas, action, n in seen:
                    self.assertEqual((feas, action, n), (1, 0, model.n))
                    self.assertLessEqual(viol, TOL)
                    self.assertAlmostEqual(cx, objval, delta=TOL * (1 + abs(cx)))
                self.assertAlmostEqual(obj, miplib_optimum(name), delta=TOL * (1 + abs(obj)))

    def test_presolved_view_gives_the_user_columns(self):
        """With the callbacks in the presolved problem's space (the default),
        the engine's vector has that problem's columns (fewer than the model's
        on p0033): `_x` shows it in the model's columns, a point feasible on
        the model whose value is the incumbent's."""
        seen, presolved = [], []

        def setup(E, lp, model):
            def body(cb):
                x = cb._x
                seen.append((len(x), model.violation(x)[0], model.value(x), cb._objective_value))
                cell = vx.new_VRNLPptrPtr()
                if vx.VRNXgetredlp(E.env, lp, cell) == 0 and vx.VRNLPptrPtr_value(cell) is not None:
                    presolved.append(vx.VRNXgetnumcols(E.env, vx.VRNLPptrPtr_value(cell)))
            install(E, "incumbent", body)

        rc, stat, obj, x, model, *_ = solve("p0033", setup, original=False)
        self.assertEqual((rc, stat), (0, 101))
        self.assertTrue(seen)
        self.assertEqual(len(presolved), len(seen))
        self.assertLess(max(presolved), model.n)
        for n, worst, value, objective in seen:
            self.assertEqual(n, model.n)
            self.assertLessEqual(worst, TOL)
            self.assertAlmostEqual(value, objective, delta=TOL * (1 + abs(objective)))

    def test_rejecting_incumbents_with_a_column_at_one(self):
        """Every incumbent with x_j = 1 refused: the search ends at the optimum
        of the model with x_j fixed at 0 (solved here by the test)."""
        name = "p0033"
        base = solve(name)
        model = base[4]
        refused = []

        def reject(E, lp, model):
            def body(cb):
                if cb._x[j] > 0.5:
                    cb._is_feasible = 0
                    refused.append(cb._objective_value)
            install(E, "incumbent", body)

        def fixed(E, lp, model):
            ind, lu, bd = vx.int_list_to_C_array([j]), "U", vx.double_list_to_C_array([0.0])
            self.assertEqual(vx.VRNXchgbds(E.env, lp, 1, ind, lu, bd), 0)
            vx.free_int_C_array(ind)
            vx.free_double_C_array(bd)

        # a column at one in the optimum whose fixing at 0 costs something
        for j in sorted(range(model.n), key=lambda k: -model.obj[k]):
            if base[3][j] > 0.5:
                want = solve(name, fixed)
                if want[1] == 101 and want[2] > base[2] + TOL:
                    break
        else:
            self.fail("no column of the optimum whose fixing costs something")

        rc, stat, obj, x, *_ = solve(name, reject)
        self.assertTrue(refused)
        self.assertEqual((rc, stat), (0, 101))
        self.assertLess(x[j], 0.5)
        self.assertLessEqual(model.violation(x)[0], TOL)
        self.assertAlmostEqual(obj, want[2], delta=TOL * (1 + abs(obj)))


class LazyTest(unittest.TestCase):
    def test_lazy_row_gives_the_optimum_with_that_row(self):
        """A row over the optimum's ones that the optimum violates (at most four
        fewer of them), added by the lazy callback whenever a candidate
        violates it."""
        name = "p0033"
        base = solve(name)
        ones = [j for j, v in enumerate(base[3]) if v > 0.5]
        rhs = len(ones) - 4.0
        added = []

        def lazy(E, lp, model):
            def body(cb):
                x = vx.new_doubleArray(model.n)
                self.assertEqual(vx.VRNXgetcallbacknodex(cb._cbstruct, x, 0, model.n - 1), 0)
                xs = vx.doubleArraytoList(x, model.n)
                if sum(xs[j] for j in ones) > rhs + 1e-6:
                    ind, val = vx.new_intArray(len(ones)), vx.new_doubleArray(len(ones))
                    for k, j in enumerate(ones):
                        vx.intArray___setitem__(ind, k, j)
                        vx.doubleArray___setitem__(val, k, 1.0)
                    st = vx.VRNXcutcallbackadd(cb._cbstruct, len(ones), rhs, b"L", ind, val, vx.VRN_USECUT_FORCE)
                    added.append(st)
            install(E, "lazycon", body)
            E.setint(vx.VRN_PARAM_PREIND, 0)

        def with_row(E, lp, model):
            rmatbeg, rmatind = vx.int_list_to_C_array([0]), vx.int_list_to_C_array(ones)
            rmatval, rhsa = vx.double_list_to_C_array([1.0] * len(ones)), vx.double_list_to_C_array([rhs])
            self.assertEqual(vx.VRNXaddrows(E.env, lp, 0, 1, len(ones), rhsa, b"L", [rmatbeg, rmatind, rmatval],
                                            [], []), 0)
            for a in (rmatbeg, rmatind):
                vx.free_int_C_array(a)
            for a in (rmatval, rhsa):
                vx.free_double_C_array(a)

        rc, stat, obj, x, model, *_ = solve(name, lazy)
        want = solve(name, with_row)
        self.assertTrue(added)
        self.assertEqual(set(added), {0})
        self.assertEqual((rc, stat), (0, 101))
        self.assertLessEqual(sum(x[j] for j in ones), rhs + 1e-6)
        self.assertLessEqual(model.violation(x)[0], TOL)
        self.assertAlmostEqual(obj, want[2], delta=TOL * (1 + abs(obj)))


class HeuristicTest(unittest.TestCase):
    def test_heuristic_solution_at_the_root_is_the_incumbent_of_node_0(self):
        """bell5's default search finds its best incumbent deep in the tree;
        the reference solution given at the first heuristic call is the
        incumbent, found at node 0."""
        name = "bell5"
        calls = []

        def heur(E, lp, model):
            sol = solution_vector(name, model)
            self.assertLessEqual(model.violation(sol)[0], TOL)

            def body(cb):
                calls.append(len(cb._x))
                if len(calls) == 1:
                    cb._x = sol
                    cb._objective_value = model.value(sol)
                    cb._check_feasibility = 1
                    cb._useraction = vx.VRN_CALLBACK_SET
            install(E, "heuristic", body)

        base = solve(name)
        self.assertGreater(base[5], 0)
        rc, stat, obj, x, model, nodeint, *_ = solve(name, heur)
        self.assertTrue(calls)
        self.assertEqual(nodeint, 0)
        self.assertIn(stat, (101, 102))
        self.assertLessEqual(model.violation(x)[0], TOL)
        self.assertLessEqual(obj, miplib_optimum(name) * (1 + 1e-4))


KNAPSACK = {"value": [5, 4, 3, 7], "weight": [2, 3, 1, 4], "capacity": 6}


def knapsack_optimum():
    """The best value of the knapsack, by enumeration."""
    import itertools
    k = KNAPSACK
    return max(sum(v * b for v, b in zip(k["value"], x)) for x in itertools.product((0, 1), repeat=4)
               if sum(w * b for w, b in zip(k["weight"], x)) <= k["capacity"])


def knapsack(E):
    """max value.x s.t. weight.x <= capacity over 4 binaries."""
    k = KNAPSACK
    lp = vx.VRNXcreateprob(E.env, vx.new_intPtr(), "knapsack")
    E.problems.append(lp)
    assert vx.VRNXcopylpwnames(E.env, lp, 4, 1, -1, doubles(k["value"]), doubles([k["capacity"]]), b"L",
                               ints([0, 1, 2, 3]), ints([1, 1, 1, 1]), ints([0] * 4), doubles(k["weight"]),
                               doubles([0] * 4), doubles([1] * 4), None, [b"x0", b"x1", b"x2", b"x3"],
                               [b"capacity"]) == 0
    assert vx.VRNXchgctype(E.env, lp, 4, c_array([0, 1, 2, 3], False), b"BBBB") == 0
    return lp


class UserColumnsTest(unittest.TestCase):
    """`_x` of the incumbent and heuristic callbacks holds the user's 4
    columns whether the callbacks see the presolved problem (the default) or
    the original one, with presolve on and off; 4 values handed back are taken
    (crushed into the presolved problem when the callbacks see that)."""

    SETTINGS = [(redlp, preind) for redlp in (1, 0) for preind in (1, 0)]

    def run_knapsack(self, redlp, preind, kind=None, body=None, plain=False):
        with Environment() as E:
            E.setint(vx.VRN_PARAM_MIPCBREDLP, redlp)
            E.setint(vx.VRN_PARAM_PREIND, preind)
            if plain:
                E.setint(vx.VRN_PARAM_CUTPASS, -1)
                vx.VRNXsetlongparam(E.env, vx.VRN_PARAM_HEURFREQ, -1)
            lp = knapsack(E)
            if kind:
                install(E, kind, body)
            rc = E.run(vx.VRNXmipopt, lp)
            obj = vx.new_doublePtr()
            vx.VRNXgetobjval(E.env, lp, obj)
            out = rc, vx.VRNXgetstat(E.env, lp), vx.doublePtr_value(obj), vx.VRNXgetnodeint(E.env, lp)
            if kind:
                SETTERS[kind](E.env, None)
            return out

    def test_incumbent_x_holds_the_user_columns(self):
        k, best = KNAPSACK, knapsack_optimum()
        for redlp, preind in self.SETTINGS:
            with self.subTest(mipcbredlp=redlp, preind=preind):
                seen = []

                def body(cb):
                    x = cb._x
                    seen.append((len(x), list(x), cb._objective_value))
                    cb._x = list(x)   # the same 4 values handed back

                rc, stat, obj, _ = self.run_knapsack(redlp, preind, "incumbent", body)
                self.assertEqual(rc, 0)
                self.assertEqual(stat, 101)
                self.assertAlmostEqual(obj, best, delta=TOL)
                self.assertTrue(seen)
                for n, x, z in seen:
                    self.assertEqual(n, 4)
                    self.assertTrue(all(abs(v - round(v)) <= TOL and -TOL <= v <= 1 + TOL for v in x), x)
                    self.assertLessEqual(sum(w * v for w, v in zip(k["weight"], x)), k["capacity"] + TOL)
                    self.assertAlmostEqual(sum(c * v for c, v in zip(k["value"], x)), z, delta=TOL, msg=(redlp, preind))

    def test_heuristic_takes_4_values(self):
        """The optimum handed at the first heuristic call is the incumbent of
        node 0; the search without it finds its incumbent later."""
        k, best = KNAPSACK, knapsack_optimum()
        point = [1.0, 0.0, 0.0, 1.0]
        self.assertEqual(sum(c * v for c, v in zip(k["value"], point)), best)
        for redlp, preind in self.SETTINGS:
            with self.subTest(mipcbredlp=redlp, preind=preind):
                base = self.run_knapsack(redlp, preind, plain=True)
                self.assertGreater(base[3], 0)
                seen = []

                def body(cb):
                    x = cb._x
                    seen.append((len(x), list(x), cb._objective_value))
                    if len(seen) == 1:
                        cb._x = list(point)
                        cb._check_feasibility = 1
                        cb._useraction = vx.VRN_CALLBACK_SET

                rc, stat, obj, nodeint = self.run_knapsack(redlp, preind, "heuristic", body, plain=True)
                self.assertEqual(rc, 0)
                self.assertEqual(stat, 101)
                self.assertAlmostEqual(obj, best, delta=TOL)
                self.assertEqual(nodeint, 0)
                self.assertTrue(seen)
                for n, x, z in seen:
                    # a point of the node LP: in the bounds and in the row,
                    # with its objective in the user's sense (a maximisation)
                    self.assertEqual(n, 4)
                    self.assertTrue(all(-TOL <= v <= 1 + TOL for v in x), x)
                    self.assertLessEqual(sum(w * v for w, v in zip(k["weight"], x)), k["capacity"] + TOL)
                    self.assertAlmostEqual(sum(c * v for c, v in zip(k["value"], x)), z, delta=TOL, msg=(redlp, preind))


class BranchTest(unittest.TestCase):
    def test_branches_with_user_objects_and_their_references(self):
        """Every branch re-created as the engine proposed it, with a fresh
        user object; the node information 210 gives the objects back, and with
        setpydel their reference counts end where they began."""
        name = "p0033"
        made, found = [], []

        class Token:
            pass

        def branch(E, lp, model):
            self.assertEqual(vx.setpydel(E.env), 0)

            def body(cb):
                out = []
                vx.VRNXgetcallbacknodeinfo(cb._cbstruct, [0, vx.VRN_CALLBACK_INFO_NODE_USERHANDLE, out])
                if out and isinstance(out[0], Token):
                    found.append(out[0])
                for k in range(cb._node_count):
                    t = Token()
                    made.append((t, sys.getrefcount(t)))
                    seq = vx.new_vrnlongPtr()
                    self.assertEqual(vx.VRNXbranchcallbackbranchasVIRNO(cb._cbstruct, k, t, seq), 0)
                cb._useraction = vx.VRN_CALLBACK_SET
            install(E, "branch", body)

        rc, stat, obj, x, model, *_ = solve(name, branch)
        self.assertEqual((rc, stat), (0, 101))
        self.assertAlmostEqual(obj, miplib_optimum(name), delta=TOL * (1 + abs(obj)))
        self.assertLessEqual(model.violation(x)[0], TOL)
        self.assertTrue(made)
        self.assertTrue(found)
        tokens = {id(t) for t, _ in made}
        self.assertTrue(all(id(t) in tokens for t in found))
        found.clear()
        for t, count in made:
            self.assertEqual(sys.getrefcount(t), count)

    def test_user_handles_in_a_search(self):
        """User handles of the node being processed (branch callback) and of
        listed nodes (node callback): a previous handle comes back in the list
        with the engine's reference; with setpydel every reference the engine
        took is given back by the end of the search."""
        name = "p0033"
        seen = {"prev": [], "node": [], "cons": []}

        class Token:
            pass

        tokens = [Token() for _ in range(4)]
        counts = [sys.getrefcount(t) for t in tokens]

        def setup(E, lp, model):
            self.assertEqual(vx.setpydel(E.env), 0)

            def on_branch(cb):
                rec = cb._cbstruct
                out = []
                self.assertEqual(vx.VRNXcallbacksetuserhandle(rec, [tokens[len(seen["prev"]) % 2], out]), 0)
                seen["prev"].append(out[0])
                count, nz, sur = vx.new_intPtr(), vx.new_intPtr(), vx.new_intPtr()
                seen["cons"].append(vx.VRNXgetcallbackbranchconstraints(rec, 0, count, nz, None, None, None, None,
                                                                          None, 0, sur))

            def on_node(cb):
                out = []
                st = vx.VRNXcallbacksetnodeuserhandle(cb._cbstruct, [0, tokens[2 + len(seen["node"]) % 2], out])
                seen["node"].append((st, out[0]))
            install(E, "branch", on_branch)
            install(E, "node", on_node)

        rc, stat, obj, *_ = solve(name, setup)
        self.assertEqual((rc, stat), (0, 101))
        self.assertAlmostEqual(obj, miplib_optimum(name), delta=TOL * (1 + abs(obj)))
        self.assertTrue(seen["prev"])
        self.assertTrue(seen["node"])
        self.assertTrue(all(p is None or p in tokens for p in seen["prev"]))
        self.assertTrue(all(st == 0 and (p is None or p in tokens) for st, p in seen["node"]))
        self.assertTrue(all(st in (0, 1207) for st in seen["cons"]))
        seen.clear()
        gc.collect()
        self.assertEqual([sys.getrefcount(t) for t in tokens], counts)

    def test_refused_branch_gives_the_reference_back(self):
        """A branch the engine refuses (an index it did not propose) keeps no
        reference on the user object."""
        name = "p0033"
        counts = []

        class Token:
            pass

        def branch(E, lp, model):
            def body(cb):
                t = Token()
                before = sys.getrefcount(t)
                seq = vx.new_vrnlongPtr()
                st = vx.VRNXbranchcallbackbranchasVIRNO(cb._cbstruct, cb._node_count + 5, t, seq)
                counts.append((st, sys.getrefcount(t) - before))
                with self.assertRaises(TypeError):  # a later argument refused
                    vx.VRNXbranchcallbackbranchasVIRNO(cb._cbstruct, 0, t, 1.5)
                counts.append((0, sys.getrefcount(t) - before))
            install(E, "branch", body)

        solve(name, branch)
        self.assertTrue(counts)
        for st, grown in counts:
            self.assertEqual(grown, 0)
        self.assertTrue(any(st != 0 for st, _ in counts))


class InfoAndSolveTest(unittest.TestCase):
    def test_info_callback_sees_progress(self):
        """The informational callback (the handle is the callable): node counts
        never decrease, the incumbent's objective never worsens and is never
        below the optimum."""
        seen = []

        def setup(E, lp, model):
            def body(cb):
                rec = cb._cbstruct
                seen.append((vx.fast_getcallbackinfo(rec, vx.VRN_CALLBACK_INFO_NODE_COUNT_LONG, RuntimeError),
                             vx.fast_getcallbackinfo(rec, vx.VRN_CALLBACK_INFO_BEST_INTEGER, RuntimeError),
                             vx.fast_getcallbackinfo(rec, vx.VRN_CALLBACK_INFO_MIP_FEAS, RuntimeError)))
            E.info = Callback(E, body)
            self.assertEqual(vx.VRNXsetinfocallbackfunc(E.env, E.info), 0)

        rc, stat, obj, *_ = solve("misc03", setup)
        self.assertEqual((rc, stat), (0, 101))
        self.assertTrue(seen)
        optimum = miplib_optimum("misc03")
        for (n0, b0, f0), (n1, b1, f1) in zip(seen, seen[1:]):
            self.assertLessEqual(n0, n1)
            if f0 and f1:
                self.assertLessEqual(b1, b0 + TOL)
        for n, b, f in seen:
            if f:
                self.assertGreaterEqual(b, optimum - TOL * (1 + optimum))

    def test_solve_callback_solving_the_node_itself(self):
        """A solve callback that solves each node LP with the dual simplex and
        says so keeps the search at the optimum."""
        calls = []

        def setup(E, lp, model):
            def body(cb):
                st = vx.cb_dualopt(cb._cbstruct)
                calls.append(st)
                if st == 0:
                    cb._useraction = vx.VRN_CALLBACK_SET
            install(E, "solve", body)

        rc, stat, obj, x, model, *_ = solve("p0033", setup)
        self.assertTrue(calls)
        self.assertEqual(set(calls), {0})
        self.assertEqual((rc, stat), (0, 101))
        self.assertAlmostEqual(obj, miplib_optimum("p0033"), delta=TOL * (1 + obj))
        self.assertLessEqual(model.violation(x)[0], TOL)


class NodeTest(unittest.TestCase):
    def test_node_minus_one_stops_the_search(self):
        calls = []

        def node(E, lp, model):
            def body(cb):
                calls.append(1)
                cb._node_number = -1
            install(E, "node", body)

        rc, stat, *_ = solve("stein27", node)
        self.assertEqual(len(calls), 1)
        self.assertEqual(rc, 1006)


class FailingCallbackTest(unittest.TestCase):
    def test_raising_callback_many_runs(self):
        """1000 searches whose incumbent callback raises: each gives 1006 and
        the exception to the package; references and memory stay flat."""
        def boom(cb):
            raise ValueError("refused")

        with Environment() as E:
            E.setint(vx.VRN_PARAM_MIPCBREDLP, 0)
            lp = E.read(miplib_model("p0033"))
            cb = install(E, "incumbent", boom)

            def run(k):
                for _ in range(k):
                    vx.VRNXcopystart(E.env, lp, None, None, None, None, None, None)
                    rc = vx.VRNXmipopt(E.env, lp)
                    self.assertIsInstance(E._callback_exception[1], ValueError)
                    E._callback_exception = None
                    self.assertIn(rc, (0, 1006))

            run(20)
            gc.collect()
            refs, heap, blocks = sys.getrefcount(cb), heap_bytes(), sys.getallocatedblocks()
            run(1000)
            gc.collect()
            self.assertEqual(sys.getrefcount(cb), refs)
            self.assertLess(heap_bytes() - heap, 64 * 1024 + HEAP_SLACK)
            self.assertLess(sys.getallocatedblocks() - blocks, 200)
            vx.VRNXsetincumbentcallbackfunc(E.env, None)



class PlainFunctionTest(unittest.TestCase):
    """A plain function given as the handle, and a callback object without
    `_env` that raises: the optimizer call raises the error (the first one of
    the call), nothing goes to the unraisable hook."""

    def setUp(self):
        self.seen = []
        self.saved = sys.unraisablehook
        sys.unraisablehook = lambda u: self.seen.append(u.exc_type)

    def tearDown(self):
        sys.unraisablehook = self.saved

    def test_function_as_handle_is_refused_by_the_optimizer_call(self):
        calls = []

        def incumbent():
            calls.append(1)

        with Environment() as E:
            lp = E.read(miplib_model("p0033"))
            self.assertEqual(vx.VRNXsetincumbentcallbackfunc(E.env, incumbent), 0)
            with self.assertRaises(TypeError) as cm:
                vx.VRNXmipopt(E.env, lp)
            text = str(cm.exception)
            self.assertIn("(a function object) has no `_lock`", text)
            self.assertIn("`_incumbent_callback` holds the callback", text)
            self.assertIn("init_callback_lock", text)
            self.assertEqual(calls, [])
            self.assertEqual(vx.VRNXsetincumbentcallbackfunc(E.env, None), 0)
            self.assertEqual(vx.VRNXmipopt(E.env, lp), 0)  # nothing left over
        self.assertEqual(self.seen, [])

    def test_plain_function_callback_works_and_its_exception_is_raised(self):
        """A handle with `_lock` holding plain functions: the function is the
        callback object (its inputs are its own attributes); its exception
        comes out of VRNXmipopt."""
        class Handle:
            pass

        seen_x = []

        def incumbent():
            seen_x.append(len(incumbent._x))

        def raising():
            raise ValueError("rejected by the user")

        with Environment() as E:
            E.setint(vx.VRN_PARAM_MIPCBREDLP, 0)
            lp = E.read(miplib_model("p0033"))
            h = Handle()
            h._lock = vx.init_callback_lock()
            h._incumbent_callback = incumbent
            self.assertEqual(vx.VRNXsetincumbentcallbackfunc(E.env, h), 0)
            self.assertEqual(vx.VRNXmipopt(E.env, lp), 0)
            self.assertTrue(seen_x)
            self.assertEqual(set(seen_x), {vx.VRNXgetnumcols(E.env, lp)})
            self.assertFalse(hasattr(incumbent, "_x"))
            h._incumbent_callback = raising
            for threads in (1, 3):  # also from the search's worker threads
                with self.subTest(threads=threads):
                    E.setint(vx.VRN_PARAM_THREADS, threads)
                    lp = E.read(miplib_model("p0033"))
                    with self.assertRaises(ValueError) as cm:
                        vx.VRNXmipopt(E.env, lp)
                    self.assertEqual(str(cm.exception), "rejected by the user")
            self.assertIsNone(E._callback_exception)  # no `_env`: the package's path is not taken
            self.assertEqual(vx.VRNXsetincumbentcallbackfunc(E.env, None), 0)
            vx.finit_callback_lock(h._lock)
        self.assertEqual(self.seen, [])

if __name__ == "__main__":
    unittest.main()
