"""The callback bridges, the callback lock and the callback-time helpers: the
call protocol on handles made here (as the package makes them), LP callbacks
during primal and dual simplex solves, stopping a solve from a callback,
exceptions raised in callbacks, threads, and re-entry."""
import gc
import sys
import threading
import unittest

from vrnpy_support import (HEAP_SLACK, STATUS_CHECKER, Callback, Environment, Handle, heap_bytes, netlib_model,
                           netlib_optimum, vx)

INFO = vx.VRN_CALLBACK_INFO_ITCOUNT_LONG


class Recorder:
    """A callback body that notes its calls and what the record gives."""

    def __init__(self, status=0, action=None):
        self.status = status
        self.action = action
        self.seen = []

    def __call__(self, cb):
        self.seen.append((cb._cbstruct, vx.get_wherefrom(cb._cbstruct), cb._status))
        if self.action:
            self.action(cb)
        if self.status:
            cb._status = self.status


def package_env():
    """An environment object of the package, without a library environment."""
    class PyEnv:
        _callback_exception = None
    return PyEnv()


class BridgeProtocolTest(unittest.TestCase):
    """lpcallbackfuncwrap and its siblings called from Python with a handle."""

    @classmethod
    def setUpClass(cls):
        cls.E = Environment()

    @classmethod
    def tearDownClass(cls):
        cls.E.close()

    def setUp(self):
        self.pyenv = package_env()
        self.h = Handle()
        self.h._lock = vx.init_callback_lock()

    def tearDown(self):
        vx.finit_callback_lock(self.h._lock)

    def cb(self, body):
        return Callback(self.pyenv, body)

    def lp(self, wherefrom, handle=None):
        return vx.lpcallbackfuncwrap(self.E.env, None, wherefrom, handle or self.h)

    def test_wherefrom_choice(self):
        simplex, cont = Recorder(), Recorder()
        self.h._simplex_callback = self.cb(simplex)
        self.h._continuous_callback = self.cb(cont)
        cases = [  # (wherefrom, attributes present, calls of (simplex, continuous), result)
            (10, ("simplex", "continuous"), (0, 0), 1006),
            (0, ("simplex", "continuous"), (0, 0), 1006),
            (1, ("simplex", "continuous"), (1, 1), 0),
            (2, ("simplex",), (1, 0), 0),
            (9, ("continuous",), (0, 1), 0),
            (3, ("continuous",), (0, 0), 0),
            (4, ("continuous",), (0, 0), 0),
            (7, ("continuous",), (0, 0), 0),
        ]
        for wherefrom, present, calls, result in cases:
            simplex.seen.clear()
            cont.seen.clear()
            for kind, rec in (("simplex", simplex), ("continuous", cont)):
                if kind in present:
                    setattr(self.h, "_%s_callback" % kind, self.cb(rec))
                elif hasattr(self.h, "_%s_callback" % kind):
                    delattr(self.h, "_%s_callback" % kind)
            with self.subTest(wherefrom=wherefrom, present=present):
                self.assertEqual(self.lp(wherefrom), result)
                self.assertEqual((len(simplex.seen), len(cont.seen)), calls)
                for seen in simplex.seen + cont.seen:
                    self.assertEqual(seen[1:], (wherefrom, 0))
        # the lock is free again after every case: a later call is not kept waiting
        self.assertEqual(self.lp(1), 0)

    def test_status_and_second_stage(self):
        simplex, cont = Recorder(status=5), Recorder()
        self.h._simplex_callback = self.cb(simplex)
        self.h._continuous_callback = self.cb(cont)
        self.assertEqual(self.lp(1), 5)
        self.assertEqual((len(simplex.seen), len(cont.seen)), (1, 0))
        del self.h._simplex_callback
        self.assertEqual(self.lp(1), 0)
        self.assertEqual(len(cont.seen), 1)
        # _status beyond 32 bits: its low 32 bits, as the engine's int
        self.h._continuous_callback = self.cb(Recorder(status=2 ** 32 + 7))
        self.assertEqual(self.lp(6), 7)
        self.h._barrier_callback = self.cb(Recorder(status=-3))
        self.assertEqual(self.lp(8), -3)

    def test_record_gives_the_call(self):
        got = []

        def body(cb):
            rec = cb._cbstruct
            got.append((type(rec), vx.get_wherefrom(rec), rec))

        self.h._presolve_callback = self.cb(body)
        self.assertEqual(self.lp(7), 0)
        self.assertEqual(got[0][:2], (int, 7))
        # the record lives for exactly its call
        with self.assertRaises(ValueError):
            vx.get_wherefrom(got[0][2])
        for forged in (0, 1, 12345678, got[0][2] + 8, -1, 2 ** 70):
            with self.subTest(record=forged), self.assertRaises((ValueError, OverflowError)):
                vx.get_wherefrom(forged)
        with self.assertRaises(TypeError):
            vx.get_wherefrom("record")

    def test_exceptions_are_recorded(self):
        def raises(cb):
            raise ValueError("from the callback")

        def bad_status(cb):
            cb._status = "five"

        for body, exc in ((raises, ValueError), (bad_status, TypeError)):
            self.pyenv._callback_exception = None
            STATUS_CHECKER._pyenv = None
            C = self.cb(body)
            self.h._simplex_callback = C
            with self.subTest(exception=exc.__name__):
                self.assertEqual(self.lp(1), 1006)
                kind, value = self.pyenv._callback_exception
                self.assertIs(kind, exc)
                self.assertIsInstance(value, exc)
                self.assertIs(STATUS_CHECKER._pyenv, self.pyenv)
                self.assertEqual(sys.exc_info(), (None, None, None))
                self.assertFalse(hasattr(C, "_cbstruct"))
                self.assertFalse(hasattr(C, "_status"))
        STATUS_CHECKER._pyenv = None

    def test_protocol_attributes_that_cannot_be_set(self):
        class Frozen:
            __slots__ = ("_env",)

            def __call__(self):
                raise AssertionError("not called")

        f = Frozen()
        f._env = self.pyenv
        self.h._simplex_callback = f
        self.assertEqual(self.lp(1), 1006)
        self.assertIs(self.pyenv._callback_exception[0], AttributeError)
        STATUS_CHECKER._pyenv = None

    def test_missing_package_objects(self):
        """No _lock, no _env or no status checker: 1006, nothing of the
        package touched, nothing pending."""
        calls = []
        unraisable = []
        old_hook = sys.unraisablehook
        sys.unraisablehook = lambda u: unraisable.append(u.exc_type)
        try:
            # no _lock: the callback is not called
            h = Handle()
            h._simplex_callback = self.cb(lambda cb: calls.append(1))
            self.assertEqual(self.lp(1, h), 1006)
            for lock in ("lock", 0, 12345, self.h._lock + 8, 2 ** 80):
                h._lock = lock
                with self.subTest(lock=lock):
                    self.assertEqual(self.lp(1, h), 1006)
            self.assertEqual(calls, [])
            # no _env on a callback that raises
            class Bare:
                def __call__(self):
                    raise KeyError("bare")
            self.h._simplex_callback = Bare()
            STATUS_CHECKER._pyenv = "untouched"
            self.assertEqual(self.lp(1), 1006)
            self.assertEqual(STATUS_CHECKER._pyenv, "untouched")
            # no status checker: the environment object is not touched either
            vx.set_status_checker(None)
            try:
                self.h._simplex_callback = self.cb(lambda cb: 1 / 0)
                self.assertEqual(self.lp(1), 1006)
                self.assertIsNone(self.pyenv._callback_exception)
            finally:
                vx.set_status_checker(STATUS_CHECKER)
            self.assertEqual(unraisable, [KeyError, ZeroDivisionError])
            self.assertEqual(sys.exc_info(), (None, None, None))
        finally:
            sys.unraisablehook = old_hook
            STATUS_CHECKER._pyenv = None

    def test_network_tuning_info_bridges(self):
        net, tune, info = Recorder(status=4), Recorder(), Recorder(status=9)
        self.h._network_callback = self.cb(net)
        self.h._tuning_callback = self.cb(tune)
        # wherefrom is not examined by the network and tuning bridges
        self.assertEqual(vx.netcallbackfuncwrap(self.E.env, None, 77, self.h), 4)
        self.assertEqual(vx.tuningcallbackfuncwrap(self.E.env, None, 10, self.h), 0)
        self.assertEqual((net.seen[0][1], tune.seen[0][1]), (77, 10))
        del self.h._network_callback
        self.assertEqual(vx.netcallbackfuncwrap(self.E.env, None, 3, self.h), 0)
        # the informational callback is the handle itself, without a lock
        I = self.cb(info)
        self.assertEqual(vx.infocallbackfuncwrap(self.E.env, None, 102, I), 0)
        self.assertEqual(info.seen, [])
        self.assertEqual(vx.infocallbackfuncwrap(self.E.env, None, 101, I), 9)
        self.assertEqual(info.seen[0][1:], (101, 0))

    def test_wrapper_argument_errors(self):
        cases = [
            ((self.E.env, None, "1", self.h), TypeError, "in method 'lpcallbackfuncwrap', argument 3 of type 'int'"),
            ((self.E.env, None, 2 ** 31, self.h), OverflowError,
             "in method 'lpcallbackfuncwrap', argument 3 of type 'int'"),
            ((self.E.env, object(), 1, self.h), TypeError, "in method 'lpcallbackfuncwrap', argument 2 of type 'void *'"),
            ((object(), None, 1, self.h), TypeError, "in method 'lpcallbackfuncwrap', argument 1 of type 'VRNCENVptr'"),
            ((object(), object(), 1, self.h), TypeError,
             "in method 'lpcallbackfuncwrap', argument 1 of type 'VRNCENVptr'"),
            ((self.E.env, None, 1, None), ValueError,
             "invalid null reference in method 'lpcallbackfuncwrap', argument 4 of type 'void *'"),
        ]
        for args, exc, text in cases:
            with self.subTest(args=args[1:3]), self.assertRaises(exc) as cm:
                vx.lpcallbackfuncwrap(*args)
            self.assertEqual(str(cm.exception), text)
        for fn in (vx.netcallbackfuncwrap, vx.tuningcallbackfuncwrap, vx.infocallbackfuncwrap):
            with self.assertRaises(TypeError) as cm:
                fn(self.E.env, None, "1", self.h)
            self.assertEqual(str(cm.exception), "in method '%s', argument 3 of type 'int'" % fn.__name__)
        with self.assertRaises(TypeError):
            vx.lpcallbackfuncwrap(self.E.env, None, 1)
        with self.assertRaises(TypeError):
            vx.cb_gettime(1, 2)
        # one argument of any kind goes to the helper unchanged
        for rec in ("x", None, 0):
            with self.assertRaises((TypeError, ValueError)):
                vx.cb_gettime(rec)

    def test_callback_lock(self):
        lock = vx.init_callback_lock()
        self.assertIsInstance(lock, int)
        vx.finit_callback_lock(lock)
        # a lock already destroyed, or an address that never was one
        for bad in (lock, 0, 1, self.h._lock + 16, -5):
            with self.subTest(lock=bad), self.assertRaises(ValueError):
                vx.finit_callback_lock(bad)
        with self.assertRaises(TypeError):
            vx.finit_callback_lock("lock")
        with self.assertRaises(TypeError):
            vx.init_callback_lock(1)

    def test_lock_destroyed_during_its_callback(self):
        """finit_callback_lock from inside a callback: the lock stays until
        the bridge lets go of it, and is refused afterwards."""
        h = Handle()
        h._lock = vx.init_callback_lock()
        h._simplex_callback = self.cb(lambda cb: vx.finit_callback_lock(h._lock))
        self.assertEqual(self.lp(1, h), 0)
        self.assertEqual(self.lp(1, h), 1006)
        with self.assertRaises(ValueError):
            vx.finit_callback_lock(h._lock)

    def test_reentry(self):
        inner = []

        def body(cb):
            inner.append(vx.lpcallbackfuncwrap(self.E.env, None, 2, self.h))

        self.h._simplex_callback = self.cb(body)
        self.assertEqual(self.lp(1), 0)
        self.assertEqual(inner, [1006])
        self.assertIs(self.pyenv._callback_exception[0], RuntimeError)
        STATUS_CHECKER._pyenv = None


