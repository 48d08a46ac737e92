#!/usr/bin/env bash
# Runs every benchmark program of a build folder once, each benchmark for a
# moment only, so that a benchmark that hangs or crashes, or leaves anything in
# its temporary folder, fails the run. The figures mean nothing here
# (sanitizers, a busy machine); bench/README.md says how to measure.
#
#   tools/bench_smoke.sh [build folder]   default build-test
#   PELORIN_BENCH_TIMEOUT=seconds         the limit for one program (600)
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-test}
LIMIT=${PELORIN_BENCH_TIMEOUT:-600}
# Every run in a temporary home, never the user's data folder.
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
export HOME="$HOME_DIR" PELORIN_HOME="$HOME_DIR/pelorin" SDL_VIDEODRIVER=dummy
mapfile -t programs < <(find "$BUILD/bench" -maxdepth 1 -type f -name 'bench_*' -perm -u+x | sort)
if [ "${#programs[@]}" -eq 0 ]; then
  echo "bench_smoke: no benchmark programs under $BUILD/bench (configure with -DPELORIN_BENCH=ON)" >&2
  exit 1
fi
failed=()
for program in "${programs[@]}"; do
  name=$(basename "$program")
  start=$(date +%s)
  # A temporary folder of the program's own, which it must leave empty: every
  # folder a benchmark makes goes at its end.
  tmp="$HOME_DIR/tmp-$name"
  mkdir "$tmp"
  if TMPDIR="$tmp" timeout --kill-after=10 "$LIMIT" "$program" --benchmark_min_time=0.001 >"$HOME_DIR/$name.log" 2>&1; then
    left=$(cd "$tmp" && ls -A)
    if [ -n "$left" ]; then
      echo "bench_smoke: $name left in the temporary folder: $(echo $left)" >&2
      failed+=("$name")
      continue
    fi
    echo "bench_smoke: $name ran to its end in $(( $(date +%s) - start )) s"
  else
    rc=$?
    echo "bench_smoke: $name FAILED (exit $rc$([ $rc -eq 124 ] && echo ", over $LIMIT s"))" >&2
    tail -n 30 "$HOME_DIR/$name.log" >&2
    failed+=("$name")
  fi
done
if [ "${#failed[@]}" -ne 0 ]; then
  echo "bench_smoke: failed: ${failed[*]}" >&2
  exit 1
fi
