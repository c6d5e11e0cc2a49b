"""Loads the extension module py35_virno1271 from the build tree for the tests.

The module's directory comes from VIRNO_BUILD_DIR.  In a sanitizer build the
library carries the AddressSanitizer runtime, which must be the first library of
the process: the test process then re-executes itself once with the runtime
preloaded (LD_PRELOAD) and leak detection off (the interpreter keeps memory to
the end on purpose); an allocation the sanitizer cannot serve fails as it would
without it (a null result), so that the module's answer to it is what is tested.

heap_bytes() tells the bytes the process's allocator has handed out and not
taken back (HEAP_SLACK how far that reading may move with nothing leaked), for
the tests that check that repeated calls leave nothing behind.
"""
import ctypes
import os
import subprocess
import sys

BUILD_DIR = os.environ.get("VIRNO_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("VIRNO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def _sanitized():
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
            return any(line.strip() in ("VIRNO_SANITIZE:BOOL=ON", "VIRNO_SANITIZE:BOOL=TRUE") for line in f)
    except OSError:
        return False


def _ensure_asan():
    if not _sanitized() or "libasan" in os.environ.get("LD_PRELOAD", ""):
        return
    lib = subprocess.run(["gcc", "-print-file-name=libasan.so"], capture_output=True, text=True).stdout.strip()
    if not lib or not os.path.exists(lib):
        return
    env = dict(os.environ)
    env["LD_PRELOAD"] = lib
    env["ASAN_OPTIONS"] = "detect_leaks=0:allocator_may_return_null=1"
    # the sanitizer's dlopen stands in for the engine's, so that a library the
    # engine loads by name (the remote layer beside it) is not found through
    # the engine's $ORIGIN run path: the build tree is named instead
    env["LD_LIBRARY_PATH"] = os.pathsep.join(p for p in (BUILD_DIR, env.get("LD_LIBRARY_PATH", "")) if p)
    sys.stdout.flush()
    sys.stderr.flush()
    os.execve(sys.executable, list(sys.orig_argv), env)


_ensure_asan()
sys.path.insert(0, os.path.join(BUILD_DIR, "python"))
import py35_virno1271 as vx  # noqa: E402

MANIFEST = os.path.join(BUILD_DIR, "generated", "python", "py_manifest.txt")


# ---------------------------------------------------------------------------
# The bytes in use on the heap.  Unlike the resident set size, which follows
# the pages the allocator keeps mapped (and, under AddressSanitizer, the
# quarantine of freed blocks), this figure changes only by what is allocated
# and freed, so a growth over many calls is a leak whatever else the machine
# does.

class _Mallinfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks",
                                                     "fsmblks", "uordblks", "fordblks", "keepcost")]


def _heap_reader():
    process = ctypes.CDLL(None)
    # With the AddressSanitizer runtime loaded it serves every allocation: its
    # count is the bytes asked for by the blocks not yet freed (a freed block
    # leaves the count when it is freed, not when it leaves the quarantine).
    asan = getattr(process, "__sanitizer_get_current_allocated_bytes", None)
    if asan is not None:
        asan.restype = ctypes.c_size_t
        asan.argtypes = []
        return (lambda: int(asan())), 0
    # glibc: the chunks in use in every arena plus the blocks it mapped alone.
    # The freed chunks a thread's cache keeps for reuse count as in use too;
    # the cache holds a bounded number of them (a few tens of KiB in these
    # tests), so it moves the reading but does not grow with the calls.
    info = process.mallinfo2
    info.restype = _Mallinfo2
    info.argtypes = []

    def read():
        m = info()
        return int(m.uordblks + m.hblkhd)
    return read, 64 * 1024


# heap_bytes(): the reading; HEAP_SLACK: how far it may move between two
# points with nothing leaked in between.
heap_bytes, HEAP_SLACK = _heap_reader()


# ---------------------------------------------------------------------------
# The package's side of the callbacks, as the tests need it: an environment
# object that receives `_callback_exception`, one handle per environment with
# its `_lock`, callback objects with `_env`, the status checker that receives
# `_pyenv`, and the re-raise after each optimizer call.