class CallbackRecordTest(unittest.TestCase):
    def test_fresh_record_and_members(self):
        c = vx.new_cb_struct()
        self.assertEqual(str(type(c).__name__), "SwigPyObject")
        self.assertEqual((vx.cb_struct_env_get(c), vx.cb_struct_cbdata_get(c), vx.cb_struct_wherefrom_get(c)),
                         (None, None, 0))
        vx.cb_struct_wherefrom_set(c, 7)
        self.assertEqual(vx.cb_struct_wherefrom_get(c), 7)
        for value, exc in ((2 ** 31, OverflowError), (1.5, TypeError), ("1", TypeError)):
            with self.subTest(value=value), self.assertRaises(exc) as cm:
                vx.cb_struct_wherefrom_set(c, value)
            self.assertEqual(str(cm.exception), "in method 'cb_struct_wherefrom_set', argument 2 of type 'int'")
        with self.assertRaises(TypeError) as cm:
            vx.cb_struct_env_set(c, vx.new_intPtr())
        self.assertEqual(str(cm.exception), "in method 'cb_struct_env_set', argument 2 of type 'VRNCENVptr'")
        with self.assertRaises(TypeError) as cm:
            vx.cb_struct_cbdata_set(c, 5)
        self.assertEqual(str(cm.exception), "in method 'cb_struct_cbdata_set', argument 2 of type 'void *'")
        dev = vx.new_vrniodevice()
        for fn in ("cb_struct_env_get", "cb_struct_cbdata_get", "cb_struct_wherefrom_get", "delete_cb_struct"):
            with self.subTest(fn=fn), self.assertRaises(TypeError) as cm:
                getattr(vx, fn)(dev)
            self.assertEqual(str(cm.exception), "in method '%s', argument 1 of type 'struct cb_struct *'" % fn)
        vx.delete_vrniodevice(dev)
        # a set with None as the record stores nothing
        self.assertIsNone(vx.cb_struct_wherefrom_set(None, 3))
        with self.assertRaises(TypeError):
            vx.cb_struct_wherefrom_set(None, "3")
        vx.delete_cb_struct(c)

    def test_disowning_set(self):
        E = Environment()
        try:
            c = vx.new_cb_struct()
            a = vx.new_doubleArray(4)
            vx.doubleArray___setitem__(a, 3, 2.5)
            view = vx.doubleArray_frompointer(a)
            vx.cb_struct_cbdata_set(c, a)
            got = vx.cb_struct_cbdata_get(c)
            self.assertEqual(int(got), int(a))
            # the array object no longer frees its storage when released
            del a
            gc.collect()
            self.assertEqual(vx.doubleArray___getitem__(view, 3), 2.5)
            vx.cb_struct_env_set(c, E.env)
            self.assertEqual(int(vx.cb_struct_env_get(c)), int(E.env))
            vx.delete_cb_struct(c)
        finally:
            E.close()

    def test_deleted_record_is_refused(self):
        """A deleted record is forgotten: using or deleting it again raises
        instead of reaching freed memory."""
        for new, get, delete, text in (
                (vx.new_cb_struct, vx.cb_struct_wherefrom_get, vx.delete_cb_struct, "struct cb_struct *"),
                (vx.new_vrniodevice, vx.vrniodevice_vrniodev_eof_get, vx.delete_vrniodevice, "struct vrniodevice *"),
                (vx.new_vrnserializer, vx.vrnserializer_addint_get, vx.delete_vrnserializer, "struct vrnserializer *"),
                (vx.new_vrndeserializer, vx.vrndeserializer_getint_get, vx.delete_vrndeserializer,
                 "struct vrndeserializer *")):
            r = new()
            delete(r)
            with self.subTest(record=text):
                for fn in (get, delete):
                    with self.assertRaises(ValueError) as cm:
                        fn(r)
                    self.assertIn("argument 1 of type '%s'" % text, str(cm.exception))
        self.assertIsNone(vx.delete_vrndeserializer(None))


