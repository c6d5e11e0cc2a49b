"""The extension module: constants and method table from the catalogue, cvar,
holder classes, array conversions, conversion errors, environment, parameters,
channels and the lock release around library calls."""
import gc
import importlib.util
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from vrnpy_support import BUILD_DIR, SOURCE_DIR, vx


def load_generator():
    spec = importlib.util.spec_from_file_location("gen_python", os.path.join(SOURCE_DIR, "autosrc", "gen_python.py"))
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


CORE_HELPERS = ["SWIG_PyInstanceMethod_New", "messagewrap", "setvrnterminate", "unset_vrn_terminator",
                "set_vrn_terminator", "setpyterminate", "unset_py_terminator", "set_py_terminator",
                "set_status_checker", "intArraytoList", "doubleArraytoList", "safe_GetAttr",
                "convert_to_vrnsize", "pack_env_lp_ptr", "Pylolmat_to_CHBmat", "free_CHBmat",
                "int_list_to_C_array", "double_list_to_C_array", "free_int_C_array", "free_double_C_array"]
HOLDERS = ["intPtr", "vrnlongPtr", "doublePtr", "VRNLPptrPtr", "VRNENVptrPtr", "VRNCHANNELptrPtr"]
ARRAYS = ["intArray", "doubleArray", "longArray"]


def holder_names():
    out = []
    for c in HOLDERS:
        out += ["new_" + c, "delete_" + c, c + "_assign", c + "_value", c + "_cast", c + "_frompointer",
                c + "_swigregister"]
    for c in ARRAYS:
        out += ["new_" + c, "delete_" + c, c + "___getitem__", c + "___setitem__", c + "_cast",
                c + "_frompointer", c + "_swigregister"]
    return out


class Env:
    def __enter__(self):
        self.st = vx.new_intPtr()
        self.env = vx.VRNXopenVIRNO(self.st)
        assert self.env is not None and vx.intPtr_value(self.st) == 0
        return self.env

    def __exit__(self, *a):
        cell = vx.new_VRNENVptrPtr()
        vx.VRNENVptrPtr_assign(cell, self.env)
        assert vx.VRNXcloseVIRNO(cell) == 0
        vx.delete_VRNENVptrPtr(cell)
        vx.delete_intPtr(self.st)


class ModuleTableTest(unittest.TestCase):
    def test_constants(self):
        self.assertEqual(vx.VRN_VERSION, 12070100)
        self.assertIsInstance(vx.VRN_INFBOUND, float)
        self.assertEqual(vx.VRN_INFBOUND, 1e20)
        self.assertEqual(vx.VRN_BIGINT, 2100000000)
        self.assertEqual(vx.VRN_BIGLONG, 9223372036800000000)
        self.assertEqual(vx.VRN_PARAMTYPE_LONG, 4)

    def test_counts_follow_catalogue_and_headers(self):
        gen = load_generator()
        wrappers, consts, methods, recs = gen.build_all(SOURCE_DIR, os.path.join(BUILD_DIR, "generated", "include"))
        funcs = [n for n in dir(vx) if callable(getattr(vx, n)) and type(getattr(vx, n)).__name__ == "builtin_function_or_method"]
        built = {n for n, how, _ in methods if how != "left"}
        self.assertEqual(set(funcs), built)
        # the hand-written core, the holders and every wrapper row are in the table
        self.assertLessEqual(set(CORE_HELPERS) | set(holder_names()) | {w.pyname for w in wrappers}, built)
        for n, how, why in methods:
            if how == "left":
                self.assertFalse(hasattr(vx, n), n)
                self.assertTrue(why, n)
        published = {n for n in dir(vx) if not n.startswith("__") and n not in built and n != "cvar"}
        self.assertEqual(published, {c[0] for c in consts})
        for name, kind, value in consts:
            self.assertEqual(getattr(vx, name), value, name)
        for f in funcs:
            self.assertIsNone(getattr(vx, f).__doc__)

    def test_cvar_read_only(self):
        self.assertEqual(vx.cvar.ext_name, "py35_virno1271")
        self.assertIsNone(vx.cvar.VRN_NULL)
        for name in ("ext_name", "VRN_NULL"):
            with self.assertRaises(AttributeError) as cm:
                setattr(vx.cvar, name, 1)
            self.assertEqual(str(cm.exception), "Variable %s is read-only." % name)

    def test_no_keywords(self):
        with self.assertRaises(TypeError):
            vx.VRNXgetnumcols(env=None, lp=None)


