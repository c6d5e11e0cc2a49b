#!/usr/bin/env bash
# Sets up, builds the library and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite under CTest; the
# thread tests also run in a ThreadSanitizer build, and the Netlib suite of the
# simplex in a Release build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build="${VIRNO_TEST_BUILD_DIR:-$root/build-test}"
jobs=$(nproc)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# Line tables (-g1) are all the sanitizer reports need; full debug information
# would only make the many test programs slower to build and link.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIRNO_SANITIZE=ON -DVIRNO_BENCH=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$build" -j "$jobs"

# The thread layer and the concurrent optimizer are checked once more under
# ThreadSanitizer (it cannot share a build with AddressSanitizer).
tsan="${VIRNO_TSAN_BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIRNO_TSAN=ON -DVIRNO_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$tsan" -j "$jobs" --target test_mt test_par test_vrnlock test_concurrent
TSAN_OPTIONS="halt_on_error=1:${TSAN_OPTIONS:-}" \
  ctest --test-dir "$tsan" -j "$jobs" --output-on-failure --timeout 600 -R '^(Mt|Par|GuardedRwLock|SlotLock|Concurrent)'

ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 -LE netlib

# The Netlib suites run on a Release build of their test programs alone.
release="${VIRNO_RELEASE_BUILD_DIR:-$root/build-release}"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIRNO_BENCH=OFF >/dev/null
cmake --build "$release" -j "$jobs" --target netlib_tests
ctest --test-dir "$release" -j "$jobs" --output-on-failure --timeout 900 -L netlib
