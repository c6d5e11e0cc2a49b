#!/usr/bin/env python3
"""Figures of the Python module: the cost of a wrapper call (VRNXgetnumcols,
VRNXgetx on 10^5 values), of a callback bridge call (from Python and from the
engine), and the Netlib solve times with and without an observing callback.

    VIRNO_BUILD_DIR=build-rel python3 bench/bench_python.py [--models a,b,...] [--method M] [--repeat R]

Nothing here asserts a time; the script prints its table.  With an LP callback
installed the simplex never starts with sifting (on very wide problems, such as
fit2d, the path and the iteration count then differ)."""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
os.environ.setdefault("VIRNO_SOURCE_DIR", os.path.join(HERE, ".."))

from vrnpy_support import Callback, Environment, Handle, NETLIB_DIR, netlib_model, vx  # noqa: E402


def per_call(fn, loops):
    """Seconds per call of fn, the best of five rounds of loops calls."""
    best = None
    for _ in range(5):
        t = time.perf_counter()
        for _ in range(loops):
            fn()
        t = (time.perf_counter() - t) / loops
        best = t if best is None or t < best else best
    return best


def wrapper_costs():
    with Environment() as E:
        env = E.env
        st = vx.new_intPtr()
        lp = vx.VRNXcreateprob(env, st, "wide")
        n = 100000
        assert vx.VRNXnewcols(env, lp, n, 0, 0, 0, b"", []) == 0
        assert vx.VRNXlpopt(env, lp) == 0
        x = vx.new_doubleArray(n)
        getnumcols = vx.VRNXgetnumcols
        getx = vx.VRNXgetx
        t_cols = per_call(lambda: getnumcols(env, lp), 200000)
        t_x = per_call(lambda: getx(env, lp, x, 0, n - 1), 2000)
        empty = per_call(lambda: None, 200000)
        print("wrapper call  VRNXgetnumcols           %8.3f us per call (an empty lambda: %.3f us)" %
              (t_cols * 1e6, empty * 1e6))
        print("wrapper call  VRNXgetx, 10^5 values    %8.3f us per call, %.3f ns per value" %
              (t_x * 1e6, t_x * 1e9 / n))
        vx.delete_intPtr(st)


def bridge_costs():
    with Environment() as E:
        h = Handle()
        h._lock = vx.init_callback_lock()
        calls = [0]

        def body(cb):
            calls[0] += 1

        h._simplex_callback = Callback(E, body)
        bridge = vx.lpcallbackfuncwrap
        env = E.env
        t = per_call(lambda: bridge(env, None, 1, h), 100000)
        print("bridge call   lpcallbackfuncwrap from Python, one callback   %8.3f us per call" % (t * 1e6))
        # the same with the callback reading the iteration count
        h._simplex_callback = Callback(E, lambda cb: vx.fast_getcallbackinfo(cb._cbstruct, 20, RuntimeError))
        t = per_call(lambda: bridge(env, None, 1, h), 100000)
        print("bridge call   ... with fast_getcallbackinfo in the callback  %8.3f us per call" % (t * 1e6))
        vx.finit_callback_lock(h._lock)


def solve_time(model, method, observe):
    with Environment() as E:
        E.setint(vx.VRN_PARAM_LPMETHOD, method)
        lp = E.read(netlib_model(model))
        calls = [0]
        if observe:
            def body(cb):
                calls[0] += 1
                vx.fast_getcallbackinfo(cb._cbstruct, 20, RuntimeError)
            E.callback("continuous", body)
        t = time.perf_counter()
        st = E.run(vx.VRNXlpopt, lp)
        t = time.perf_counter() - t
        return st, vx.VRNXgetstat(E.env, lp), vx.VRNXgetitcnt(E.env, lp), t, calls[0]


def best_solve(model, method, observe, repeat):
    """The fastest of repeat solves (the machine is shared)."""
    runs = [solve_time(model, method, observe) for _ in range(repeat)]
    return min(runs, key=lambda r: r[3])


def netlib_times(models, method, repeat):
    print()
    print("%-10s %6s %8s %10s %10s %8s %12s" % ("model", "status", "iters", "plain s", "observed s", "calls",
                                                 "us per call"))
    tp = to = 0.0
    ncalls = 0
    for m in models:
        try:
            st0, stat0, it0, t0, _ = best_solve(m, method, False, repeat)
        except RuntimeError as e:
            print("%-10s unreadable (%s)" % (m, e))
            continue
        st1, stat1, it1, t1, calls = best_solve(m, method, True, repeat)
        same = (st0, stat0, it0) == (st1, stat1, it1)
        tp += t0
        to += t1
        ncalls += calls
        extra = (t1 - t0) / calls * 1e6 if calls else 0.0
        print("%-10s %6d %8d %10.3f %10.3f %8d %12.2f%s" % (m, stat0, it0, t0, t1, calls, extra,
                                                             "" if same else "  (iterations differ: %d)" % it1))
    print("%-10s %6s %8s %10.3f %10.3f %8d %12.2f" % ("total", "", "", tp, to, ncalls,
                                                       (to - tp) / ncalls * 1e6 if ncalls else 0.0))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--models", help="comma-separated Netlib models (default: all of optima.tsv)")
    ap.add_argument("--method", type=int, default=0, help="LPMETHOD of the solves (default 0)")
    ap.add_argument("--repeat", type=int, default=3, help="solves per model and mode, the fastest counts")
    ap.add_argument("--skip-netlib", action="store_true", help="print only the call costs")
    a = ap.parse_args()
    wrapper_costs()
    bridge_costs()
    if a.skip_netlib:
        return
    if a.models:
        models = a.models.split(",")
    else:
        with open(os.path.join(NETLIB_DIR, "optima.tsv"), encoding="utf-8") as f:
            models = [l.split()[0] for l in f if l.strip() and not l.startswith("model")]
    netlib_times(models, a.method, a.repeat)


if __name__ == "__main__":
    main()
