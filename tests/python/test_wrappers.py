"""The wrappers of the extension module called as a careless or hostile caller
would: handles of the wrong kind or already freed, holders and arrays shorter
than their counts, counts beyond the int range, invalid text.  Every such call
raises a clear exception (or returns the library's status) and never crashes
the interpreter; the table test covers every wrapper of the generator."""
import gc
import os
import subprocess
import sys
import textwrap
import unittest

from vrnpy_support import BUILD_DIR, SOURCE_DIR, vx, _sanitized
from test_module import load_generator

CLEAR = (TypeError, ValueError, IndexError, OverflowError)


def new_env():
    env = vx.VRNXopenVIRNO(None)
    assert env is not None
    return env


def close_env(env):
    cell = vx.new_VRNENVptrPtr()
    vx.VRNENVptrPtr_assign(cell, env)
    assert vx.VRNXcloseVIRNO(cell) == 0


def doubles(values):
    a = vx.new_doubleArray(max(len(values), 1))
    for i, v in enumerate(values):
        vx.doubleArray___setitem__(a, i, float(v))
    return a


def ints(values):
    a = vx.new_intArray(max(len(values), 1))
    for i, v in enumerate(values):
        vx.intArray___setitem__(a, i, int(v))
    return a


def two_by_two(env, names=(b"x", b"y")):
    """A problem of two columns and two rows with column and row names."""
    st = vx.new_intPtr()
    lp = vx.VRNXcreateprob(env, st, "two")
    assert lp is not None
    obj, rhs = doubles([1, 2]), doubles([3, 4])
    beg, cnt, ind = ints([0, 2]), ints([2, 1]), ints([0, 1, 1])
    val, lb, ub = doubles([1, 2, 3]), doubles([0, 0]), doubles([5, 6])
    assert vx.VRNXcopylpwnames(env, lp, 2, 2, 1, obj, rhs, b"LG", beg, cnt, ind, val, lb, ub, None,
                               list(names), [b"r", b"s"]) == 0
    return lp


class HolderExtentTest(unittest.TestCase):
    """Item: every count passed with an array, holder, bytes or name list is
    checked against its length first (IndexError)."""

    def test_short_holders_and_arrays(self):
        env = new_env()
        lp = two_by_two(env)
        one_i, one_d = vx.new_intArray(1), vx.new_doubleArray(1)
        two_i, two_d = vx.new_intArray(2), vx.new_doubleArray(2)
        addr_i, addr_d = vx.int_list_to_C_array([0]), vx.double_list_to_C_array([1.0])
        cases = [
            ("getbase writes columns", lambda: vx.VRNXgetbase(env, lp, one_i, two_i)),
            ("getbase writes rows", lambda: vx.VRNXgetbase(env, lp, two_i, one_i)),
            ("copybase reads columns", lambda: vx.VRNXcopybase(env, lp, one_i, two_i)),
            ("copystart reads row duals", lambda: vx.VRNXcopystart(env, lp, None, None, two_d, two_d, two_d, one_d)),
            ("prechgobj count", lambda: vx.VRNXprechgobj(env, lp, 2, one_i, two_d)),
            ("preaddrows begins", lambda: vx.VRNXpreaddrows(env, lp, 2, 0, two_d, b"LL", one_i, None, None, [])),
            ("preaddrows senses", lambda: vx.VRNXpreaddrows(env, lp, 2, 0, two_d, b"L", two_i, None, None, [])),
            ("newrows senses", lambda: vx.VRNXnewrows(env, lp, 2, 0, b"L", 0, [])),
            ("newrows address", lambda: vx.VRNXnewrows(env, lp, 2, addr_d, b"LL", 0, [])),
            ("newrows names", lambda: vx.VRNXnewrows(env, lp, 2, 0, b"LL", 0, [b"a"])),
            ("chgobj indices", lambda: vx.VRNXchgobj(env, lp, 2, addr_i, addr_d)),
            ("chgsense", lambda: vx.VRNXchgsense(env, lp, 2, vx.int_list_to_C_array([0, 1]), b"L")),
            ("chgbds letters", lambda: vx.VRNXchgbds(env, lp, 2, vx.int_list_to_C_array([0, 1]), "L",
                                                     vx.double_list_to_C_array([1, 2]))),
            ("chgcolname names", lambda: vx.VRNXchgcolname(env, lp, 2, vx.int_list_to_C_array([0, 1]), [b"a"])),
            ("copylpwnames senses", lambda: vx.VRNXcopylpwnames(env, lp, 2, 2, 1, two_d, two_d, b"L", ints([0, 1]),
                                                               ints([1, 1]), two_i, two_d, two_d, two_d, None, [], [])),
            ("copylpwnames entries", lambda: vx.VRNXcopylpwnames(env, lp, 2, 2, 1, two_d, two_d, b"LL", ints([0, 2]),
                                                                ints([2, 1]), two_i, two_d, two_d, two_d, None, [], [])),
            ("copylpwnames names", lambda: vx.VRNXcopylpwnames(env, lp, 2, 2, 1, two_d, two_d, b"LL", ints([0, 1]),
                                                              ints([1, 1]), two_i, two_d, two_d, two_d, None,
                                                              [b"c"], [])),
        ]
        for what, call in cases:
            with self.assertRaises(IndexError, msg=what):
                call()
        # the model is as it was
        self.assertEqual(vx.VRNXgetnumcols(env, lp), 2)
        self.assertEqual(vx.VRNXgetnumrows(env, lp), 2)
        out = [0, 1]
        self.assertEqual(vx.VRNXgetsense(env, lp, out), 0)
        self.assertEqual(out, [b"LG"])
        close_env(env)