class HolderTest(unittest.TestCase):
    def test_array_sizes_and_indices(self):
        for arg, exc in ((-1, OverflowError), (2 ** 64, TypeError), (1.5, TypeError)):
            with self.assertRaises(exc) as cm:
                vx.new_intArray(arg)
            self.assertEqual(str(cm.exception), "in method 'new_intArray', argument 1 of type 'size_t'")
        a = vx.new_intArray(3)
        vx.intArray___setitem__(a, 2, 7)
        self.assertEqual(vx.intArray___getitem__(a, 2), 7)
        with self.assertRaises(OverflowError):
            vx.intArray___getitem__(a, -1)
        with self.assertRaises(IndexError):  # past the end: refused, never read or written
            vx.intArray___setitem__(a, 3, 1)
        with self.assertRaises(OverflowError) as cm:
            vx.intArray___setitem__(a, 0, 2 ** 31)
        self.assertEqual(str(cm.exception), "in method 'intArray___setitem__', argument 3 of type 'int'")
        view = vx.intArray_cast(a)
        vx.delete_intArray(a)
        with self.assertRaises(TypeError):  # storage freed: the view is no longer accepted
            vx.intPtr_frompointer(view)

    def test_cells(self):
        p = vx.new_doublePtr()
        vx.doublePtr_assign(p, 3)
        self.assertEqual(vx.doublePtr_value(p), 3.0)
        with self.assertRaises(TypeError) as cm:
            vx.vrnlongPtr_assign(vx.new_vrnlongPtr(), 2 ** 63)
        self.assertEqual(str(cm.exception), "in method 'vrnlongPtr_assign', argument 2 of type 'long long'")
        with self.assertRaises(OverflowError) as cm:
            vx.intPtr_assign(vx.new_intPtr(), 2 ** 31)
        self.assertEqual(str(cm.exception), "in method 'intPtr_assign', argument 2 of type 'int'")
        lpc = vx.new_VRNLPptrPtr()
        vx.VRNLPptrPtr_assign(lpc, None)
        self.assertIsNone(vx.VRNLPptrPtr_value(lpc))
        with self.assertRaises(TypeError):
            vx.VRNLPptrPtr_frompointer(lpc)
        self.assertIsNotNone(vx.VRNLPptrPtr_frompointer(vx.VRNLPptrPtr_cast(lpc)))
        with self.assertRaises(TypeError) as cm:
            vx.VRNENVptrPtr_frompointer(5)
        self.assertEqual(str(cm.exception), "failed to convert as void pointer!")
        arr = vx.new_intArray(2)
        vx.intArray___setitem__(arr, 0, 11)
        self.assertEqual(vx.intPtr_value(vx.intPtr_frompointer(arr)), 11)

    def test_write_past_holder_is_refused(self):
        with Env() as env:
            cell = vx.new_doublePtr()
            with self.assertRaises(IndexError):
                vx.VRNXgetx(env, None, cell, 0, 4)  # five values into one cell


