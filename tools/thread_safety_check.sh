#!/usr/bin/env bash
# Checks the lock annotations (core/thread_annotations.h): every library
# source is compiled with clang's thread-safety analysis, its warnings as
# errors. Other clang warnings are shown but do not fail here: the g++ build
# with -Werror is the gate for those. Syntax only and without tests, so it
# costs a fraction of a build. The libraries' compile commands come from a
# configure-only clang build folder.
#
#   tools/thread_safety_check.sh   checks them all
#   PELORIN_TSA_BUILD=dir          another build folder (default build-tsa)
#   JOBS=n                         compile jobs (default: the number of cores)
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${PELORIN_TSA_BUILD:-build-tsa}
JOBS=${JOBS:-$(nproc)}

mkdir -p "$BUILD"
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DPELORIN_TESTS=OFF -DPELORIN_BENCH=OFF -DPELORIN_WERROR=OFF >"$BUILD/configure.log" \
  || { cat "$BUILD/configure.log"; exit 1; }

# One line per library source: "cd <dir> && <compile command>", without the
# compiler launcher and the object file.
commands="$BUILD/thread_safety_commands.txt"
awk -v root="$ROOT/" '
  # Undo the JSON escapes: a doubled backslash (set aside first), then an escaped quote.
  function unescape_json(s) { gsub(/\\\\/, "\001", s); gsub(/\\"/, "\"", s); gsub(/\001/, "\\", s); cmd = s }
  /"directory":/ { dir = $0; sub(/^[^:]*: *"/, "", dir); sub(/",? *$/, "", dir) }
  /"command":/   { cmd = $0; sub(/^[^:]*: *"/, "", cmd); sub(/",? *$/, "", cmd); unescape_json(cmd) }
  /"file":/ {
    file = $0; sub(/^[^:]*: *"/, "", file); sub(/",? *$/, "", file)
    if (index(cmd, "CMakeFiles/pelorin_") == 0 || index(cmd, "CMakeFiles/pelorin_resources") != 0) next
    if (index(file, root) != 1) next
    sub(/^[^ ]*ccache /, "", cmd)
    sub(/ -o [^ ]+/, "", cmd)
    print "cd " dir " && " cmd " -fsyntax-only -Wthread-safety -Werror=thread-safety"
  }' "$BUILD/compile_commands.json" >"$commands"

count=$(wc -l <"$commands")
if [ "$count" -eq 0 ]; then
  echo "thread-safety check: no library sources found" >&2
  exit 1
fi
echo "thread-safety check: $count library sources"
xargs -d '\n' -P "$JOBS" -n 1 bash -c 'eval "$1"' _ <"$commands"
echo "thread-safety check: clean"