NETLIB_DIR = os.environ.get("VIRNO_NETLIB_DIR", os.path.join(SOURCE_DIR, "..", "shared", "models", "netlib"))


def netlib_model(name):
    return os.path.join(NETLIB_DIR, name + ".mps.gz")


def netlib_optimum(name):
    with open(os.path.join(NETLIB_DIR, "optima.tsv"), encoding="utf-8") as f:
        for line in f:
            cols = line.split()
            if cols and cols[0] == name:
                return float(cols[1])
    raise KeyError(name)


class StatusChecker:
    """Receives `_pyenv` from a bridge that recorded an exception."""

    def __init__(self):
        self._pyenv = None


STATUS_CHECKER = StatusChecker()
vx.set_status_checker(STATUS_CHECKER)


class Handle:
    """The object registered with the callback setters: `_lock` and one
    attribute per kind of Python callback."""


class Callback:
    """A callback object: calls fn(self) with `_cbstruct` and `_status` set."""

    def __init__(self, env, fn):
        self._env = env
        self.fn = fn
        self.calls = 0

    def __call__(self):
        self.calls += 1
        self.fn(self)


class Environment:
    """The package's environment object: the library's environment, its
    handle with a callback lock, and the exception a callback raised."""

    def __init__(self):
        st = vx.new_intPtr()
        self.env = vx.VRNXopenVIRNO(st)
        status = vx.intPtr_value(st)
        vx.delete_intPtr(st)
        if self.env is None or status != 0:
            raise RuntimeError("VRNXopenVIRNO: status %d" % status)
        self._callback_exception = None
        self.handle = Handle()
        self.handle._lock = vx.init_callback_lock()
        self.problems = []

    def callback(self, kind, fn):
        """Installs fn as the callback of kind ("simplex", "continuous", ...):
        the handle takes a callback object, and the LP callback is set."""
        cb = Callback(self, fn)
        setattr(self.handle, "_%s_callback" % kind, cb)
        status = vx.VRNXsetlpcallbackfunc(self.env, self.handle)
        if status != 0:
            raise RuntimeError("VRNXsetlpcallbackfunc: status %d" % status)
        return cb

    def clear_callbacks(self):
        for name in list(vars(self.handle)):
            if name.endswith("_callback"):
                delattr(self.handle, name)
        vx.VRNXsetlpcallbackfunc(self.env, None)

    def reraise(self):
        """After an optimizer call: an exception a callback raised goes up."""
        exc = self._callback_exception
        if exc is not None:
            self._callback_exception = None
            if STATUS_CHECKER._pyenv is self:
                STATUS_CHECKER._pyenv = None
            raise exc[1]

    def run(self, fn, *args):
        """An optimizer (or other) call followed by the re-raise."""
        status = fn(self.env, *args)
        self.reraise()
        return status

    def setint(self, param, value):
        status = vx.VRNXsetintparam(self.env, param, value)
        if status != 0:
            raise RuntimeError("VRNXsetintparam(%d): status %d" % (param, status))

    def read(self, path):
        st = vx.new_intPtr()
        lp = vx.VRNXcreateprob(self.env, st, "model")
        status = vx.intPtr_value(st)
        vx.delete_intPtr(st)
        if lp is None or status != 0:
            raise RuntimeError("VRNXcreateprob: status %d" % status)
        status = vx.VRNXreadcopyprob(self.env, lp, path, None)
        if status != 0:
            raise RuntimeError("VRNXreadcopyprob(%s): status %d" % (path, status))
        self.problems.append(lp)
        return lp

    def close(self):
        if self.env is None:
            return
        cell = vx.new_VRNENVptrPtr()
        vx.VRNENVptrPtr_assign(cell, self.env)
        status = vx.VRNXcloseVIRNO(cell)
        vx.delete_VRNENVptrPtr(cell)
        self.env = None
        self.problems = []
        vx.finit_callback_lock(self.handle._lock)
        del self.handle._lock
        if status != 0:
            raise RuntimeError("VRNXcloseVIRNO: status %d" % status)

    def __enter__(self):
        return self

    def __exit__(self, *a):
        self.close()
