"""The build backend of the Python package (the hooks pip calls for `pip install .`).

The wheel is made from a CMake build of the source tree: Release, the
interpreter that installs as the module's interpreter, the compiler cache when
it is installed, tests and benchmarks left out.  The CMake installation into a
staging folder gives the files their run paths; the wheel holds, for that
interpreter alone,

    py35_virno1271.<soabi>.so         the extension module (run path $ORIGIN/virno1271.libs)
    virno1271.libs/libvirno1271.so    the callable library
    virno1271.libs/libvirno1271remote.so, virno1271.libs/vrnworker
                                      the remote-object layer and its worker program

and its dist-info.  Nothing is fetched: the backend uses the standard library
only, so that `pip install --no-index .` works on a machine that reaches no
package index.

Settings (pip's `--config-settings KEY=VALUE`, or the environment):
    build-dir   VIRNO_PIP_BUILD_DIR   the CMake build tree (default: build-pip in the source tree)
    jobs        VIRNO_PIP_JOBS        parallel compile jobs (default: the processors this process may use)
"""
import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
LIB_DIR = "virno1271.libs"
MODULE = "py35_virno1271"
# What the wheel takes of the staged installation, besides the module.
LIB_FILES = ("libvirno1271.so", "libvirno1271remote.so", "vrnworker")
# Source-tree entries an sdist leaves out: build trees, caches, version control.
SDIST_SKIP = re.compile(r"^(build[^/]*|\.git|\.cache|out|\.venv[^/]*)$|(^|/)__pycache__$|\.pyc$")


def _project():
    """Name, version, summary and required Python of the [project] table."""
    text = (SOURCE / "pyproject.toml").read_text(encoding="utf-8")
    try:
        import tomllib
        table = tomllib.loads(text).get("project", {})
    except ImportError:  # Python before 3.11: the few plain string keys this file uses
        table = {}
        section = None
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("["):
                section = line.strip("[]").strip()
            elif section == "project" and "=" in line:
                key, value = (s.strip() for s in line.split("=", 1))
                if value.startswith('"') and value.endswith('"'):
                    table[key] = value[1:-1]
    for key in ("name", "version"):
        if not isinstance(table.get(key), str) or not table[key]:
            raise RuntimeError(f"pyproject.toml: [project] has no {key}")
    return table


def _dist_name(project):
    return re.sub(r"[-_.]+", "_", project["name"]).lower()


def _dist_info(project):
    return f"{_dist_name(project)}-{project['version']}.dist-info"


def _wheel_tag():
    """Interpreter, ABI and platform tags of the running interpreter."""
    impl = {"cpython": "cp", "pypy": "pp"}.get(sys.implementation.name, sys.implementation.name)
    interpreter = f"{impl}{sys.version_info[0]}{sys.version_info[1]}"
    soabi = sysconfig.get_config_var("SOABI") or ""
    m = re.match(r"cpython-(\d+)", soabi)
    abi = f"cp{m.group(1)}" if m else (soabi.split("-")[0].replace(".", "_") if soabi else "none")
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{abi}-{platform}"


def _metadata(project):
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {project['version']}"]
    if project.get("description"):
        lines.append(f"Summary: {project['description']}")
    if project.get("requires-python"):
        lines.append(f"Requires-Python: {project['requires-python']}")
    return "\n".join(lines) + "\n"


def _dist_info_files(project):
    return {
        "METADATA": _metadata(project),
        "WHEEL": f"Wheel-Version: 1.0\nGenerator: virno_backend\nRoot-Is-Purelib: false\nTag: {_wheel_tag()}\n",
        "top_level.txt": MODULE + "\n",
    }


def _setting(config_settings, key, env_name, default):
    value = (config_settings or {}).get(key) or os.environ.get(env_name)
    return value if value else default


def _jobs(config_settings):
    default = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    value = _setting(config_settings, "jobs", "VIRNO_PIP_JOBS", str(default))
    if not value.isdigit() or int(value) < 1:
        raise RuntimeError(f"jobs: '{value}' is no positive count")
    return value


def _run(cmd, env):
    print("virno_backend: " + " ".join(str(c) for c in cmd), file=sys.stderr, flush=True)
    subprocess.run([str(c) for c in cmd], env=env, check=True, stdout=sys.stderr)