class ConversionTest(unittest.TestCase):
    def test_int_and_double_arrays(self):
        self.assertEqual(vx.int_list_to_C_array([]), 0)
        for arg, exc, text in (([1, 2 ** 31], ValueError, "long value in input sequence"),
                               ([1.0], TypeError, "non-integral value in input sequence"),
                               (5, TypeError, "argument must be a sequence")):
            with self.assertRaises(exc) as cm:
                vx.int_list_to_C_array(arg)
            self.assertEqual(str(cm.exception), text)
        with self.assertRaises(TypeError) as cm:
            vx.double_list_to_C_array([1.0, "x"])
        self.assertEqual(str(cm.exception), "non-float value in input sequence")
        a = vx.int_list_to_C_array([1, -1])
        d = vx.double_list_to_C_array([1, 2.5])
        with self.assertRaises(ValueError):  # wrong kind
            vx.free_double_C_array(a)
        vx.free_int_C_array(a)
        with self.assertRaises(ValueError):  # freed already
            vx.free_int_C_array(a)
        with self.assertRaises(ValueError):  # an integer that was never an address of ours
            vx.free_double_C_array(12345678)
        vx.free_double_C_array(d)
        vx.free_int_C_array(0)

    def test_matrix(self):
        with Env() as env:
            st = vx.new_intPtr()
            pair = [0, 0]
            m = vx.Pylolmat_to_CHBmat([[[0, 2], [1.0, 2.5]], [[1], [3]]], pair, 0, None, None)
            self.assertEqual(m[3], 3)
            vx.free_CHBmat(m)
            with self.assertRaises(ValueError):
                vx.free_CHBmat(m)
            e = vx.Pylolmat_to_CHBmat([], pair, 0, None, None)
            self.assertEqual(e[3], 0)
            self.assertEqual(len({e[0], e[1], e[2]}), 3)
            vx.free_CHBmat(e)
            for mat, exc, text in ((5, TypeError, "coefficient matrix must be a sequence"),
                                   [[(1,)], IndexError, "sequence elements of coefficient matrix must have length 2"],
                                   ([[[0, 1], [1.0]]], IndexError,
                                    "sequence elements of coefficient matrix must contain sequences of equal length"),
                                   ([5], TypeError,
                                    "elements of coefficient matrix must be sequences or instances of virno.SparsePair")):
                with self.assertRaises(exc) as cm:
                    vx.Pylolmat_to_CHBmat(mat, pair, 0, None, None)
                self.assertEqual(str(cm.exception), text)
            with self.assertRaises(ValueError):  # a made-up address is not an array argument
                vx.VRNXchgobj(env, None, 1, 4096, 8192)
            del st

    def test_wrapper_argument_errors(self):
        d = vx.new_doubleArray(4)
        cases = [
            (lambda: vx.VRNXgetx(None, None, d, 0, 2 ** 31), OverflowError, "in method 'VRNXgetx', argument 5 of type 'int'"),
            (lambda: vx.VRNXgetx(None, None, d, 0, 2 ** 70), OverflowError, "in method 'VRNXgetx', argument 5 of type 'int'"),
            (lambda: vx.VRNXgetx(None, None, d, 0, 1.0), TypeError, "in method 'VRNXgetx', argument 5 of type 'int'"),
            (lambda: vx.VRNXgetx(None, None, vx.new_intArray(4), 0, 1), TypeError, "in method 'VRNXgetx', argument 3 of type 'double *'"),
            (lambda: vx.VRNXlpopt(None, 5), TypeError, "in method 'VRNXlpopt', argument 2 of type 'VRNLPptr'"),
            (lambda: vx.VRNXsetlongparam(None, 1, 2 ** 63), TypeError, "in method 'VRNXsetlongparam', argument 3 of type 'VRNLONG'"),
            (lambda: vx.VRNXsetintparam(None, 1, 2.0), TypeError, "in method 'VRNXsetintparam', argument 3 of type 'int'"),
            (lambda: vx.VRNXsetstrparam(None, 1, b"x"), TypeError, "in method 'VRNXsetstrparam', argument 3 of type 'char const *'"),
            (lambda: vx.VRNXgetstrparam(None, 1, ()), TypeError, "not a list"),
            (lambda: vx.VRNXcopylpwnames(None, None, 0, 0, 1, None, None, "x", None, None, None, None, None, None, None, [], []), TypeError, "not a string"),
            (lambda: vx.VRNXcopylpwnames(None, None, 0, 0, 1, None, None, b"", None, None, None, None, None, None, None, [], [1]), TypeError, "list must contain strings (or None)"),
            (lambda: vx.VRNXcopylpwnames(None, None, 0, 0, 1, None, None, b"", None, None, None, None, None, None, None, (), []), TypeError, "not a list"),
            (lambda: vx.VRNXcloseVIRNO(b"x"), TypeError, "failed to convert as void pointer!"),
            (lambda: vx.VRNXgetsense(None, None, [0, 1, 2]), TypeError, "input list must be [begin, end]"),
            (lambda: vx.VRNXgetcols(None, None, [0, 0]), TypeError, "input list must be [matspace, begin, end]"),
            (lambda: vx.VRNXgetcolname(None, None, [-1, 0, 0]), TypeError, "input list must contain only integers"),
            (lambda: vx.VRNXdperwrite(None, None, "f", "x"), TypeError, "in method 'VRNXdperwrite', argument 4 of type 'double'"),
        ]
        for fn, exc, text in cases:
            with self.assertRaises(exc, msg=text) as cm:
                fn()
            self.assertEqual(str(cm.exception), text)
        # None where a handle may be None reaches the library: its status, no exception
        self.assertEqual(vx.VRNXlpopt(None, None), 1002)
        self.assertEqual(vx.VRNXgetnumcols(None, None), 0)
        self.assertEqual(vx.VRNXgetitcnt(None, None), 0)

    def test_no_reference_leak_on_errors(self):
        d = vx.new_doubleArray(4)
        name = "a name"
        lst = [b"x", 3]
        before = (sys.getrefcount(d), sys.getrefcount(name), sys.getrefcount(lst))
        for _ in range(2000):
            with self.assertRaises(OverflowError):
                vx.VRNXgetx(None, None, d, 0, 2 ** 40)
            with self.assertRaises(TypeError):
                vx.VRNXnewrows(None, None, 1, 0, b"E", 0, lst)
            with self.assertRaises(TypeError):
                vx.VRNXdperwrite(None, None, name, name)
        gc.collect()
        self.assertEqual((sys.getrefcount(d), sys.getrefcount(name), sys.getrefcount(lst)), before)


