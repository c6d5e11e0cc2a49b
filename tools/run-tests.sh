#!/usr/bin/env bash
# Sets up, builds the library and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite under CTest; the
# thread tests also run in a ThreadSanitizer build, and the Netlib and MIPLIB
# suites in a Release build. Every one of the three builds stops at the first
# compiler warning (VIRNO_WERROR). The cases too long for CI (every label ending
# in "_long") are left out here and run by hand: ctest --test-dir build-release -L _long.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Each stage prints its wall time when it ends, and the run a table of them.
stages=()
stage() {
  local name=$1 t0=$SECONDS
  shift
  "$@"
  stages+=("$(printf '%-22s %5d s' "$name" $((SECONDS - t0)))")
  echo "== $name: $((SECONDS - t0)) s"
}
report() {
  echo "== stage times"
  printf '%s\n' "${stages[@]}"
  echo "== total: $SECONDS s"
}
# The tests' temporary files (fixed names under gtest's TempDir, Python's
# tempfile, the workers' problem images) go to a folder of this run's own,
# removed at the end: two runs on one machine never write the same file, and
# nothing is left in /tmp.
tests_tmp=$(mktemp -d "${TMPDIR:-/tmp}/virno-tests.XXXXXX")
export TMPDIR="$tests_tmp"
finish() {
  report
  rm -rf "$tests_tmp"
}
trap finish EXIT
stage setup "$root/tools/setup.sh"
build="${VIRNO_TEST_BUILD_DIR:-$root/build-test}"
# One job per core, or VIRNO_TEST_JOBS of them on a shared machine.
jobs="${VIRNO_TEST_JOBS:-$(nproc)}"
. "$root/tools/ccache-env.sh"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# Line tables (-g1) are all the sanitizer reports need; full debug information
# would only make the many test programs slower to build and link. No test runs
# a benchmark: they are built on the Release build below. The checks of the
# tree's shape run with the unit tests of this build and fail the run: no
# include from a lower area to a higher one outside the doors, no weak stand-in
# with a strong twin, uncalled or outside its area's neutral file, the README's
# lists matching the tree and the operation catalogue.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIRNO_SANITIZE=ON -DVIRNO_BENCH=OFF -DVIRNO_WERROR=ON \
  -DVIRNO_CHECK_LAYOUT=ON -DVIRNO_CHECK_WEAK=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
stage "sanitizer build" cmake --build "$build" -j "$jobs"

# The thread layer and the concurrent optimizer are checked once more under
# ThreadSanitizer (it cannot share a build with AddressSanitizer).
tsan="${VIRNO_TSAN_BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIRNO_TSAN=ON -DVIRNO_BENCH=OFF -DVIRNO_WERROR=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
stage "thread build" cmake --build "$tsan" -j "$jobs" --target test_mt test_par test_vrnlock test_concurrent test_mipclone \
  test_turnring test_probe test_cliques test_conflicts test_worker_copy test_before_lp test_node_log test_chol test_async_progress \
  test_miqcp_solve
TSAN_OPTIONS="halt_on_error=1:${TSAN_OPTIONS:-}" stage "thread tests" \
  ctest --test-dir "$tsan" -j "$jobs" --output-on-failure --timeout 600 -LE "_long" -R '^(test_mt|test_par|test_vrnlock|test_concurrent|test_mipclone|test_turnring|test_probe|test_cliques|test_conflicts|test_worker_copy|test_before_lp|test_node_log|test_chol|test_async_progress|test_miqcp_solve)($|\.)'

stage "sanitizer tests" ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 -LE "netlib|mip|_long|pip"

# The Netlib suites (and the all-model file round trips) and the MPI jobs of the
# distributed runs (label distmip) run on a Release build of their test programs
# alone; the benchmark programs are built there too, so that they keep compiling.
release="${VIRNO_RELEASE_BUILD_DIR:-$root/build-release}"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIRNO_BENCH=ON -DVIRNO_WERROR=ON >/dev/null
benches=$(cd "$root/bench" && ls bench_*.cpp | sed 's/\.cpp$//')
stage "release build" cmake --build "$release" -j "$jobs" --target netlib_tests mip_tests distmip_tests $benches
stage "release tests" ctest --test-dir "$release" -j "$jobs" --output-on-failure --timeout 900 -L "netlib|mip|distmip" -LE "_long"
