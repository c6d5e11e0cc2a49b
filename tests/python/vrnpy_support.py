"""Loads the extension module py35_virno1271 from the build tree for the tests.

The module's directory comes from VIRNO_BUILD_DIR.  In a sanitizer build the
library carries the AddressSanitizer runtime, which must be the first library of
the process: the test process then re-executes itself once with the runtime
preloaded (LD_PRELOAD) and leak detection off (the interpreter keeps memory to
the end on purpose).
"""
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
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    sys.stdout.flush()
    sys.stderr.flush()
    os.execve(sys.executable, list(sys.orig_argv), env)


_ensure_asan()
sys.path.insert(0, os.path.join(BUILD_DIR, "python"))
import py35_virno1271 as vx  # noqa: E402

MANIFEST = os.path.join(BUILD_DIR, "generated", "python", "py_manifest.txt")
