"""The MIP callback bridges called from Python (the protocol and the attributes
of each kind, what is written back and what is not), the delete-node bridge
and setpydel, the MIP callback setters' references, and the callback-time
wrappers' kinds inside a published record: the info list and its result
cell, handle lists and user objects with their references, bytes, counted C
arguments; and the output cells of the statistics, histogram and quality
wrappers."""
import sys
import unittest

from test_wrappers import doubles as dbl, ints
from vrnpy_support import Callback, Environment, Handle, vx


def cell(kind, value=0):
    c = {"int": vx.new_intPtr, "long": vx.new_vrnlongPtr, "double": vx.new_doublePtr}[kind]()
    {"int": vx.intPtr_assign, "long": vx.vrnlongPtr_assign, "double": vx.doublePtr_assign}[kind](c, value)
    return c


INPUTS = ("_cbstruct", "_status", "_branch_type", "_sos", "_node_count", "_bound_count", "_node_begin", "_index",
          "_lu", "_bounds", "_node_estimate", "_useraction", "_node_number", "_objective_value", "_x",
          "_check_feasibility", "_is_feasible")


class BridgeBase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.E = Environment()

    @classmethod
    def tearDownClass(cls):
        cls.E.close()

    def setUp(self):
        self.h = Handle()
        self.h._lock = vx.init_callback_lock()
        self.E._callback_exception = None

    def tearDown(self):
        vx.finit_callback_lock(self.h._lock)

    def cb(self, kind, body):
        c = Callback(self.E, body)
        setattr(self.h, "_%s_callback" % kind, c)
        return c

    def assertClean(self, c):
        """No attribute of the protocol stays on the callback object."""
        for name in INPUTS:
            self.assertFalse(hasattr(c, name), name)


