"""MIP models for the tests: the MIPLIB 3 models of ../shared, their optima
and reference solutions, a model as read back through the query wrappers, and
the checks a test makes itself on a solution (feasibility on that model, the
objective c.x)."""
import gzip
import os

from vrnpy_support import SOURCE_DIR, vx

MIPLIB_DIR = os.environ.get("VIRNO_MIPLIB_DIR", os.path.join(SOURCE_DIR, "..", "shared", "models", "miplib3"))
FEAS_TOL = 1e-6
INT_TOL = 1e-5


def miplib_model(name):
    return os.path.join(MIPLIB_DIR, name + ".mps.gz")


def miplib_optimum(name):
    """The optimum of optima.tsv (the integer objective)."""
    with open(os.path.join(MIPLIB_DIR, "optima.tsv"), encoding="utf-8") as f:
        for line in f:
            cols = line.split()
            if cols and cols[0] == name:
                return float(cols[1])
    raise KeyError(name)


def miplib_solution(name):
    """{column name: value} of the reference solution."""
    out = {}
    with gzip.open(os.path.join(MIPLIB_DIR, "solutions", name + ".sol.gz"), "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            col, val = line.split()
            out[col] = float(val)
    return out


def doubles(fn, env, lp, n):
    arr = vx.new_doubleArray(max(n, 1))
    st = fn(env, lp, arr, 0, n - 1) if n > 0 else 0
    if st:
        raise RuntimeError("%s: status %d" % (fn.__name__, st))
    return vx.doubleArraytoList(arr, n)


class Model:
    """A problem as the query wrappers give it back: objective, rows (sparse),
    senses, right-hand sides, bounds, column types and names."""

    def __init__(self, env, lp):
        self.n = n = vx.VRNXgetnumcols(env, lp)
        self.m = m = vx.VRNXgetnumrows(env, lp)
        self.obj = doubles(vx.VRNXgetobj, env, lp, n)
        self.rhs = doubles(vx.VRNXgetrhs, env, lp, m)
        self.lb = doubles(vx.VRNXgetlb, env, lp, n)
        self.ub = doubles(vx.VRNXgetub, env, lp, n)
        self.sense = self.chars(vx.VRNXgetsense, env, lp, m)
        self.ctype = self.chars(vx.VRNXgetctype, env, lp, n)
        self.rngval = doubles(vx.VRNXgetrngval, env, lp, m)
        need = [0, 0, m - 1]
        vx.VRNXgetrows(env, lp, need)
        window = [max(need[0], 1), 0, m - 1]
        st = vx.VRNXgetrows(env, lp, window)
        if st:
            raise RuntimeError("VRNXgetrows: status %d" % st)
        beg, ind, val = window
        beg = beg + [len(ind)]
        self.rows = [list(zip(ind[beg[i]:beg[i + 1]], val[beg[i]:beg[i + 1]])) for i in range(m)]
        names = [0, 0, n - 1]
        vx.VRNXgetcolname(env, lp, names)
        names = [names[0], 0, n - 1]
        vx.VRNXgetcolname(env, lp, names)
        self.colnames = names

    @staticmethod
    def chars(fn, env, lp, k):
        out = [0, k - 1]
        st = fn(env, lp, out)
        if st:
            raise RuntimeError("%s: status %d" % (fn.__name__, st))
        return out[0].decode()

    def value(self, x):
        return sum(c * v for c, v in zip(self.obj, x))

    def violation(self, x):
        """The largest violation of a bound, a row or an integrality by x
        (0.0 for a feasible point), and where it lies."""
        worst, where = 0.0, None
        for j in range(self.n):
            for v, w in ((self.lb[j] - x[j], "lb"), (x[j] - self.ub[j], "ub")):
                if v > worst:
                    worst, where = v, (w, j)
            if self.ctype[j] in "BI":
                v = abs(x[j] - round(x[j]))
                if v > INT_TOL and v > worst:
                    worst, where = v, ("int", j)
        for i, row in enumerate(self.rows):
            a = sum(v * x[j] for j, v in row)
            s, r = self.sense[i], self.rhs[i]
            if s == "R":
                lo, hi = min(r, r + self.rngval[i]), max(r, r + self.rngval[i])
            else:
                lo = r if s in "EG" else -float("inf")
                hi = r if s in "EL" else float("inf")
            scale = 1.0 + abs(r)
            v = max(lo - a, a - hi) / scale
            if v > worst:
                worst, where = v, ("row", i)
        return worst, where

    def feasible(self, x):
        return self.violation(x)[0] <= FEAS_TOL
