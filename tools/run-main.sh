#!/usr/bin/env bash
# Sets up, builds the library, vrnsolve and what its distributed runs need (the
# remote layer and vrnworker), and runs the main job on a model file
# (default: the small sample model kept in the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
. "$root/tools/ccache-env.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVIRNO_BENCH=OFF >/dev/null
cmake --build "$build" --target vrnsolve virno1271remote vrnworker
"$build/examples/vrnsolve" "${1:-$root/models/afiro.mps}"