class Dest:
    def __init__(self):
        self.lines = []
        self._error_string = None
        self._terminate = 0

    def _write_wrap(self, text):
        self.lines.append(text)


class EnvironmentTest(unittest.TestCase):
    def test_version_and_parameters(self):
        with Env() as env:
            self.assertIn("12.7.1.0", vx.VRNXversion(env))
            c = vx.new_intPtr()
            self.assertEqual(vx.VRNXversionnumber(env, c), 0)
            self.assertEqual(vx.intPtr_value(c), 12070100)
            self.assertEqual(vx.VRNXsetintparam(env, vx.VRN_PARAM_SIMDISPLAY, 2), 0)
            self.assertEqual(vx.VRNXgetintparam(env, vx.VRN_PARAM_SIMDISPLAY, c), 0)
            self.assertEqual(vx.intPtr_value(c), 2)
            self.assertEqual(vx.VRNXgetparamtype(env, vx.VRN_PARAM_SIMDISPLAY, c), 0)
            self.assertEqual(vx.intPtr_value(c), vx.VRN_PARAMTYPE_INT)
            self.assertEqual(vx.VRNXsetdblparam(env, vx.VRN_PARAM_TILIM, 5), 0)
            dc = vx.new_doublePtr()
            self.assertEqual(vx.VRNXgetdblparam(env, vx.VRN_PARAM_TILIM, dc), 0)
            self.assertEqual(vx.doublePtr_value(dc), 5.0)
            lc = vx.new_vrnlongPtr()
            self.assertEqual(vx.VRNXgetparamtype(env, vx.VRN_PARAM_INTSOLLIM, c), 0)
            self.assertEqual(vx.intPtr_value(c), vx.VRN_PARAMTYPE_LONG)
            self.assertEqual(vx.VRNXsetlongparam(env, vx.VRN_PARAM_INTSOLLIM, 2 ** 40), 0)
            self.assertEqual(vx.VRNXgetlongparam(env, vx.VRN_PARAM_INTSOLLIM, lc), 0)
            self.assertEqual(vx.vrnlongPtr_value(lc), 2 ** 40)
            out = [1, 2, 3]
            self.assertEqual(vx.VRNXsetstrparam(env, vx.VRN_PARAM_WORKDIR, "wörk"), 0)
            self.assertEqual(vx.VRNXgetstrparam(env, vx.VRN_PARAM_WORKDIR, out), 0)
            self.assertEqual(out, ["wörk"])
            self.assertEqual(vx.VRNXgetintparam(env, vx.VRN_PARAM_ITLIM, None), 1004)
            with tempfile.TemporaryDirectory() as d:
                self.assertEqual(abs(vx.VRNXwriteparam(env, os.path.join(d, "no", "such", "f.prm"))), 1422)

    def test_channel_bridge(self):
        with Env() as env:
            cells = [vx.new_VRNCHANNELptrPtr() for _ in range(4)]
            self.assertEqual(vx.VRNXgetchannels(env, *cells), 0)
            err = vx.VRNCHANNELptrPtr_value(cells[2])
            self.assertIsNotNone(err)
            dest = Dest()
            before = sys.getrefcount(dest)
            self.assertEqual(vx.VRNXaddfuncdest(env, err, dest), 0)
            self.assertEqual(sys.getrefcount(dest), before + 1)
            self.assertNotEqual(vx.VRNXsetintparam(env, 1, 1), 0)  # unknown number: a message
            self.assertTrue(dest.lines)
            self.assertEqual(dest._error_string, dest.lines[-1])
            self.assertEqual(vx.VRNXdelfuncdest(env, err, dest), 0)
            self.assertEqual(sys.getrefcount(dest), before)
            self.assertEqual(vx.VRNXaddfuncdest(env, None, dest), 1051)
            vx.VRNXdelfuncdest(env, None, dest)

    def test_status_text(self):
        with Env() as env:
            out = ["old"]
            text = vx.VRNXgetstatstring(env, 1, out)
            self.assertEqual(out, [text] if text is not None else out)

    def test_open_close_cells(self):
        self.assertEqual(vx.VRNXcloseVIRNO(None), 0)
        cell = vx.new_VRNENVptrPtr()
        vx.VRNENVptrPtr_assign(cell, None)
        self.assertEqual(vx.VRNXcloseVIRNO(cell), 0)
        env = vx.VRNXopenVIRNO(None)
        vx.VRNENVptrPtr_assign(cell, env)
        self.assertEqual(vx.VRNXcloseVIRNO(cell), 0)
        self.assertIsNone(vx.VRNENVptrPtr_value(cell))
        self.assertEqual(vx.VRNXcloseVIRNO(cell), 0)


