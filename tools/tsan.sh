#!/usr/bin/env bash
# Builds the tests that start threads with ThreadSanitizer, in a build folder
# of their own (build-tsan), as one program (test_threads: only those test
# files and the libraries they need are compiled), and runs them under it:
# the blob cache's worker, the network manager and its clients, the task
# manager, the name cache, the catalogue's coverage read on a task worker,
# text drawn on two threads at once, and the
# manual heading popup and boarding forms against the serial input. Any report
# fails the run. Reports from system libraries that are not instrumented are
# suppressed by tools/tsan.supp.
#
#   tools/tsan.sh            build and run once
#   tools/tsan.sh 20         build and run every threaded test 20 times
#   PELORIN_TSAN_BUILD=dir   another build folder
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PELORIN_TSAN_BUILD:-build-tsan}
JOBS=${PELORIN_JOBS:-$(nproc)}
REPEAT=${1:-1}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DPELORIN_FAST_TEST_BUILD=ON -DPELORIN_TSAN=ON -DPELORIN_WERROR=ON -DPELORIN_TESTS=ON -DPELORIN_BENCH=OFF
cmake --build "$BUILD" -j "$JOBS" --target test_threads

export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# ThreadSanitizer's fixed memory layout does not fit every randomised address
# space; run without address randomisation where the system allows it.
LAUNCH=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  LAUNCH=(setarch "$(uname -m)" -R)
fi

"${LAUNCH[@]}" "$BUILD/tests/test_threads" --gtest_repeat="$REPEAT" --gtest_brief=1
echo "ThreadSanitizer: the threaded tests ran clean ($REPEAT time(s))"