class MipBridgeTest(BridgeBase):
    def test_mip_bridge_wherefrom(self):
        calls = []
        for kind in ("MIP", "probing", "fractional_cut", "disjunctive_cut"):
            self.cb(kind, lambda c, k=kind: calls.append((k, vx.get_wherefrom(c._cbstruct))))
        cases = [(101, 0, ("MIP", 101)), (107, 0, ("probing", 107)), (108, 0, ("fractional_cut", 108)),
                 (109, 0, ("disjunctive_cut", 109)), (110, 0, None), (102, 1006, None), (1, 1006, None)]
        for w, result, call in cases:
            calls.clear()
            with self.subTest(wherefrom=w):
                self.assertEqual(vx.mipcallbackfuncwrap(self.E.env, None, w, self.h), result)
                self.assertEqual(calls, [call] if call else [])

    def test_branch_bridge_attributes(self):
        seen = {}

        def body(c):
            for name in ("_branch_type", "_sos", "_node_count", "_bound_count", "_node_begin", "_index", "_lu",
                         "_bounds", "_node_estimate", "_useraction"):
                seen[name] = getattr(c, name)
            c._useraction = 2

        c = self.cb("branch", body)
        ua = cell("int", 9)
        args = (self.E.env, None, vx.VRN_CALLBACK_MIP_BRANCH, self.h, ord("0"), cell("int", -1), 2, cell("int", 3),
                ints([0, 1]), ints([4, 5, 6]), "LUB", dbl([1.5, 2.5, 3.5]), dbl([10, 20]), ua)
        self.assertEqual(vx.branchcallbackfuncwrap(*args), 0)
        self.assertEqual(seen, {"_branch_type": b"0", "_sos": -1, "_node_count": 2, "_bound_count": 3,
                                "_node_begin": [0, 1], "_index": [4, 5, 6], "_lu": "LUB",
                                "_bounds": [1.5, 2.5, 3.5], "_node_estimate": [10.0, 20.0], "_useraction": 0})
        self.assertEqual(vx.intPtr_value(ua), 2)
        self.assertClean(c)
        # without the callback: 0 and the user action as it was
        del self.h._branch_callback
        vx.intPtr_assign(ua, 9)
        self.assertEqual(vx.branchcallbackfuncwrap(*args), 0)
        self.assertEqual(vx.intPtr_value(ua), 9)
        # the value arguments read through cells; counts checked against the arrays
        bad = [(5, None, ValueError, "invalid null reference in method 'branchcallbackfuncwrap', argument 6 of type 'VRNDIM'"),
               (5, dbl([1]), TypeError, "in method 'branchcallbackfuncwrap', argument 6 of type 'VRNDIM'"),
               (9, ints([4, 5]), IndexError, None), (10, "LU", TypeError, "argument 11"),
               (12, dbl([1]), IndexError, None), (13, None, ValueError, "argument 14 of type 'int *'")]
        for pos, value, exc, text in bad:
            a = list(args)
            a[pos] = value
            with self.subTest(position=pos + 1), self.assertRaises(exc) as cm:
                vx.branchcallbackfuncwrap(*a)
            if text:
                self.assertIn(text, str(cm.exception))

    def test_action_bridges(self):
        for name, fn in (("lazycon", vx.lazyconcallbackfuncwrap), ("usercut", vx.usercutcallbackfuncwrap),
                         ("solve", vx.solvecallbackfuncwrap)):
            with self.subTest(bridge=name):
                ua = cell("int", 5)
                self.assertEqual(fn(self.E.env, None, 115, self.h, ua), 1006)  # no callback
                self.assertEqual(vx.intPtr_value(ua), 5)
                seen = []

                def body(c):
                    seen.append(c._useraction)
                    c._useraction = 1
                c = self.cb(name, body)
                self.assertEqual(fn(self.E.env, None, 115, self.h, ua), 0)
                self.assertEqual((seen, vx.intPtr_value(ua)), ([0], 1))
                self.assertClean(c)

    def test_node_bridge_numbers(self):
        cases = [(None, 0, 0), (2 ** 40, 0, 2 ** 40), (-1, 1006, None), ("x", 1006, None)]
        for value, result, stored in cases:
            def body(c, v=value):
                if v is not None:
                    c._node_number = v
            c = self.cb("node", body)
            nn, ua = cell("long", 77), cell("int")
            with self.subTest(node_number=value):
                self.assertEqual(vx.nodecallbackfuncwrap(self.E.env, None, 103, self.h, nn, ua), result)
                self.assertEqual(vx.vrnlongPtr_value(nn), 77 if stored is None else stored)
                self.assertClean(c)
        with self.assertRaises(TypeError):  # the node number through a 64-bit cell only
            vx.nodecallbackfuncwrap(self.E.env, None, 103, self.h, cell("int"), cell("int"))

    def test_heuristic_writes_back_all_or_nothing(self):
        """A replaced `_x` of n numbers and the objective are written back; an
        `_x` that is short or holds a non-number writes none of its values."""
        cases = [([7.0, 8.0, 9.0], 0, [7.0, 8.0, 9.0], 3.5),
                 ([7.0, 8.0], 1006, [1.0, 2.0, 3.0], 1.0),
                 ([7.0, 8.0, "nine"], 1006, [1.0, 2.0, 3.0], 1.0),
                 ((7.0, 8.0, 9.0), 1006, [1.0, 2.0, 3.0], 1.0)]
        for newx, result, x_after, obj_after in cases:
            def body(c, v=newx):
                self.assertEqual((c._x, c._objective_value, c._check_feasibility, c._useraction),
                                 ([1.0, 2.0, 3.0], 1.0, 0, 0))
                c._x = v
                c._objective_value = 3.5
                c._check_feasibility = 1
            c = self.cb("heuristic", body)
            x, ov, cf, ua = dbl([1, 2, 3]), cell("double", 1.0), cell("int"), cell("int")
            with self.subTest(x=newx):
                self.E._callback_exception = None
                self.assertEqual(vx.heuristiccallbackfuncwrap(self.E.env, None, 106, self.h, ov, x, cf, ua), result)
                self.assertEqual(vx.doubleArraytoList(x, 3), x_after)
                self.assertEqual(vx.doublePtr_value(ov), obj_after)
                self.assertEqual(vx.intPtr_value(cf), 1)  # read before `_x`
                self.assertClean(c)
                if result:
                    self.assertIsNotNone(self.E._callback_exception)

    def test_incumbent_bridge(self):
        seen = []

        def body(c):
            seen.append((c._objective_value, c._is_feasible, c._useraction, list(c._x)))
            c._objective_value = -1.0
            c._is_feasible = 0
            c._x = [c._x[0] + 1, c._x[1]]
        c = self.cb("incumbent", body)
        x, fe, ua = dbl([1, 2]), cell("int", 1), cell("int", 3)
        self.assertEqual(vx.incumbentcallbackfuncwrap(self.E.env, None, 117, self.h, 4, x, fe, ua), 0)
        self.assertEqual(seen, [(4.0, 1, 3, [1.0, 2.0])])
        self.assertEqual((vx.intPtr_value(fe), vx.doubleArraytoList(x, 2)), (0, [2.0, 2.0]))
        self.assertClean(c)
        with self.assertRaises(TypeError) as cm:
            vx.incumbentcallbackfuncwrap(self.E.env, None, 117, self.h, "4", x, fe, ua)
        self.assertEqual(str(cm.exception), "in method 'incumbentcallbackfuncwrap', argument 5 of type 'double'")

    def test_reentry_gives_1006(self):
        """A bridge called again for the same handle from inside one of its
        callbacks does not wait for itself."""
        inner = []

        def body(c):
            inner.append(vx.mipcallbackfuncwrap(self.E.env, None, 101, self.h) if not inner else None)
        self.cb("MIP", body)
        self.assertEqual(vx.mipcallbackfuncwrap(self.E.env, None, 101, self.h), 0)
        self.assertEqual(inner[0], 1006)
        self.assertIsInstance(self.E._callback_exception[1], RuntimeError)

    def test_delete_node_bridge_and_setpydel(self):
        env = self.E.env
        self.assertIsNone(vx.deletenodecallbackfuncwrap(env, 0, None, cell("long", 1), None))
        # an object the engine holds no reference on loses none
        o = object()
        before = sys.getrefcount(o)
        with self.assertRaises(ValueError):
            vx.deletenodecallbackfuncwrap(env, 0, None, cell("long", 1), o)
        self.assertEqual(sys.getrefcount(o), before)
        with self.assertRaises(ValueError) as cm:
            vx.deletenodecallbackfuncwrap(env, 0, None, None, o)
        self.assertEqual(str(cm.exception),
                         "invalid null reference in method 'deletenodecallbackfuncwrap', argument 4 of type 'VRNCNT'")
        self.assertEqual(vx.setpydel(env), 0)
        self.assertEqual(vx.delpydel(env), 0)
        self.assertEqual(vx.setpydel(None), 1002)
        with self.assertRaises(TypeError) as cm:
            vx.setpydel("env")
        self.assertEqual(str(cm.exception), "in method 'setpydel', argument 1 of type 'VRNENVptr'")