class HandleKindsTest(unittest.TestCase):
    """Items: cells of one handle kind are not taken for another; freed handles
    are refused; a second free through another cell is harmless; the matrix
    conversion takes only live handles."""

    def test_cells_of_another_kind(self):
        env = new_env()
        lp = two_by_two(env)
        env_cell, lp_cell, ch_cell = vx.new_VRNENVptrPtr(), vx.new_VRNLPptrPtr(), vx.new_VRNCHANNELptrPtr()
        vx.VRNENVptrPtr_assign(env_cell, env)
        vx.VRNLPptrPtr_assign(lp_cell, lp)
        for call in (lambda: vx.VRNXfreeprob(env, env_cell), lambda: vx.VRNXfreeprob(env, ch_cell),
                     lambda: vx.VRNXcloseVIRNO(lp_cell), lambda: vx.VRNXcloseVIRNO(ch_cell),
                     lambda: vx.VRNXgetchannels(env, lp_cell, None, None, None),
                     lambda: vx.VRNXfreeprob(env, vx.VRNENVptrPtr_cast(env_cell))):
            with self.assertRaises(TypeError) as cm:
                call()
            self.assertEqual(str(cm.exception), "failed to convert as void pointer!")
        self.assertEqual(vx.VRNXgetnumcols(env, lp), 2)  # nothing was freed
        self.assertEqual(vx.VRNXfreeprob(env, lp_cell), 0)
        close_env(env)

    def test_freed_handles_are_refused(self):
        env = new_env()
        lp = two_by_two(env)
        first, second = vx.new_VRNLPptrPtr(), vx.new_VRNLPptrPtr()
        vx.VRNLPptrPtr_assign(first, lp)
        vx.VRNLPptrPtr_assign(second, lp)
        self.assertEqual(vx.VRNXfreeprob(env, first), 0)
        self.assertIsNone(vx.VRNLPptrPtr_value(first))
        with self.assertRaises(ValueError) as cm:
            vx.VRNXgetnumcols(env, lp)
        self.assertEqual(str(cm.exception), "in method 'VRNXgetnumcols', argument 2 of type 'VRNCLPptr'")
        with self.assertRaises(ValueError):
            vx.VRNLPptrPtr_assign(first, lp)
        self.assertEqual(vx.VRNXfreeprob(env, second), 0)  # harmless: the cell is emptied
        self.assertIsNone(vx.VRNLPptrPtr_value(second))
        lp2 = two_by_two(env)
        close_env(env)
        for call in (lambda: vx.VRNXgetnumcols(env, None), lambda: vx.VRNXgetnumrows(env, lp2),
                     lambda: vx.VRNXgetnumrows(None, lp2), lambda: vx.VRNXsetintparam(env, 1067, 1)):
            with self.assertRaises(ValueError):
                call()
        cell = vx.new_VRNENVptrPtr()
        with self.assertRaises(ValueError):
            vx.VRNENVptrPtr_assign(cell, env)

    def test_matrix_conversion_takes_live_handles_only(self):
        env = new_env()
        lp = two_by_two(env)
        pair = vx.pack_env_lp_ptr(env, lp)
        m = vx.Pylolmat_to_CHBmat([[["x", 1], [1.0, 2.0]]], pair, 0, lambda s, _: s.encode(), None)
        self.assertEqual(m[3], 2)
        vx.free_CHBmat(m)
        for bad in ([pair[0], 12345678], [4096, pair[1]], [pair[1], pair[0]]):
            with self.assertRaises(ValueError):
                vx.Pylolmat_to_CHBmat([[["x"], [1.0]]], bad, 0, lambda s, _: s.encode(), None)
        with self.assertRaises(OverflowError):  # never cut to a valid index
            vx.Pylolmat_to_CHBmat([[[2 ** 40 + 1], [1.0]]], pair, 0, None, None)
        close_env(env)
        with self.assertRaises(ValueError):  # the pair of a closed environment
            vx.Pylolmat_to_CHBmat([[["x"], [1.0]]], pair, 0, lambda s, _: s.encode(), None)


