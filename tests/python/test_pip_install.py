"""`pip install --no-index` of a clean copy of the tree into a fresh virtual
environment: the module imports from the environment alone, outside the build
and source trees, and solves an LP and a MIP to their known optima; uninstalling
leaves the environment's site directory as it was before.

The copy holds the tracked files only (as a fresh clone would).  Its CMake build
runs inside the copy with the compiler cache of the machine, so a repeated run
costs the link steps.  Label "pip": it builds the whole library once more, so it
runs by hand (ctest -L pip), outside the CI script.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

SOURCE_DIR = os.environ.get("VIRNO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SHARED_MODELS = os.path.join(SOURCE_DIR, "..", "shared", "models")

# Known optima: afiro from Netlib, p0033 from the MIPLIB 3 table.
AFIRO_OPTIMUM = -464.7531428571
P0033_OPTIMUM = 3089.0


def tracked_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True)
    if out.returncode != 0:
        return None
    return [p for p in out.stdout.decode("utf-8").split("\0") if p]


def clean_copy(root, target):
    files = tracked_files(root)
    if files is None:  # not a checkout: everything but build trees and caches
        shutil.copytree(root, target, ignore=shutil.ignore_patterns("build*", ".git", "__pycache__", "*.pyc"))
        return
    for rel in files:
        src = os.path.join(root, rel)
        if not os.path.lexists(src):
            continue
        dst = os.path.join(target, rel)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst, follow_symlinks=False)


def site_listing(site):
    out = set()
    for d, dirs, files in os.walk(site):
        dirs[:] = [x for x in dirs if x != "__pycache__"]
        for f in files:
            if not f.endswith(".pyc"):
                out.add(os.path.relpath(os.path.join(d, f), site))
    return out


SOLVE = textwrap.dedent("""
    import json, sys
    import py35_virno1271 as vx

    def solve(path, optimizer):
        st = vx.new_intPtr()
        env = vx.VRNXopenVIRNO(st)
        assert env is not None and vx.intPtr_value(st) == 0
        vx.VRNXsetintparam(env, vx.VRN_PARAM_THREADS, 1)
        lp = vx.VRNXcreateprob(env, st, "model")
        assert lp is not None and vx.intPtr_value(st) == 0
        assert vx.VRNXreadcopyprob(env, lp, path, None) == 0
        rc = getattr(vx, optimizer)(env, lp)
        obj = vx.new_doublePtr()
        ost = vx.VRNXgetobjval(env, lp, obj)
        out = [rc, vx.VRNXgetstat(env, lp), ost, vx.doublePtr_value(obj)]
        cell = vx.new_VRNLPptrPtr()
        vx.VRNLPptrPtr_assign(cell, lp)
        vx.VRNXfreeprob(env, cell)
        ecell = vx.new_VRNENVptrPtr()
        vx.VRNENVptrPtr_assign(ecell, env)
        vx.VRNXcloseVIRNO(ecell)
        return out

    print(json.dumps({"file": vx.__file__,
                      "afiro": solve(sys.argv[1], "VRNXlpopt"),
                      "p0033": solve(sys.argv[2], "VRNXmipopt")}))
""")


class PipInstallTest(unittest.TestCase):
    def test_clean_copy_installs_solves_and_uninstalls(self):
        p0033 = os.path.join(SHARED_MODELS, "miplib3", "p0033.mps.gz")
        if not os.path.exists(p0033):
            self.skipTest("the shared models are not beside the tree")
        with tempfile.TemporaryDirectory(prefix="virno-pip-") as work:
            copy = os.path.join(work, "src")
            clean_copy(os.path.abspath(SOURCE_DIR), copy)
            shutil.copy2(os.path.join(copy, "models", "afiro.mps"), os.path.join(work, "afiro.mps"))
            venv = os.path.join(work, "venv")
            subprocess.run([sys.executable, "-m", "venv", venv], check=True)
            py = os.path.join(venv, "bin", "python")
            site = subprocess.run([py, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                                  capture_output=True, text=True, check=True).stdout.strip()
            before = site_listing(site)

            env = {k: v for k, v in os.environ.items()
                   if k not in ("PYTHONPATH", "LD_PRELOAD", "LD_LIBRARY_PATH", "VIRNO_BUILD_DIR")}
            env["CCACHE_BASEDIR"] = copy  # the cache's paths relative to the copy, as for any checkout
            t0 = time.monotonic()
            install = subprocess.run([py, "-m", "pip", "install", "--no-index", copy],
                                     capture_output=True, text=True, env=env)
            seconds = time.monotonic() - t0
            self.assertEqual(install.returncode, 0, install.stdout[-4000:] + install.stderr[-4000:])
            print("pip install: %.1f s" % seconds)

            # Outside every tree: the module comes from the environment's site directory.
            run_dir = os.path.join(work, "elsewhere")
            os.makedirs(run_dir)
            shutil.rmtree(copy)
            res = subprocess.run([py, "-c", SOLVE, os.path.join(work, "afiro.mps"), p0033],
                                 capture_output=True, text=True, cwd=run_dir, env=env)
            self.assertEqual(res.returncode, 0, res.stderr[-4000:])
            import json
            got = json.loads(res.stdout.strip().splitlines()[-1])
            self.assertTrue(os.path.realpath(got["file"]).startswith(os.path.realpath(site) + os.sep), got["file"])
            rc, stat, ost, obj = got["afiro"]
            self.assertEqual((rc, stat, ost), (0, 1, 0))
            self.assertAlmostEqual(obj, AFIRO_OPTIMUM, delta=1e-6 * abs(AFIRO_OPTIMUM))
            rc, stat, ost, obj = got["p0033"]
            self.assertEqual((rc, ost), (0, 0))
            self.assertIn(stat, (101, 102))
            self.assertLessEqual(abs(obj - P0033_OPTIMUM), 1e-4 * abs(P0033_OPTIMUM) + 1e-6)

            un = subprocess.run([py, "-m", "pip", "uninstall", "-y", "virno1271"], capture_output=True, text=True,
                                env=env)
            self.assertEqual(un.returncode, 0, un.stderr[-4000:])
            self.assertEqual(site_listing(site), before)


if __name__ == "__main__":
    unittest.main()
