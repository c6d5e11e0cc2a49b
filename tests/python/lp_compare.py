"""The LP solve of lp_reference.c made through the module: the same calls in
the same order, the results in the same form (doubles as the hex digits of
their bit patterns), so that a test compares the two outputs line by line."""
import os
import struct
import subprocess

from vrnpy_support import Environment, netlib_model, vx

REFERENCE = os.environ.get("VIRNO_LP_REFERENCE", "")
OPTIMIZERS = {"primopt": vx.VRNXprimopt, "dualopt": vx.VRNXdualopt, "siftopt": vx.VRNXsiftopt,
              "lpopt": vx.VRNXlpopt}


def bits(v):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", v))[0]


def picks(count):
    out = []
    for c in (0, count // 2, count - 1):
        if 0 <= c < count and (not out or out[-1] != c):
            out.append(c)
    return out


def run_reference(*args):
    """The lines of the C program run with args: {key: [values]}."""
    run = subprocess.run([REFERENCE, *[str(a) for a in args]], capture_output=True, text=True, check=True)
    out = {}
    for line in run.stdout.splitlines():
        key, *vals = line.split(" ")
        out[key] = vals
    return out


def reference(model, optimizer, lpmethod, preind):
    """The lines of the C program: {key: [values]}."""
    return run_reference(netlib_model(model), optimizer, lpmethod, preind)


def through_module(model, optimizer, lpmethod, preind):
    """The same solve and queries through the wrappers."""
    out = {}
    with Environment() as E:
        E.setint(vx.VRN_PARAM_LPMETHOD, lpmethod)
        E.setint(vx.VRN_PARAM_PREIND, preind)
        E.setint(vx.VRN_PARAM_PARALLELMODE, 1)
        lp = E.read(netlib_model(model))
        env = E.env
        rc = E.run(OPTIMIZERS[optimizer], lp)
        n, m = vx.VRNXgetnumcols(env, lp), vx.VRNXgetnumrows(env, lp)
        out["status"] = [str(rc), str(vx.VRNXgetstat(env, lp))]
        obj = vx.new_doublePtr()
        ost = vx.VRNXgetobjval(env, lp, obj)
        out["objective"] = [str(ost), bits(vx.doublePtr_value(obj))]
        out["itcnt"] = [str(vx.VRNXgetitcnt(env, lp))]

        def doubles(key, st, arr, k):
            out["rc:" + key] = [str(st)]
            out[key] = [bits(vx.doubleArray___getitem__(arr, i)) for i in range(k)]

        def ints(key, arr, k):
            out[key] = [str(vx.intArray___getitem__(arr, i)) for i in range(k)]

        def zeroed(k):
            a = vx.new_doubleArray(k + 1)
            for i in range(k):
                vx.doubleArray___setitem__(a, i, 0.0)
            return a

        x, pi, slack, dj = zeroed(n), zeroed(m), zeroed(m), zeroed(n)
        doubles("x", vx.VRNXgetx(env, lp, x, 0, n - 1), x, n)
        doubles("pi", vx.VRNXgetpi(env, lp, pi, 0, m - 1), pi, m)
        doubles("slack", vx.VRNXgetslack(env, lp, slack, 0, m - 1), slack, m)
        doubles("dj", vx.VRNXgetdj(env, lp, dj, 0, n - 1), dj, n)
        cstat, rstat, head = vx.new_intArray(n + 1), vx.new_intArray(m + 1), vx.new_intArray(m + 1)
        for a, k in ((cstat, n), (rstat, m), (head, m)):
            for i in range(k):
                vx.intArray___setitem__(a, i, 0)
        out["rc:base"] = [str(vx.VRNXgetbase(env, lp, cstat, rstat))]
        ints("cstat", cstat, n)
        ints("rstat", rstat, m)
        headx = zeroed(m)
        out["rc:bhead"] = [str(vx.VRNXgetbhead(env, lp, head, headx))]
        ints("head", head, m)
        doubles("headx", 0, headx, m)
        del out["rc:headx"]
        for i in picks(m):
            for name, fn, k in (("binvrow", vx.VRNXbinvrow, m), ("binvcol", vx.VRNXbinvcol, m),
                                ("binvarow", vx.VRNXbinvarow, n)):
                v = zeroed(k)
                doubles("%s:%d" % (name, i), fn(env, lp, i, v), v, k)
        for j in picks(n):
            v = zeroed(m)
            doubles("binvacol:%d" % j, vx.VRNXbinvacol(env, lp, j, v), v, m)
        v = zeroed(m)
        for i in range(m):
            vx.doubleArray___setitem__(v, i, 1.0 / (i + 1))
        doubles("ftran", vx.VRNXftran(env, lp, v), v, m)
        for i in range(m):
            vx.doubleArray___setitem__(v, i, float(i % 3) - 1.0)
        doubles("btran", vx.VRNXbtran(env, lp, v), v, m)
    return out


def from_bits(h):
    return struct.unpack("<d", struct.pack("<Q", int(h, 16)))[0]