class ProblemTest(unittest.TestCase):
    def test_create_load_count_free(self):
        with Env() as env:
            st = vx.new_intPtr()
            self.assertIsNone(vx.VRNXcreateprob(None, st, "p"))
            self.assertEqual(vx.intPtr_value(st), 1002)
            lp = vx.VRNXcreateprob(env, st, "p")
            if lp is None:
                self.skipTest("problem creation answers %d" % vx.intPtr_value(st))
            obj = vx.new_doubleArray(2)
            rhs = vx.new_doubleArray(1)
            beg, cnt, ind = vx.new_intArray(2), vx.new_intArray(2), vx.new_intArray(2)
            val, lb, ub = vx.new_doubleArray(2), vx.new_doubleArray(2), vx.new_doubleArray(2)
            for i in range(2):
                vx.doubleArray___setitem__(obj, i, 1.0 + i)
                vx.intArray___setitem__(beg, i, i)
                vx.intArray___setitem__(cnt, i, 1)
                vx.intArray___setitem__(ind, i, 0)
                vx.doubleArray___setitem__(val, i, 1.0)
                vx.doubleArray___setitem__(lb, i, 0.0)
                vx.doubleArray___setitem__(ub, i, 10.0)
            vx.doubleArray___setitem__(rhs, 0, 4.0)
            self.assertEqual(vx.VRNXcopylpwnames(env, lp, 2, 1, 1, obj, rhs, b"L", beg, cnt, ind, val, lb, ub,
                                                 None, [b"x", b"y"], [b"r"]), 0)
            self.assertEqual(vx.VRNXgetnumcols(env, lp), 2)
            self.assertEqual(vx.VRNXgetnumrows(env, lp), 1)
            self.assertEqual(vx.VRNXgetnumnz(env, lp), 2)
            names = [0, 0, 1]
            self.assertEqual(vx.VRNXgetcolname(env, lp, names), 1207)
            names = [names[0], 0, 1]
            self.assertEqual(vx.VRNXgetcolname(env, lp, names), 0)
            self.assertEqual(names, ["x", "y"])
            with self.assertRaises(IndexError):  # two columns do not fit a one-row array
                vx.VRNXcopylpwnames(env, lp, 2, 1, 1, rhs, rhs, b"L", beg, cnt, ind, val, lb, ub, None, [], [])
            cell = vx.new_VRNLPptrPtr()
            vx.VRNLPptrPtr_assign(cell, lp)
            self.assertEqual(vx.VRNXfreeprob(env, cell), 0)
            self.assertIsNone(vx.VRNLPptrPtr_value(cell))
        self.assertIn(vx.VRNXfreeprob(None, None), (1002, 1004))


class LockReleaseTest(unittest.TestCase):
    def test_other_thread_runs_during_library_call(self):
        # The library blocks opening a FIFO for reading until a writer opens it;
        # the writer is a Python thread that can only run if the call released
        # the interpreter lock.  Run in a child so that a hang becomes a failure.
        code = textwrap.dedent("""
            import os, sys, tempfile, threading, time
            sys.path.insert(0, %r)
            import py35_virno1271 as vx
            d = tempfile.mkdtemp()
            fifo = os.path.join(d, "p.prm")
            os.mkfifo(fifo)
            done = []
            def writer():
                # every open by the library needs one writer: offer one as long
                # as the call runs (each round needs the interpreter lock)
                while not done:
                    try:
                        fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                        os.close(fd)
                    except OSError:
                        pass
                    time.sleep(0.01)
            t = threading.Thread(target=writer)
            t.start()
            env = vx.VRNXopenVIRNO(None)
            vx.VRNXreadcopyparam(env, fifo)
            done.append(1)
            t.join()
            # the FIFO and its folder go with the run
            os.unlink(fifo)
            os.rmdir(d)
            print("done")
        """ % os.path.join(BUILD_DIR, "python"))
        r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
        self.assertIn("done", r.stdout, r.stderr)


if __name__ == "__main__":
    unittest.main()