class SolveCallbackTest(unittest.TestCase):
    """LP callbacks of real solves (presolve off, so that simplex runs on
    the model itself)."""

    def setUp(self):
        self.E = Environment()
        self.E.setint(vx.VRN_PARAM_PREIND, 0)

    def tearDown(self):
        self.E.close()

    def info(self, cb, item):
        return vx.fast_getcallbackinfo(cb._cbstruct, item, RuntimeError)

    def test_progress_in_primal_and_dual(self):
        for model in ("afiro", "sc50a", "adlittle"):
            for opt, wherefrom, obj_item, feas_item, sign in (
                    (vx.VRNXprimopt, 1, vx.VRN_CALLBACK_INFO_PRIMAL_OBJ, vx.VRN_CALLBACK_INFO_PRIMAL_FEAS, -1),
                    (vx.VRNXdualopt, 2, vx.VRN_CALLBACK_INFO_DUAL_OBJ, vx.VRN_CALLBACK_INFO_DUAL_FEAS, 1)):
                lp = self.E.read(netlib_model(model))
                seen = []

                def body(cb):
                    seen.append((vx.get_wherefrom(cb._cbstruct), self.info(cb, INFO), self.info(cb, obj_item),
                                 self.info(cb, feas_item)))

                self.E.callback("simplex", body)
                with self.subTest(model=model, optimizer=opt.__name__):
                    self.assertEqual(self.E.run(opt, lp), 0)
                    self.assertEqual(vx.VRNXgetstat(self.E.env, lp), vx.VRN_STAT_OPTIMAL)
                    self.assertGreater(len(seen), 5)
                    self.assertTrue(all(w == wherefrom for w, _, _, _ in seen))
                    its = [it for _, it, _, _ in seen]
                    self.assertTrue(all(type(i) is int for i in its))
                    self.assertEqual(its, sorted(set(its)))
                    self.assertEqual(its[-1], vx.VRNXgetitcnt(self.E.env, lp))
                    # once feasible for its side, the method's objective moves
                    # only towards the optimum (minimisation: primal down, dual up)
                    objs = [o for _, _, o, f in seen if f == 1]
                    self.assertTrue(objs)
                    self.assertTrue(all(type(o) is float for o in objs))
                    for a, b in zip(objs, objs[1:]):
                        self.assertGreaterEqual(sign * (b - a), -1e-9 * max(1.0, abs(a)))
                    opt_val = netlib_optimum(model)
                    self.assertAlmostEqual(objs[-1], opt_val, delta=1e-6 * max(1.0, abs(opt_val)))
                self.E.clear_callbacks()

    def test_helpers_during_a_solve(self):
        lp = self.E.read(netlib_model("afiro"))
        n, m = vx.VRNXgetnumcols(self.E.env, lp), vx.VRNXgetnumrows(self.E.env, lp)
        out = {}
        pair = vx.pack_env_lp_ptr(self.E.env, lp)

        def body(cb):
            if out:
                return
            r = cb._cbstruct
            out["record"] = r
            out["counts"] = (vx.cb_getnumcols(r, pair), vx.cb_getnumrows(r, pair), vx.cb_getnumqconstrs(r, pair),
                             vx.cb_getnumsos(r, pair))
            out["index"] = (vx.cb_getcolindex(r, pair, b"X02"), vx.cb_getrowindex(r, pair, b"R09"),
                            vx.cb_getcolindex(r, pair, b"no-such-column"), vx.cb_getcolindex(r, pair, "X02"))
            out["item7"] = self.assertRaises(MemoryError, vx.fast_getcallbackinfo, r, 7, RuntimeError)
            try:
                vx.fast_getcallbackinfo(r, vx.VRN_CALLBACK_INFO_NODE_COUNT_LONG, LookupError)
            except LookupError as e:
                out["failing"] = e.args
            with self.assertRaises(TypeError):
                vx.fast_getcallbackinfo(r, "1", RuntimeError)
            # a failing item with something that is no exception class to raise
            with self.assertRaises(TypeError):
                vx.fast_getcallbackinfo(r, vx.VRN_CALLBACK_INFO_NODE_COUNT_LONG, 5)
            out["types"] = (type(vx.fast_getcallbackinfo(r, 1, RuntimeError)),
                            type(vx.fast_getcallbackinfo(r, 20, RuntimeError)))
            out["obj"] = (vx.cb_getobj(r, pair, 3, 2), vx.cb_getobj(r, pair, 0, n - 1), vx.cb_getobj(r, pair, 0, n))
            out["text"] = (vx.cb_geterrorstring(r, 77777), vx.cb_geterrorstring(r, 1003))
            out["clocks"] = (vx.cb_gettime(r), vx.cb_getdettime(r))
            out["presolve"] = (vx.cb_crushpi(r, pair, None), vx.cb_crushx(r, pair, [0.0] * n),
                               vx.cb_getprestat_c(r, pair))
            out["slack"] = vx.cb_slackfromx(r, pair, [0.0] * n)
            with self.assertRaises(IndexError):
                vx.cb_slackfromx(r, pair, [0.0] * (n - 1))
            with self.assertRaises(IndexError):
                vx.cb_slackfromx(r, pair, [0.0] * (n + 1))
            out["node"] = (vx.cb_getstat(r), vx.cb_solninfo(r), vx.cb_primopt(r), vx.cb_copystart(r, [], []),
                           vx.cb_chgbds(r, [], b"", []))
            for bad_pair in ([0, 12345], [0], "pair", [0, "lp"]):
                with self.assertRaises((TypeError, ValueError)):
                    vx.cb_getnumcols(r, bad_pair)

        self.E.callback("simplex", body)
        self.assertEqual(self.E.run(vx.VRNXprimopt, lp), 0)
        self.assertEqual(out["counts"], (n, m, 0, 0))
        self.assertEqual(out["index"][0], [0, 1])
        self.assertEqual(out["index"][1][0], 0)
        self.assertNotEqual(out["index"][2][0], 0)
        self.assertEqual(out["index"][2][1], 0)
        self.assertEqual(out["index"][3], [1, 0])
        status = out["failing"][1]
        self.assertNotEqual(status, 0)
        self.assertIn("%d" % status, out["failing"][0])
        self.assertEqual(out["types"], (float, int))
        empty, whole, beyond = out["obj"]
        self.assertEqual(empty, [0, []])
        obj = vx.new_doubleArray(n)
        vx.VRNXgetobj(self.E.env, lp, obj, 0, n - 1)
        self.assertEqual(whole, [0, [vx.doubleArray___getitem__(obj, j) for j in range(n)]])
        self.assertEqual(beyond[1], None)
        self.assertNotEqual(beyond[0], 0)
        self.assertEqual(out["text"][0], b"Unknown error code in Python callback")
        self.assertIn(b"1003", out["text"][1])
        (st, seconds), (tst, ticks) = out["clocks"]
        self.assertEqual(st, 0)
        self.assertIsInstance(seconds, float)
        # ticks are the engine's to give while it runs (1003 and 0.0 without them)
        self.assertIsInstance(ticks, float)
        if tst:
            self.assertEqual((tst, ticks), (1003, 0.0))
        self.assertEqual(out["presolve"], (None, None, None))
        st, slack = out["slack"]
        self.assertEqual(st, 0)
        rhs = vx.new_doubleArray(m)
        vx.VRNXgetrhs(self.E.env, lp, rhs, 0, m - 1)
        self.assertEqual(slack, [vx.doubleArray___getitem__(rhs, i) for i in range(m)])
        # no node problem in an LP callback: the query's status, nothing else
        stat, info, prim, start, bounds = out["node"]
        self.assertNotEqual(stat[0], 0)
        self.assertEqual(stat[1], 0)
        self.assertEqual(info, [stat[0], 0, 0])
        self.assertEqual((prim, start), (stat[0], stat[0]))
        self.assertEqual(bounds, stat[0])
        # the record of a finished call is refused
        with self.assertRaises(ValueError):
            vx.cb_getnumcols(out["record"], pair)

    def test_stopping_a_solve(self):
        cell = vx.new_intPtr()
        vx.intPtr_assign(cell, 0)
        stops = [
            ("status", None, lambda cb: setattr(cb, "_status", 1)),
            ("py_terminator", lambda: vx.setpyterminate(self.E.env), lambda cb: vx.set_py_terminator()),
            ("terminate_cell", lambda: vx.VRNXsetterminate(self.E.env, cell), lambda cb: vx.intPtr_assign(cell, 1)),
        ]
        for name, arm, action in stops:
            for opt in (vx.VRNXprimopt, vx.VRNXdualopt):
                lp = self.E.read(netlib_model("adlittle"))
                if arm:
                    arm()
                calls = []

                def body(cb, action=action):
                    calls.append(1)
                    if len(calls) == 3:
                        action(cb)

                self.E.callback("simplex", body)
                with self.subTest(stop=name, optimizer=opt.__name__):
                    self.assertEqual(self.E.run(opt, lp), 0)
                    self.assertEqual(vx.VRNXgetstat(self.E.env, lp), vx.VRN_STAT_ABORT_USER)
                    self.assertLess(len(calls), 6)
                vx.unset_py_terminator()
                vx.intPtr_assign(cell, 0)
        vx.VRNXsetterminate(self.E.env, None)
        vx.delete_intPtr(cell)

    def solve(self, model, opt, watch):
        """One solve in a fresh environment (the ticks of a solve are the
        difference of two readings of the environment's clock, exact only
        from the same start): status, iterations, ticks and x, and the
        callback's calls."""
        with Environment() as E:
            E.setint(vx.VRN_PARAM_PREIND, 0)
            # fit2d is wide enough for sifting first, which an installed LP
            # callback rules out: without it, a callback changes nothing there either
            E.setint(vx.VRN_PARAM_SIFTSIM, 0)
            lp = E.read(netlib_model(model))
            calls = []
            if watch:
                E.callback("simplex", lambda cb: calls.append(self.info(cb, INFO)))
            t0, t1 = vx.new_doublePtr(), vx.new_doublePtr()
            vx.VRNXgetdettime(E.env, t0)
            self.assertEqual(E.run(opt, lp), 0)
            vx.VRNXgetdettime(E.env, t1)
            n = vx.VRNXgetnumcols(E.env, lp)
            x = vx.new_doubleArray(n)
            vx.VRNXgetx(E.env, lp, x, 0, n - 1)
            return (vx.VRNXgetstat(E.env, lp), vx.VRNXgetitcnt(E.env, lp),
                    vx.doublePtr_value(t1) - vx.doublePtr_value(t0),
                    [vx.doubleArray___getitem__(x, j).hex() for j in range(n)]), len(calls)

    def test_observing_callback_changes_nothing(self):
        for model, opts in (("sc50a", (vx.VRNXprimopt, vx.VRNXdualopt)),
                            ("adlittle", (vx.VRNXprimopt, vx.VRNXdualopt)), ("fit2d", (vx.VRNXlpopt,))):
            for opt in opts:
                plain, _ = self.solve(model, opt, False)
                watched, calls = self.solve(model, opt, True)
                with self.subTest(model=model, optimizer=opt.__name__):
                    self.assertEqual(plain[0], vx.VRN_STAT_OPTIMAL)
                    self.assertEqual(watched, plain)
                    self.assertEqual(calls, plain[1])

    def test_exception_stops_the_solve(self):
        lp = self.E.read(netlib_model("adlittle"))
        raised = ValueError("stop here")

        def body(cb):
            raise raised

        C = self.E.callback("simplex", body)
        status = vx.VRNXprimopt(self.E.env, lp)
        self.assertEqual(status, 0)
        self.assertEqual(vx.VRNXgetstat(self.E.env, lp), vx.VRN_STAT_ABORT_USER)
        self.assertEqual(self.E._callback_exception, (ValueError, raised))
        self.assertIs(STATUS_CHECKER._pyenv, self.E)
        self.assertEqual(sys.exc_info(), (None, None, None))
        self.assertFalse(hasattr(C, "_cbstruct") or hasattr(C, "_status"))
        with self.assertRaises(ValueError) as cm:
            self.E.reraise()
        self.assertIs(cm.exception, raised)
        self.assertIsNone(self.E._callback_exception)

    def test_repeated_exceptions_leave_nothing_behind(self):
        lp = self.E.read(netlib_model("afiro"))

        def body(cb):
            raise KeyError("again")

        C = self.E.callback("simplex", body)

        def runs(k):
            for _ in range(k):
                vx.VRNXreadcopyprob(self.E.env, lp, netlib_model("afiro"), None)
                with self.assertRaises(KeyError):
                    self.E.run(vx.VRNXprimopt, lp)

        runs(50)
        gc.collect()
        counts = (sys.getrefcount(C), sys.getrefcount(self.E.handle), sys.getrefcount(self.E), sys.getrefcount(body),
                  sys.getrefcount(KeyError))
        objects = len(gc.get_objects())
        heap, blocks = heap_bytes(), sys.getallocatedblocks()
        runs(1000)
        gc.collect()
        grown, grown_blocks = heap_bytes() - heap, sys.getallocatedblocks() - blocks
        self.assertEqual((sys.getrefcount(C), sys.getrefcount(self.E.handle), sys.getrefcount(self.E),
                          sys.getrefcount(body), sys.getrefcount(KeyError)), counts)
        self.assertLessEqual(len(gc.get_objects()), objects + 10)
        # The runs leave the heap as they found it: a block of 16 bytes left
        # behind by each run would add 16,000 bytes (100 bytes a run exceed
        # the bound with glibc's slack too).  The interpreter serves small
        # objects from arenas of its own, outside that count: one of them left
        # behind by each run would add 1,000 blocks there.
        self.assertLess(grown, 16 * 1000 + HEAP_SLACK)
        self.assertLess(grown_blocks, 100)
        self.assertEqual(C.calls, 1050)