class SetterTest(BridgeBase):
    SETTERS = ("setinfocallbackfunc", "setmipcallbackfunc", "setbranchcallbackfunc", "setbranchnosolncallbackfunc",
               "setlazyconstraintcallbackfunc", "setusercutcallbackfunc", "setnodecallbackfunc",
               "setheuristiccallbackfunc", "setincumbentcallbackfunc", "setsolvecallbackfunc")

    def test_one_reference_while_installed(self):
        for name in self.SETTERS:
            fn = getattr(vx, "VRNX" + name)
            h = Handle()
            base = sys.getrefcount(h)
            with self.subTest(setter=name):
                self.assertEqual(fn(self.E.env, h), 0)
                self.assertEqual(sys.getrefcount(h), base + 1)
                self.assertEqual(fn(self.E.env, h), 0)
                self.assertEqual(sys.getrefcount(h), base + 1)
                self.assertEqual(fn(self.E.env, None), 0)
                self.assertEqual(sys.getrefcount(h), base)
                self.assertEqual(fn(self.E.env, 5), 0)  # any object installs
                self.assertEqual(fn(self.E.env, None), 0)
                with self.assertRaises(TypeError) as cm:
                    fn("env", h)
                self.assertEqual(str(cm.exception), "in method 'VRNX%s', argument 1 of type 'VRNENVptr'" % name)


