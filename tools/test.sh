#!/usr/bin/env bash
# Installs what is needed, checks the layout of the lines the branch changed
# (tools/format.sh), builds everything once with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings as errors), checks the lock annotations
# with clang and runs every test; then builds the fuzz targets with clang and
# libFuzzer, and the threaded test programs with ThreadSanitizer, and runs
# their threaded tests (tools/tsan.sh). The
# small-object pool stays off, so that the sanitizers see every block of the
# draw passes on its own. The test programs are linked at fixed addresses
# with their debug data compressed, which takes some 40% less disk than the
# usual build (over a hundred programs of 100-200 MB each) and keeps the
# sanitizers' and gdb's file:line. PELORIN_DROP_BUILDS=1 (set by the CI run,
# on a clone used once) removes each build folder when its stage is over,
# so that the run needs the disk of one build at a time.
#
#   tools/test.sh       runs it all; PELORIN_TEST_BUILD, PELORIN_FUZZ_BUILD,
#                       PELORIN_JOBS and PELORIN_FORMAT_CHECK change it (README.md)
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# The lines this branch changed follow .clang-format (tools/format.sh fixes
# them); PELORIN_FORMAT_CHECK=0 skips the check.
if [ "${PELORIN_FORMAT_CHECK:-1}" != 0 ]; then
  bash tools/format.sh --check
fi
BUILD=${PELORIN_TEST_BUILD:-build-test}
JOBS=${PELORIN_JOBS:-$(nproc)}
# Let ccache share results between clones in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DPELORIN_FAST_TEST_BUILD=ON \
  -DPELORIN_SANITIZE=ON -DPELORIN_WERROR=ON -DPELORIN_TESTS=ON -DPELORIN_BENCH=ON \
  -DPELORIN_NO_SMALL_OBJECT_POOL=ON \
  -DCMAKE_EXE_LINKER_FLAGS="-no-pie -Wl,--compress-debug-sections=zlib"
cmake --build "$BUILD" -j "$JOBS"
# The lock annotations, checked by clang (syntax only, libraries only).
JOBS="$JOBS" bash tools/thread_safety_check.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The suite runs with a temporary folder of its own, which it must leave as
# it found it: every folder a test makes has a name of its own and goes at its
# end, so that another user's run on the machine meets none of them. It lets
# every user in, as /tmp does: some tests run programs as another user.
suite_tmp=$(mktemp -d)
chmod 1777 "$suite_tmp"
TMPDIR="$suite_tmp" ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600
left=$(cd "$suite_tmp" && ls -A)
if [ -n "$left" ]; then
  echo "test: the suite left in the temporary folder $suite_tmp: $(echo $left)" >&2
  exit 1
fi
rmdir "$suite_tmp"
# Every benchmark program once, briefly: a hang, a crash or a file left in the
# temporary folder fails the run.
bash tools/bench_smoke.sh "$BUILD"
drop_build() { if [ "${PELORIN_DROP_BUILDS:-0}" = 1 ]; then rm -rf "$1"; fi; }
drop_build "$BUILD"
# The fuzz targets built with clang and libFuzzer, in a build folder of their
# own (only they and the libraries they link are compiled; the replay of
# their corpora ran above with the other tests). Building is the check here,
# so they are compiled without optimisation or debug data, which is quickest.
FUZZ_BUILD=${PELORIN_FUZZ_BUILD:-$BUILD-fuzz}
cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" -DCMAKE_C_FLAGS_DEBUG="-O0 -g0" \
  -DPELORIN_FUZZ=ON -DPELORIN_WERROR=ON -DPELORIN_TESTS=OFF -DPELORIN_BENCH=OFF
cmake --build "$FUZZ_BUILD" -j "$JOBS" --target fuzz_targets
drop_build "$FUZZ_BUILD"
# The threaded tests once more under ThreadSanitizer, in a build folder of
# their own; only the test programs it runs are compiled.
PELORIN_TSAN_BUILD="$BUILD-tsan" PELORIN_JOBS="$JOBS" bash tools/tsan.sh