class ThreadTest(unittest.TestCase):
    def test_two_threads_two_environments(self):
        results = {}

        def work(name):
            with Environment() as E:
                E.setint(vx.VRN_PARAM_PREIND, 0)
                out = []
                for model in ("sc50a", "adlittle", "afiro"):
                    lp = E.read(netlib_model(model))
                    calls = []
                    E.callback("continuous", lambda cb: calls.append(vx.fast_getcallbackinfo(cb._cbstruct, INFO,
                                                                                             RuntimeError)))
                    st = E.run(vx.VRNXdualopt if name else vx.VRNXprimopt, lp)
                    out.append((st, vx.VRNXgetstat(E.env, lp), len(calls) == vx.VRNXgetitcnt(E.env, lp)))
                results[name] = out

        threads = [threading.Thread(target=work, args=(k,)) for k in (0, 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
            self.assertFalse(t.is_alive(), "deadlock")
        self.assertEqual(results, {k: [(0, 1, True)] * 3 for k in (0, 1)})

    def test_concurrent_optimizer_calls_never_overlap(self):
        with Environment() as E:
            E.setint(vx.VRN_PARAM_LPMETHOD, 6)
            E.setint(vx.VRN_PARAM_THREADS, 4)
            lp = E.read(netlib_model("25fv47"))
            state = {"inside": 0, "overlap": 0, "calls": 0, "threads": set()}

            def body(cb):
                state["inside"] += 1
                if state["inside"] > 1:
                    state["overlap"] += 1
                state["calls"] += 1
                state["threads"].add(threading.get_ident())
                # let other engine threads arrive meanwhile
                sum(range(200))
                state["inside"] -= 1

            E.callback("continuous", body)
            done = []
            t = threading.Thread(target=lambda: done.append(E.run(vx.VRNXlpopt, lp)))
            t.start()
            t.join(300)
            self.assertFalse(t.is_alive(), "deadlock")
            self.assertEqual(done, [0])
            self.assertEqual(vx.VRNXgetstat(E.env, lp), vx.VRN_STAT_OPTIMAL)
            self.assertGreater(state["calls"], 0)
            self.assertEqual(state["overlap"], 0)

    def test_one_handle_serialises_solves_of_two_threads(self):
        """Two environments share one handle: its callback lock keeps the
        callbacks of the two solves apart, though each callback lets the
        interpreter switch threads in its middle."""
        import time
        envs = [Environment(), Environment()]
        shared = envs[0].handle
        state = {"inside": 0, "overlap": 0, "calls": 0}

        def body(cb):
            state["inside"] += 1
            if state["inside"] > 1:
                state["overlap"] += 1
            state["calls"] += 1
            time.sleep(0.0002)
            state["inside"] -= 1

        shared._simplex_callback = Callback(envs[0], body)
        results = []
        try:
            for E in envs:
                E.setint(vx.VRN_PARAM_PREIND, 0)
                self.assertEqual(vx.VRNXsetlpcallbackfunc(E.env, shared), 0)

            def work(E):
                lp = E.read(netlib_model("adlittle"))
                results.append((E.run(vx.VRNXprimopt, lp), vx.VRNXgetstat(E.env, lp)))

            threads = [threading.Thread(target=work, args=(E,)) for E in envs]
            for t in threads:
                t.start()
            for t in threads:
                t.join(120)
                self.assertFalse(t.is_alive(), "deadlock")
        finally:
            for E in envs:
                vx.VRNXsetlpcallbackfunc(E.env, None)
            envs[1].close()
            envs[0].close()
        self.assertEqual(results, [(0, 1), (0, 1)])
        self.assertGreater(state["calls"], 100)
        self.assertEqual(state["overlap"], 0)

    def test_reentry_from_a_solve(self):
        with Environment() as E:
            E.setint(vx.VRN_PARAM_PREIND, 0)
            lp = E.read(netlib_model("afiro"))
            inner = []
            E.callback("simplex", lambda cb: inner.append(vx.lpcallbackfuncwrap(E.env, None, 1, E.handle)))
            self.assertEqual(vx.VRNXprimopt(E.env, lp), 0)
            self.assertTrue(inner)
            self.assertEqual(set(inner), {1006})
            with self.assertRaises(RuntimeError):
                E.reraise()


if __name__ == "__main__":
    unittest.main()