class CallbackTimeTest(BridgeBase):
    """The callback-time wrappers inside a callback of a bridge called from
    Python: the record is live, the engine has no callback data for it (its
    statuses come back), and every conversion runs."""

    def inside(self, body):
        c = self.cb("MIP", body)
        self.assertEqual(vx.mipcallbackfuncwrap(self.E.env, None, 101, self.h), 0)
        self.E.reraise()
        return c

    def test_info_lists_and_result_cells(self):
        def body(c):
            rec = c._cbstruct
            out = []
            st = vx.VRNXgetcallbacknodeinfo(rec, [0, vx.VRN_CALLBACK_INFO_NODE_USERHANDLE, out])
            self.assertNotEqual(st, 0)
            self.assertEqual(out, [None])
            # the result cell: a live cell of the kind the item writes
            for which, good, bad in ((201, cell("double"), cell("int")), (204, cell("int"), cell("double")),
                                     (220, cell("long"), cell("int")), (206, cell("int"), cell("long"))):
                self.assertIsInstance(vx.VRNXgetcallbacknodeinfo(rec, [0, which, good]), int)
                self.assertIsInstance(vx.VRNXgetcallbackseqinfo(rec, [0, which, good]), int)
                for wrong in (bad, None, self.E.env, 5):
                    for fn, name in ((vx.VRNXgetcallbacknodeinfo, "VRNXgetcallbacknodeinfo"),
                                     (vx.VRNXgetcallbackseqinfo, "VRNXgetcallbackseqinfo")):
                        with self.assertRaises(TypeError) as cm:
                            fn(rec, [0, which, wrong])
                        self.assertEqual(str(cm.exception),
                                         "in method '%s', argument result_p of type 'void *'" % name)
            for wrong in ((0, 201, cell("double")), [0, 201], [0, 210, ()], "list"):
                with self.assertRaises(TypeError):
                    vx.VRNXgetcallbacknodeinfo(rec, wrong)
            # SOS and indicator items through an untyped pointer of their kind
            self.assertIsInstance(vx.VRNXgetcallbacksosinfo(rec, 0, 0, 246, cell("double")), int)
            self.assertIsInstance(vx.VRNXgetcallbackindicatorinfo(rec, 0, 265, cell("double")), int)
            for wrong in (5, cell("int"), self.E.env):
                with self.assertRaises(TypeError) as cm:
                    vx.VRNXgetcallbacksosinfo(rec, 0, 0, 246, wrong)
                self.assertEqual(str(cm.exception), "failed to convert as void pointer!")
        self.inside(body)

    def test_handle_lists_and_user_objects_give_back_refused_references(self):
        def body(c):
            rec = c._cbstruct
            new = object()
            before = sys.getrefcount(new)
            out = []
            st = vx.VRNXcallbacksetuserhandle(rec, [new, out])
            self.assertNotEqual(st, 0)  # no callback data from Python
            self.assertEqual((out, sys.getrefcount(new)), ([None], before))
            out = []
            st = vx.VRNXcallbacksetnodeuserhandle(rec, [0, new, out])
            self.assertNotEqual(st, 0)
            self.assertEqual((out, sys.getrefcount(new)), ([None], before))
            seq = cell("long")
            self.assertNotEqual(vx.VRNXbranchcallbackbranchasVIRNO(rec, 0, new, seq), 0)
            self.assertEqual(sys.getrefcount(new), before)
            with self.assertRaises(TypeError):
                vx.VRNXbranchcallbackbranchasVIRNO(rec, 0, new, cell("int"))
            self.assertEqual(sys.getrefcount(new), before)
            e = dbl([0])
            i = ints([0])
            with self.assertRaises(TypeError):  # the node estimate
                vx.VRNXbranchcallbackbranchgeneral(rec, 1, i, "L", e, 0, 0, None, b"", None, None, None, "est", new,
                                                   seq)
            self.assertNotEqual(vx.VRNXbranchcallbackbranchgeneral(rec, 1, i, "L", e, 0, 0, None, b"", None, None,
                                                                   None, 1.0, new, seq), 0)
            self.assertEqual(sys.getrefcount(new), before)
            for wrong in ([new], (new, []), [new, ()], [0, new], "x"):
                with self.assertRaises(TypeError):
                    vx.VRNXcallbacksetuserhandle(rec, wrong)
            self.assertEqual(sys.getrefcount(new), before)
        self.inside(body)

    def test_counted_arguments_and_bytes(self):
        def body(c):
            rec = c._cbstruct
            x = dbl([0, 0])
            cases = [((rec, 1.5, 0, 1), TypeError, "in method 'VRNXgetcallbacknodex', argument 4 of type 'double *'"),
                     ((rec, x, "0", 1), TypeError, "in method 'VRNXgetcallbacknodex', argument 5 of type 'int'"),
                     ((rec, x, 2 ** 31, 1), OverflowError, "in method 'VRNXgetcallbacknodex', argument 5 of type 'int'"),
                     ((rec, x, 0, 2), IndexError, None)]
            for args, exc, text in cases:
                with self.assertRaises(exc) as cm:
                    vx.VRNXgetcallbacknodex(*args)
                if text:
                    self.assertEqual(str(cm.exception), text)
            ind, val = ints([0]), dbl([1])
            with self.assertRaises(TypeError) as cm:
                vx.VRNXcutcallbackadd(rec, 1, 1.0, "L", ind, val, 0)
            self.assertEqual(str(cm.exception), "not a string")
            self.assertIsInstance(vx.VRNXcutcallbackadd(rec, 1, 1.0, b"", ind, val, 0), int)
            with self.assertRaises(IndexError):
                vx.VRNXcutcallbackadd(rec, 2, 1.0, b"L", ind, val, 0)
        self.inside(body)
        for stale in (0, 12345678, "record"):
            with self.assertRaises((TypeError, ValueError)):
                vx.VRNXgetcallbacknodex(stale, dbl([0]), 0, 0)