class ReadBackTest(unittest.TestCase):
    """Items: outputs hold what the library wrote; ranges are checked before
    anything is allocated; names that are not UTF-8 come back without an
    exception."""

    def test_outputs_hold_what_was_written(self):
        env = new_env()
        lp = two_by_two(env)
        self.assertEqual(vx.VRNXchgprobname(env, lp, "a longer name"), 0)
        out = [4]
        self.assertEqual(vx.VRNXgetprobname(env, lp, out), 1207)
        self.assertEqual(out, ["a lo"])  # cut at the space, nothing read past it
        out = [40, 0, 1]
        self.assertEqual(vx.VRNXgetcols(env, lp, out), 0)
        self.assertEqual(out, [[0, 2], [0, 1, 1], [1.0, 2.0, 3.0]])
        out = [40, 0, 1]
        self.assertEqual(vx.VRNXgetrows(env, lp, out), 0)
        self.assertEqual(len(out[1]), 3)
        # ranges beyond the problem: the library's status, nothing allocated for them
        for wrapper, arg in ((vx.VRNXgetsense, [0, 2 ** 31 - 1]), (vx.VRNXgetcols, [10, 0, 2 ** 31 - 1]),
                             (vx.VRNXgetrows, [10, -5, 2 ** 31 - 1]), (vx.VRNXgetcolname, [10, 0, 2 ** 31 - 1]),
                             (vx.VRNXgetrowname, [10, -2 ** 31, 2 ** 31 - 1])):
            self.assertEqual(wrapper(env, lp, arg), 1200, wrapper)
        # a store space far beyond what the names need is no allocation of that size
        out = [2 ** 40, 0, 1]
        self.assertEqual(vx.VRNXgetrowname(env, lp, out), 0)
        self.assertEqual(out, ["r", "s"])
        out = [0, 9]
        self.assertEqual(vx.VRNXgetsense(env, lp, out), 1200)
        self.assertEqual(out, [b""])
        close_env(env)

    def test_names_that_are_not_utf8(self):
        env = new_env()
        lp = two_by_two(env, names=(b"\xff\xfe", b"y"))
        names = [64, 0, 1]
        self.assertEqual(vx.VRNXgetcolname(env, lp, names), 0)
        self.assertEqual(names[0].encode("utf-8", "surrogateescape"), b"\xff\xfe")
        self.assertEqual(names[1], "y")
        close_env(env)


