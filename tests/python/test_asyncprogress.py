"""VRNEgetasyncmipprogress from a second Python thread while VRNXmipopt runs
on misc03 (the wrapper releases the interpreter lock; the entry is called
through ctypes on the library the module loaded): node counts never go down,
the incumbent never gets worse, no bound passes the optimum, values come only
when better than the caller's previous incumbent and are then feasible on the
model as read back through the query wrappers, with the objective reported; a
short value array gives 1207; a problem not being solved gives 0 and a zeroed
record."""
import ctypes
import os
import threading
import time
import unittest

from mip_support import Model, miplib_model, miplib_optimum
from vrnpy_support import BUILD_DIR, Environment, vx


class Progress(ctypes.Structure):
    _fields_ = [("nodecnt", ctypes.c_longlong), ("word_a", ctypes.c_int), ("word_b", ctypes.c_int),
                ("pointer", ctypes.c_void_p), ("nodesleft", ctypes.c_longlong), ("incumbent", ctypes.c_double),
                ("bestbound", ctypes.c_double), ("reserved", ctypes.c_longlong), ("numvalues", ctypes.c_int),
                ("values", ctypes.POINTER(ctypes.c_double))]


LIB = ctypes.CDLL(os.path.join(BUILD_DIR, "libvirno1271.so"))
GET = LIB.VRNEgetasyncmipprogress
GET.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int, ctypes.POINTER(Progress),
                ctypes.c_double]
GET.restype = ctypes.c_int


def poll(env, lp, space, values, previous):
    cell = ctypes.c_void_p(int(lp))
    p = Progress()
    p.values = values
    st = GET(ctypes.c_void_p(int(env)), ctypes.byref(cell), space, ctypes.byref(p), previous)
    return st, p


class AsyncProgressTest(unittest.TestCase):
    def test_a_problem_not_being_solved_gives_a_zeroed_record(self):
        with Environment() as E:
            lp = E.read(miplib_model("p0033"))
            n = vx.VRNXgetnumcols(E.env, lp)
            values = (ctypes.c_double * n)(*([-1.0] * n))
            for solved in (False, True):
                if solved:
                    self.assertEqual(E.run(vx.VRNXmipopt, lp), 0)
                st, p = poll(E.env, lp, n, values, 1e75)
                self.assertEqual(st, 0)
                self.assertEqual((p.nodecnt, p.nodesleft, p.numvalues, p.word_a), (0, 0, 0, 0))
                self.assertEqual((p.incumbent, p.bestbound), (1e75, -1e75))
                self.assertEqual(values[0], -1.0)

    def test_a_second_thread_sees_the_search_go_forward(self):
        optimum = miplib_optimum("misc03")
        for threads in (1, 4):
            with Environment() as E:
                E.setint(vx.VRN_PARAM_THREADS, threads)
                E.setint(vx.VRN_PARAM_PARALLELMODE, 1)
                E.setint(vx.VRN_PARAM_MIPDISPLAY, 0)
                lp = E.read(miplib_model("misc03"))
                model = Model(E.env, lp)
                n = model.n
                values = (ctypes.c_double * n)()
                done = threading.Event()
                seen, handed, statuses = [], [], []

                def watch():
                    previous = 1e75
                    while not done.is_set():
                        st, p = poll(E.env, lp, n, values, previous)
                        statuses.append(st)
                        if st == 0 and p.nodecnt > 0:
                            seen.append((p.nodecnt, p.nodesleft, p.incumbent, p.bestbound))
                        if st == 0 and p.numvalues == n:
                            handed.append((p.incumbent, list(values)))
                            previous = p.incumbent
                        if st == 0 and p.incumbent < 1e75:
                            short, _ = poll(E.env, lp, n - 1, values, 1e75)
                            statuses.append(("short", short))
                        time.sleep(0.0002)

                watcher = threading.Thread(target=watch)
                watcher.start()
                try:
                    self.assertEqual(E.run(vx.VRNXmipopt, lp), 0)
                finally:
                    done.set()
                    watcher.join()
                what = "%d threads" % threads
                print("%s: %d polls, %d running, %d handed" % (what, len(statuses), len(seen), len(handed)))
                for s in statuses:
                    if isinstance(s, tuple):
                        # The search may have ended between the two polls.
                        self.assertIn(s[1], (0, 1207), what)
                    else:
                        self.assertEqual(s, 0, what)
                for i, (nodes, left, inc, bound) in enumerate(seen):
                    self.assertGreaterEqual(left, 0, what)
                    self.assertLessEqual(bound, optimum + 1e-6, what)
                    self.assertLessEqual(bound, inc + 1e-9, what)
                    if i:
                        self.assertGreaterEqual(nodes, seen[i - 1][0], what)
                        self.assertLessEqual(inc, seen[i - 1][2] + 1e-9, what)
                for i, (inc, x) in enumerate(handed):
                    if i:
                        self.assertLess(inc, handed[i - 1][0], what)
                    self.assertTrue(model.feasible(x), (what, model.violation(x)))
                    self.assertAlmostEqual(model.value(x), inc, delta=1e-6 * max(1.0, abs(inc)), msg=what)
                    self.assertGreaterEqual(inc, optimum - 1e-6, what)


if __name__ == "__main__":
    unittest.main()
