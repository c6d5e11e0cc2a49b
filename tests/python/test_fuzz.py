"""An argument fuzz over every function of the method table: wrong kinds, None,
out-of-range ints, foreign, freed and closed handles, forged and freed
addresses, short holders, long counts, deleted records.  Every call returns or
raises one of the documented exception classes; nothing crashes (in the
sanitizer build, nothing reports), nothing is left pending, and repeating the
refused calls leaves no memory allocated."""
import gc
import os
import random
import re
import sys
import tempfile
import unittest

from vrnpy_support import HEAP_SLACK, STATUS_CHECKER, Environment, heap_bytes, netlib_model, vx

HERE = os.path.dirname(os.path.abspath(__file__))
ALLOWED = (TypeError, ValueError, OverflowError, IndexError, MemoryError, AttributeError)
ARITY = re.compile(r"takes (exactly|at least|at most|no) (\w+ )?arguments? \(\d+ given\)|takes exactly one argument")


def table_methods():
    out = []
    with open(os.path.join(HERE, "manifest_methods.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, how = line.split()
                if how == "built":
                    out.append(name)
    return out


def arities(fn):
    """The argument counts the function's tuple parser accepts (calls it
    with None in every place for those)."""
    ok = []
    for k in range(0, 90):
        try:
            fn(*([None] * k))
        except TypeError as e:
            if ARITY.search(str(e)):
                continue
        except ALLOWED:
            pass
        ok.append(k)
    return ok


class Record:
    """A proxy class for the records, so that an owning record object that
    goes is freed by its destructor."""


def register_records():
    for rec in ("vrniodevice", "vrnserializer", "vrndeserializer", "cb_struct"):
        cls = type(rec, (Record,), {"__swig_destroy__": getattr(vx, "delete_" + rec)})
        getattr(vx, rec + "_swigregister")(cls)


class Context:
    """A fresh environment and problem per function, and the value pool."""

    def __init__(self):
        self.E = Environment()
        self.env = self.E.env
        self.lp = self.E.read(netlib_model("afiro"))
        # a problem freed, an environment closed with its problem
        E2 = Environment()
        self.closed_lp = E2.read(netlib_model("afiro"))
        self.closed_env = E2.env
        E2.close()
        st = vx.new_intPtr()
        gone = vx.VRNXcreateprob(self.env, st, "gone")
        cell = vx.new_VRNLPptrPtr()
        vx.VRNLPptrPtr_assign(cell, gone)
        vx.VRNXfreeprob(self.env, cell)
        self.freed_lp = gone
        deleted_holder = vx.new_intPtr()
        vx.delete_intPtr(deleted_holder)
        deleted_record = vx.new_cb_struct()
        vx.delete_cb_struct(deleted_record)
        freed_addr = vx.int_list_to_C_array([1, 2])
        vx.free_int_C_array(freed_addr)
        dead_lock = vx.init_callback_lock()
        vx.finit_callback_lock(dead_lock)
        handle = type("H", (), {})()
        handle._lock = 12345678
        self.values = [
            self.env, self.lp, self.freed_lp, self.closed_env, self.closed_lp,
            None, 0, 1, -1, 3, 1000, 2 ** 31 - 1, 2 ** 31, -2 ** 31 - 1, 2 ** 63, -2 ** 64 - 5, 1.5, float("nan"),
            "text", "a\0b", "\udcff", b"bytes", b"", b"U", [], [1, 2, 3], [b"n", None], [0.5, 2], ["s"], (1,), {},
            object(), handle,
            vx.new_intPtr(), vx.new_doublePtr(), vx.new_vrnlongPtr(), vx.new_VRNLPptrPtr(), vx.new_VRNENVptrPtr(),
            vx.new_VRNCHANNELptrPtr(), vx.new_intArray(1), vx.new_doubleArray(1), vx.new_longArray(1),
            vx.new_doubleArray(64), deleted_holder,
            12345678, freed_addr, vx.int_list_to_C_array([0, 1]), vx.double_list_to_C_array([1.0]),
            vx.new_cb_struct(), deleted_record, vx.new_vrniodevice(), vx.new_vrnserializer(),
            vx.pack_env_lp_ptr(self.env, self.lp), [0, 12345678], vx.init_callback_lock(), dead_lock,
            # window, output, info and handle lists
            [0, 0, 0], [0, 0], [64], [2 ** 40, 0, 5], [0, -1], [-1, 0, 3], [3, 2],
            [0, 210, []], [0, 201, vx.new_doublePtr()], [0, 204, vx.new_doublePtr()], [0, 220, vx.new_vrnlongPtr()],
            [object(), []], [0, object(), []], [0, None, None],
        ]

    def close(self):
        for flag in (vx.unset_py_terminator, vx.unset_vrn_terminator):
            flag()
        vx.set_status_checker(STATUS_CHECKER)
        register_records()
        self.values = None
        gc.collect()
        self.E.close()


class FuzzTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cwd = os.getcwd()
        cls.tmp = tempfile.TemporaryDirectory()
        os.chdir(cls.tmp.name)  # files the fuzz makes stay out of the tree
        register_records()
        cls.methods = table_methods()
        cls.unraisable = []
        cls.old_hook = sys.unraisablehook
        sys.unraisablehook = lambda u: cls.unraisable.append(u.exc_type)

    @classmethod
    def tearDownClass(cls):
        sys.unraisablehook = cls.old_hook
        os.chdir(cls.cwd)
        cls.tmp.cleanup()

    def call(self, name, fn, args, refused):
        try:
            fn(*args)
        except ALLOWED:
            refused.append((fn, args))
        except BaseException as e:  # noqa: B902 - anything else is a fault
            self.fail("%s%r raised %s: %s" % (name, tuple(map(repr, args)), type(e).__name__, e))
        self.assertEqual(sys.exc_info(), (None, None, None))

    def test_every_method(self):
        rng = random.Random(42)
        total = 0
        refused_all = []
        self.assertEqual(len(self.methods), 549)
        for name in self.methods:
            fn = getattr(vx, name)
            ctx = Context()
            try:
                counts = arities(fn)
                self.assertTrue(counts, name)
                refused = []
                for k in counts[:2]:
                    base = [None] * k
                    # one argument at a time through the whole pool
                    for pos in range(k):
                        for v in ctx.values:
                            args = list(base)
                            args[pos] = v
                            self.call(name, fn, args, refused)
                            total += 1
                    # random combinations
                    for _ in range(40 if k else 1):
                        args = [rng.choice(ctx.values) for _ in range(k)]
                        self.call(name, fn, args, refused)
                        total += 1
                refused_all.extend(rng.sample(refused, min(len(refused), 40)))
            finally:
                ctx.close()
        self.assertGreater(total, 50000)
        # the refused calls again, many times: the heap does not grow
        # (their arguments refer to objects closed meanwhile, which is the point)
        def again():
            for fn, args in refused_all:
                try:
                    fn(*args)
                except ALLOWED:
                    pass

        again()
        gc.collect()
        before, blocks = heap_bytes(), sys.getallocatedblocks()
        for _ in range(5):
            again()
        gc.collect()
        # Each refused call runs five times here: under the sanitizer's exact
        # count, a block of 100 bytes left behind by the refusal of one
        # function sampled ten times adds 5,000 bytes; a small object (served
        # by the interpreter's own allocator) adds 50 blocks.
        self.assertLess(heap_bytes() - before, 4096 + HEAP_SLACK)
        self.assertLess(sys.getallocatedblocks() - blocks, 50)


class CallbackTimeFuzzTest(unittest.TestCase):
    """The callback-time wrappers inside a live callback record: the record of
    a bridge called from Python, and that of an engine call during a search
    (first call of a branch callback), with every other argument from the
    pool."""

    RECORD_FIRST = [n for n in table_methods() if n.startswith(("VRNXgetcallback", "VRNXcutcallback",
                                                                "VRNXbranchcallback", "VRNXcallbackset"))]

    def fuzz(self, rec, ctx, rng):
        count = 0
        for name in self.RECORD_FIRST:
            fn = getattr(vx, name)
            k = [n for n in arities(fn) if n > 0][0]
            for pos in range(1, k):
                for v in ctx.values:
                    args = [rec] + [None] * (k - 1)
                    args[pos] = v
                    self.call(name, fn, args)
                    count += 1
            for _ in range(30):
                self.call(name, fn, [rec] + [rng.choice(ctx.values) for _ in range(k - 1)])
                count += 1
        return count

    def call(self, name, fn, args):
        try:
            fn(*args)
        except ALLOWED:
            pass
        except BaseException as e:  # noqa: B902 - anything else is a fault
            self.fail("%s%r raised %s: %s" % (name, tuple(map(repr, args)), type(e).__name__, e))

    def test_inside_records(self):
        from mip_support import miplib_model
        from vrnpy_support import Callback, Handle
        self.assertEqual(len(self.RECORD_FIRST), 22)
        rng = random.Random(7)
        ctx = Context()
        counts = []
        try:
            h = Handle()
            h._lock = vx.init_callback_lock()
            h._MIP_callback = Callback(ctx.E, lambda cb: counts.append(self.fuzz(cb._cbstruct, ctx, rng)))
            self.assertEqual(vx.mipcallbackfuncwrap(ctx.env, None, 101, h), 0)
            vx.finit_callback_lock(h._lock)
            E = ctx.E
            lp = E.read(miplib_model("p0033"))
            E.handle._branch_callback = Callback(E, lambda cb: counts.append(self.fuzz(cb._cbstruct, ctx, rng))
                                                 if len(counts) < 2 else None)
            self.assertEqual(vx.VRNXsetbranchcallbackfunc(E.env, E.handle), 0)
            vx.VRNXmipopt(E.env, lp)
            vx.VRNXsetbranchcallbackfunc(E.env, None)
            E.reraise()
        finally:
            ctx.close()
        self.assertEqual(len(counts), 2)
        self.assertGreater(min(counts), 1000)


if __name__ == "__main__":
    unittest.main()