class DestinationReferenceTest(unittest.TestCase):
    def test_reference_released_when_the_environment_closes(self):
        class Dest:
            def _write_wrap(self, text):
                pass
        dest = Dest()
        before = sys.getrefcount(dest)
        env = new_env()
        cells = [vx.new_VRNCHANNELptrPtr() for _ in range(4)]
        self.assertEqual(vx.VRNXgetchannels(env, *cells), 0)
        err = vx.VRNCHANNELptrPtr_value(cells[2])
        self.assertEqual(vx.VRNXaddfuncdest(env, err, dest), 0)
        self.assertEqual(vx.VRNXaddfuncdest(env, None, dest), 1051)  # refused: no reference kept
        self.assertEqual(sys.getrefcount(dest), before + 1)
        self.assertEqual(vx.VRNXdelfuncdest(env, None, dest), 1051)  # refused: none dropped
        self.assertEqual(sys.getrefcount(dest), before + 1)
        close_env(env)
        gc.collect()
        self.assertEqual(sys.getrefcount(dest), before)
        with self.assertRaises(ValueError):  # the channel went with its environment
            vx.VRNXaddfuncdest(None, err, dest)


class MemoryErrorTest(unittest.TestCase):
    def test_failed_allocation_is_a_memory_error(self):
        # A child whose allocations above 1 GiB fail: the 2 GiB text buffer asked
        # for by the output list cannot be had.
        code = textwrap.dedent("""
            import sys
            sys.path.insert(0, %r)
            if not %r:
                import resource
                resource.setrlimit(resource.RLIMIT_AS, (1 << 31, 1 << 31))
            import py35_virno1271 as vx
            env = vx.VRNXopenVIRNO(None)
            st = vx.new_intPtr()
            lp = vx.VRNXcreateprob(env, st, "p")
            try:
                vx.VRNXgetprobname(env, lp, [2 ** 31 - 1])
                print("no error")
            except MemoryError:
                print("MemoryError")
        """ % (os.path.join(BUILD_DIR, "python"), _sanitized()))
        envvars = dict(os.environ)
        if _sanitized():
            envvars["ASAN_OPTIONS"] = "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=1024"
        r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120, env=envvars)
        self.assertIn("MemoryError", r.stdout, r.stderr)


AFIRO = os.path.join(SOURCE_DIR, "..", "shared", "models", "netlib", "afiro.mps.gz")
STAT_OPTIMAL = 1
STAT_ABORT_USER = 13


def afiro(env):
    st = vx.new_intPtr()
    lp = vx.VRNXcreateprob(env, st, "afiro")
    assert lp is not None
    assert vx.VRNXreadcopyprob(env, lp, AFIRO, None) == 0
    return lp


def channels(env):
    cells = [vx.new_VRNCHANNELptrPtr() for _ in range(4)]
    assert vx.VRNXgetchannels(env, *cells) == 0
    return [vx.VRNCHANNELptrPtr_value(c) for c in cells]