class OutputCellTest(unittest.TestCase):
    """Outputs the library writes without a test: live cells or arrays of
    their type and length, TypeError before the call otherwise."""

    def test_statistics_histogram_quality(self):
        with Environment() as E:
            st = vx.new_intPtr()
            lp = vx.VRNXcreateprob(E.env, st, "p")
            E.problems.append(lp)
            args = [E.env, lp] + [cell("int") for _ in range(33)] + [cell("double") for _ in range(30)] + \
                [cell("int") for _ in range(19)]
            self.assertEqual(vx.VRNEgetprobstats(*args), 0)
            for pos, wrong in ((2, None), (35, None), (35, cell("int")), (83, vx.new_intArray(0)), (10, 5)):
                a = list(args)
                a[pos] = wrong
                with self.subTest(argument=pos + 1), self.assertRaises(TypeError) as cm:
                    vx.VRNEgetprobstats(*a)
                self.assertIn("argument %d of type" % (pos + 1), str(cm.exception))
            self.assertEqual(vx.VRNEgetqualitymetrics(E.env, lp, -1, vx.new_doubleArray(26), vx.new_intArray(10)),
                             vx.VRNEgetqualitymetrics(E.env, lp, -1, vx.new_doubleArray(30), vx.new_intArray(12)))
            for data, idata, pos in ((None, vx.new_intArray(10), 4), (vx.new_doubleArray(25), vx.new_intArray(10), 4),
                                     (vx.new_doubleArray(26), vx.new_intArray(9), 5),
                                     (vx.new_doubleArray(26), None, 5)):
                with self.assertRaises(TypeError) as cm:
                    vx.VRNEgetqualitymetrics(E.env, lp, -1, data, idata)
                self.assertEqual(str(cm.exception), "in method 'VRNEgetqualitymetrics', argument %d of type '%s'" % (
                    pos, "double *" if pos == 4 else "int *"))
            for key in ("c", b"x"):
                with self.assertRaises(TypeError):
                    vx.VRNEgethist(E.env, lp, key, vx.new_intArray(1) if key == "c" else None)
            self.assertEqual(vx.VRNEgethist(E.env, lp, b"c", vx.new_intArray(1)), 0)  # rows + 1 = 1 entry
            self.assertEqual(vx.VRNEgethist(E.env, lp, b"x", vx.new_intArray(1)), 1)
            ncell = cell("int")
            self.assertEqual(vx.VRNXgetnumcores(E.env, ncell), 0)
            self.assertGreater(vx.intPtr_value(ncell), 0)


if __name__ == "__main__":
    unittest.main()