def _build_and_stage(config_settings, stage):
    """Configures and builds the tree, then installs it into `stage`."""
    build = Path(_setting(config_settings, "build-dir", "VIRNO_PIP_BUILD_DIR", str(SOURCE / "build-pip")))
    if not build.is_absolute():
        build = SOURCE / build
    cmake = shutil.which("cmake")
    if not cmake:
        raise RuntimeError("cmake is not installed (tools/setup.sh installs what the build needs)")
    env = dict(os.environ)
    # The compiler cache's settings of the project's build scripts (tools/ccache-env.sh):
    # a copy of the tree anywhere reuses what another copy compiled.
    env.setdefault("CCACHE_BASEDIR", str(SOURCE))
    env.setdefault("CCACHE_NOHASHDIR", "1")
    env.setdefault("CCACHE_DEPEND", "1")
    env.setdefault("CCACHE_SLOPPINESS", "pch_defines,time_macros")
    generator = ["-G", "Ninja"] if shutil.which("ninja") and not (build / "CMakeCache.txt").exists() else []
    _run([cmake, "-S", SOURCE, "-B", build, *generator, "-DCMAKE_BUILD_TYPE=Release",
          "-DBUILD_TESTING=OFF", "-DVIRNO_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}",
          f"-DCMAKE_INSTALL_LIBDIR={LIB_DIR}", f"-DCMAKE_INSTALL_BINDIR={LIB_DIR}",
          "-DVIRNO_PYTHON_INSTALL_DIR=."], env)
    _run([cmake, "--build", build, "-j", _jobs(config_settings)], env)
    _run([cmake, "--install", build, "--prefix", stage], env)


def _wheel_entries(stage):
    """(name in the wheel, file) of everything the wheel holds but its dist-info."""
    modules = sorted(p for p in Path(stage).glob(MODULE + "*.so") if p.is_file())
    if len(modules) != 1:
        raise RuntimeError(f"the build installed {len(modules)} extension modules named {MODULE}*.so, not one")
    entries = [(modules[0].name, modules[0])]
    for name in LIB_FILES:
        path = Path(stage) / LIB_DIR / name
        if not path.exists():
            raise RuntimeError(f"the build installed no {LIB_DIR}/{name}")
        entries.append((f"{LIB_DIR}/{name}", path.resolve()))
    return entries


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(path, files, dist_info):
    """files: (name, bytes, mode); the RECORD is made here and written last."""
    record = []
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as zf:
        for name, data, mode in files:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o100000 | mode) << 16
            zf.writestr(info, data)
            record.append(_record_line(name, data))
        record.append(f"{dist_info}/RECORD,,")
        info = zipfile.ZipInfo(f"{dist_info}/RECORD", date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o100644 << 16
        zf.writestr(info, "\n".join(record) + "\n")


# --- the hooks -------------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    project = _project()
    dist_info = _dist_info(project)
    target = Path(metadata_directory) / dist_info
    target.mkdir(parents=True, exist_ok=True)
    for name, text in _dist_info_files(project).items():
        (target / name).write_text(text, encoding="utf-8")
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    project = _project()
    dist_info = _dist_info(project)
    with tempfile.TemporaryDirectory(prefix="virno-wheel-") as stage:
        _build_and_stage(config_settings, stage)
        files = []
        for name, path in _wheel_entries(stage):
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            files.append((name, path.read_bytes(), mode))
        for name, text in _dist_info_files(project).items():
            files.append((f"{dist_info}/{name}", text.encode("utf-8"), 0o644))
        wheel_name = f"{_dist_name(project)}-{project['version']}-{_wheel_tag()}.whl"
        _write_wheel(Path(wheel_directory) / wheel_name, files, dist_info)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    project = _project()
    base = f"{_dist_name(project)}-{project['version']}"
    name = base + ".tar.gz"

    def skip(rel):
        return any(SDIST_SKIP.search(part) for part in [rel] + [p.as_posix() for p in Path(rel).parents])

    with tarfile.open(Path(sdist_directory) / name, "w:gz") as tf:
        for root, dirs, filenames in os.walk(SOURCE):
            rel_root = Path(root).relative_to(SOURCE)
            dirs[:] = sorted(d for d in dirs if not skip((rel_root / d).as_posix()))
            for f in sorted(filenames):
                rel = (rel_root / f).as_posix()
                if not skip(rel):
                    tf.add(Path(root) / f, arcname=f"{base}/{rel}", recursive=False)
        data = _metadata(project).encode("utf-8")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(data)
        info.mode = 0o644
        tf.addfile(info, io.BytesIO(data))
    return name