class TerminateCellTest(unittest.TestCase):
    """Item: the holder installed by VRNXsetterminate stays allocated while the
    environment polls it, also when Python collects or deletes the holder; it is
    let go when another cell takes its place or the environment closes."""

    def solve(self, env):
        lp = afiro(env)
        self.assertEqual(vx.VRNXlpopt(env, lp), 0)
        stat = vx.VRNXgetstat(env, lp)
        lp_cell = vx.new_VRNLPptrPtr()
        vx.VRNLPptrPtr_assign(lp_cell, lp)
        self.assertEqual(vx.VRNXfreeprob(env, lp_cell), 0)
        return stat

    def test_a_collected_holder_is_still_polled(self):
        env = new_env()
        holder = vx.new_intPtr()
        vx.intPtr_assign(holder, 0)
        self.assertEqual(vx.VRNXsetterminate(env, holder), 0)
        del holder
        gc.collect()
        # new holders set to 1 would take the freed storage
        others = [vx.new_intPtr() for _ in range(64)]
        for h in others:
            vx.intPtr_assign(h, 1)
        self.assertEqual(self.solve(env), STAT_OPTIMAL)
        close_env(env)

    def test_the_cell_set_before_the_holder_went_stops_the_run(self):
        env = new_env()
        holder = vx.new_intPtr()
        vx.intPtr_assign(holder, 1)
        self.assertEqual(vx.VRNXsetterminate(env, holder), 0)
        vx.delete_intPtr(holder)
        self.assertIsNone(vx.intPtr_value(holder))  # Python let go of it
        self.assertEqual(self.solve(env), STAT_ABORT_USER)
        self.assertEqual(vx.VRNXsetterminate(env, None), 0)  # replaced: released
        self.assertEqual(self.solve(env), STAT_OPTIMAL)
        close_env(env)

    def test_the_cell_goes_with_the_module_flag_and_the_environment(self):
        env = new_env()
        holder = vx.new_intPtr()
        vx.intPtr_assign(holder, 1)
        self.assertEqual(vx.VRNXsetterminate(env, holder), 0)
        del holder
        gc.collect()
        vx.setvrnterminate(env)
        vx.unset_vrn_terminator()
        self.assertEqual(self.solve(env), STAT_OPTIMAL)
        second = vx.new_intPtr()
        vx.intPtr_assign(second, 0)
        self.assertEqual(vx.VRNXsetterminate(env, second), 0)
        close_env(env)
        vx.intPtr_assign(second, 5)  # the holder is Python's again
        self.assertEqual(vx.intPtr_value(second), 5)


class ExtentOverflowTest(unittest.TestCase):
    """Item: an extent such as end-begin+1 is computed in 64 bits: a range
    beyond the int span is checked against the holder (IndexError), not
    wrapped around to a small or negative count first."""

    def test_ranges_beyond_the_int_span(self):
        env = new_env()
        lp = two_by_two(env)
        one = vx.new_doubleArray(1)
        for begin, end in ((0, 2 ** 31 - 1), (-2 ** 31, 2 ** 31 - 1), (-2 ** 31, 0), (1, 2 ** 31 - 1)):
            with self.subTest(begin=begin, end=end):
                with self.assertRaises(IndexError):
                    vx.VRNXgetx(env, lp, one, begin, end)
                with self.assertRaises(IndexError):
                    vx.VRNXgetlb(env, lp, one, begin, end)
        self.assertEqual(vx.VRNXgetnumcols(env, lp), 2)
        close_env(env)


class DestinationExceptionTest(unittest.TestCase):
    """Item: an exception raised in a message destination does not reach the
    engine; it is raised again from the wrapper whose library call wrote the
    message (with a note naming the wrapper and the library's result), and
    reported as Python reports an exception it cannot raise
    (sys.unraisablehook) only outside such a call."""

    class Failing:
        def __init__(self):
            self.lines = 0

        def _write_wrap(self, text):
            self.lines += 1
            raise RuntimeError("destination failed on " + text.strip())

    def test_raised_again_from_the_call(self):
        seen = []
        saved = sys.unraisablehook
        sys.unraisablehook = lambda u: seen.append(u.exc_type)
        dest = self.Failing()
        env = new_env()
        try:
            results, _, error, _ = channels(env)
            self.assertEqual(vx.VRNXaddfuncdest(env, error, dest), 0)
            with self.assertRaises(RuntimeError) as cm:
                vx.VRNXsetintparam(env, 1, 1)  # unknown number: a message
            self.assertIn("destination failed on", str(cm.exception))
            if hasattr(cm.exception, "add_note"):
                self.assertEqual(cm.exception.__notes__, [
                    "raised by a callback or a message destination during VRNXsetintparam,"
                    " whose library call returned 1013"])
            # an LP solve whose log line raises: the solve is done, the
            # exception comes out of VRNXlpopt
            lp = afiro(env)
            self.assertEqual(vx.VRNXsetintparam(env, vx.VRN_PARAM_SCRIND, 0), 0)
            self.assertEqual(vx.VRNXaddfuncdest(env, results, dest), 0)
            with self.assertRaises(RuntimeError):
                vx.VRNXlpopt(env, lp)
            self.assertEqual(vx.VRNXdelfuncdest(env, results, dest), 0)
            self.assertEqual(vx.VRNXgetstat(env, lp), 1)
            # outside a wrapper's call: the unraisable hook, as before
            self.assertEqual(seen, [])
            vx.messagewrap(dest, "direct\n")
            self.assertEqual(seen, [RuntimeError])
            self.assertEqual(sys.exc_info(), (None, None, None))
        finally:
            sys.unraisablehook = saved
        self.assertEqual(vx.VRNXgetnumcols(env, two_by_two(env)), 2)  # the library goes on
        close_env(env)


class DestinationAttributeExceptionTest(unittest.TestCase):
    """Item: an exception raised while the bridge assigns a destination's
    _error_string or reads and converts its _terminate is raised again from the
    wrapper's call like one raised by _write_wrap (the unraisable hook sees
    nothing); a destination without _terminate stays silent."""

    def test_each_attribute_reports(self):
        class SetterFails:
            _terminate = 0

            @property
            def _error_string(self):
                return ""

            @_error_string.setter
            def _error_string(self, value):
                raise RuntimeError("setter")

            def _write_wrap(self, text):
                pass

        class ReaderFails:
            @property
            def _terminate(self):
                raise RuntimeError("reader")

            def _write_wrap(self, text):
                pass

        class NotAnInt:
            _terminate = "one"

            def _write_wrap(self, text):
                pass

        class NoTerminate:
            def _write_wrap(self, text):
                pass

        cases = [(SetterFails, RuntimeError), (ReaderFails, RuntimeError), (NotAnInt, TypeError), (NoTerminate, None)]
        for cls, expected in cases:
            with self.subTest(destination=cls.__name__):
                seen = []
                saved = sys.unraisablehook
                sys.unraisablehook = lambda u: seen.append((u.exc_type, u.object))
                dest = cls()
                env = new_env()
                try:
                    error = channels(env)[2]
                    self.assertEqual(vx.VRNXaddfuncdest(env, error, dest), 0)
                    if expected is None:
                        self.assertNotEqual(vx.VRNXsetintparam(env, 1, 1), 0)  # unknown number: a message
                    else:
                        with self.assertRaises(expected):
                            vx.VRNXsetintparam(env, 1, 1)
                finally:
                    sys.unraisablehook = saved
                self.assertEqual(seen, [])
                self.assertEqual(vx.VRNXgetnumcols(env, two_by_two(env)), 2)  # the library goes on
                close_env(env)


class PathNulTest(unittest.TestCase):
    """Item: a file name holding a NUL character is refused (ValueError), as
    Python's own file functions refuse it, instead of being cut there."""

    def test_embedded_nul(self):
        import tempfile
        env = new_env()
        lp = two_by_two(env)
        with tempfile.TemporaryDirectory() as d:
            cut = os.path.join(d, "model.mps")
            with self.assertRaises(ValueError):
                vx.VRNXwriteprob(env, lp, cut + "\0.mps", None)
            self.assertFalse(os.path.exists(cut))
            self.assertEqual(vx.VRNXwriteprob(env, lp, cut, None), 0)
            with self.assertRaises(ValueError):
                vx.VRNXreadcopyprob(env, lp, cut + "\0.gz", None)
        self.assertEqual(vx.VRNXgetnumcols(env, lp), 2)
        close_env(env)


class CallsDuringASolveTest(unittest.TestCase):
    """Item: a problem being optimized and its environment are in use: freeing
    the problem or closing the environment from a message destination during
    the solve answers 1804 and frees nothing; the solve goes on."""

    def test_free_and_close_from_a_destination(self):
        env = new_env()
        lp = afiro(env)
        answers = []

        class Meddler:
            def _write_wrap(self, text):
                if answers:
                    return
                lp_cell = vx.new_VRNLPptrPtr()
                vx.VRNLPptrPtr_assign(lp_cell, lp)
                answers.append(vx.VRNXfreeprob(env, lp_cell))
                answers.append(vx.VRNXlpopt(env, lp))
                env_cell = vx.new_VRNENVptrPtr()
                vx.VRNENVptrPtr_assign(env_cell, env)
                answers.append(vx.VRNXcloseVIRNO(env_cell))
                answers.append(vx.VRNLPptrPtr_value(lp_cell) is not None)

        dest = Meddler()
        results = channels(env)[0]
        self.assertEqual(vx.VRNXaddfuncdest(env, results, dest), 0)
        self.assertEqual(vx.VRNXsetintparam(env, vx.VRN_PARAM_SIMDISPLAY, 2), 0)
        self.assertEqual(vx.VRNXlpopt(env, lp), 0)
        self.assertEqual(answers, [1804, 1804, 1804, True])
        self.assertEqual(vx.VRNXgetstat(env, lp), STAT_OPTIMAL)
        self.assertEqual(vx.VRNXdelfuncdest(env, results, dest), 0)
        self.assertEqual(vx.VRNXgetnumcols(env, lp), 32)
        close_env(env)


class QuadraticObjectiveTest(unittest.TestCase):
    """Item: the wrappers of the quadratic-objective group load, change and
    read Q (values as loaded, a pair counted twice, a short space refused)."""

    def test_load_change_and_read(self):
        env = new_env()
        lp = two_by_two(env)
        beg, cnt, ind = ints([0, 2]), ints([2, 1]), ints([0, 1, 0])
        val = doubles([4, 1, 1])
        self.assertEqual(vx.VRNXcopyquad(env, lp, beg, cnt, ind, val), 0)
        self.assertEqual(vx.VRNXgetnumquad(env, lp), 2)
        self.assertEqual(vx.VRNXgetnumqpnz(env, lp), 3)
        coef = vx.new_doublePtr()
        self.assertEqual(vx.VRNXgetqpcoef(env, lp, 1, 0, coef), 0)
        self.assertEqual(vx.doublePtr_value(coef), 1.0)
        self.assertEqual(vx.VRNXchgqpcoef(env, lp, 1, 1, 5.0), 0)
        out = [10, 0, 1]
        self.assertEqual(vx.VRNXgetquad(env, lp, out), 0)
        self.assertEqual(out, [[0, 2], [0, 1, 0, 1], [4.0, 1.0, 1.0, 5.0]])
        self.assertEqual(vx.VRNXgetquad(env, lp, [2, 0, 1]), 1207)
        self.assertEqual(vx.VRNXgetquad(env, lp, [10, 0, 2]), 1200)
        self.assertEqual(vx.VRNXcopyqpsep(env, lp, doubles([0, 2])), 0)
        self.assertEqual(vx.VRNXgetnumqpnz(env, lp), 1)
        with self.assertRaises(CLEAR):  # fewer values than columns
            vx.VRNXcopyqpsep(env, lp, doubles([1]))
        close_env(env)

    def test_indefinite_certificate(self):
        """A vector of length 1 with x'Qx < 0 for Q = [[1, 2], [2, 1]],
        checked here; 5014 for a positive semidefinite Q, 5004 without Q."""
        env = new_env()
        lp = two_by_two(env)
        x = doubles([0, 0])
        self.assertEqual(vx.VRNXqpindefcertificate(env, lp, x), 5004)
        beg, cnt, ind = ints([0, 2]), ints([2, 2]), ints([0, 1, 0, 1])
        self.assertEqual(vx.VRNXcopyquad(env, lp, beg, cnt, ind, doubles([1, 2, 2, 1])), 0)
        self.assertEqual(vx.VRNXqpindefcertificate(env, lp, x), 0)
        v = [vx.doubleArray___getitem__(x, i) for i in range(2)]
        self.assertAlmostEqual(v[0] * v[0] + v[1] * v[1], 1.0, places=12)
        self.assertLess(v[0] * v[0] + 4 * v[0] * v[1] + v[1] * v[1], 0.0)
        self.assertEqual(vx.VRNXcopyquad(env, lp, beg, cnt, ind, doubles([2, 1, 1, 2])), 0)
        self.assertEqual(vx.VRNXqpindefcertificate(env, lp, x), 5014)
        close_env(env)


class EveryWrapperTest(unittest.TestCase):
    """Every wrapper of the generator: an argument of a wrong kind, short
    arrays and counts beyond the int range raise a clear exception; nothing
    crashes the interpreter."""

    @classmethod
    def setUpClass(cls):
        gen = load_generator()
        cls.wrappers, _ = gen.build(SOURCE_DIR, os.path.join(BUILD_DIR, "generated", "include"))

    def good_args(self, w, env, lp):
        """Arguments that convert: handles, small values, one-element holders."""
        args = []
        for kind, ps, arg in w.pyargs:
            ctype = w.ctype(ps[0])
            if kind == "handle":
                base = ctype.replace("const ", "").strip()
                args.append(env if "ENV" in base else lp if "LP" in base else None)
            elif kind == "int_value" or kind == "long_value":
                args.append(0)
            elif kind == "double_value":
                args.append(0.0)
            elif kind == "double_array":
                args.append(vx.new_doubleArray(1))
            elif kind == "int_array":
                args.append(vx.new_intArray(1))
            elif kind == "long_array":
                args.append(vx.new_longArray(1))
            elif kind == "text_arg":
                args.append("/nonexistent-dir/wrapper-test")
            elif kind == "byte_chars":
                args.append(b"L")
            elif kind == "name_list":
                args.append([b"n"])
            elif kind in ("c_address", "handle_cell", "presolved_cell", "callback"):
                args.append(None)
            elif kind == "byte_list":
                args.append([0])
            elif kind == "matrix_triple":
                args.append([0, 0, 0])
            elif kind in ("message_out", "text_store_out"):
                args.append([])
            elif kind == "chars_out":
                args.append([0, 0])
            elif kind in ("name_store_out", "matrix_out"):
                args.append([0, 0, 0])
            else:
                args.append(None)
        return args

    def call(self, w, args):
        fn = getattr(vx, w.pyname)
        try:
            fn(*args)
        except CLEAR:
            return "raised"
        return "returned"

    def test_wrong_kinds_short_arrays_long_counts(self):
        skip = {"VRNXcloseVIRNO", "VRNXopenVIRNO", "VRNXfreeprob", "VRNXaddfuncdest", "VRNXdelfuncdest",
                "VRNXsetterminate", "VRNXreadcopyparam", "VRNXwriteparam"}
        env = new_env()
        lp = two_by_two(env)
        checked = 0
        for w in self.wrappers:
            if w.pyname in skip:
                continue
            good = self.good_args(w, env, lp)
            for k, (kind, ps, arg) in enumerate(w.pyargs):
                # a wrong kind: an object no conversion takes
                if kind not in ("pyobject_add", "pyobject_del", "callback"):
                    args = list(good)
                    args[k] = object()
                    with self.subTest(wrapper=w.pyname, argument=k + 1, case="wrong kind"):
                        self.assertEqual(self.call(w, args), "raised")
                        checked += 1
                # a count beyond the int range
                if kind == "int_value":
                    args = list(good)
                    args[k] = 2 ** 40 + 1
                    with self.subTest(wrapper=w.pyname, argument=k + 1, case="long count"):
                        self.assertEqual(self.call(w, args), "raised")
                        checked += 1
            # short arrays: every count of the wrapper 3 with its one-element holders
            counts = [k for k, (kind, ps, arg) in enumerate(w.pyargs)
                      if kind == "int_value" and ps[0] != "begin" and
                      any(ps[0] in e.replace("(", " ").replace(")", " ").replace(",", " ").replace("-", " ").split()
                          for e in w.extent.values())]
            if counts:
                args = list(good)
                for k in counts:
                    args[k] = 3
                with self.subTest(wrapper=w.pyname, case="short arrays"):
                    self.assertEqual(self.call(w, args), "raised")
                    checked += 1
            # a problem of another, closed environment
        self.assertGreater(checked, 200)
        self.assertEqual(vx.VRNXgetnumcols(env, lp), 2)
        close_env(env)


if __name__ == "__main__":
    unittest.main()
