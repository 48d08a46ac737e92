#!/bin/sh
# A file the converter puts in place is on the disk before its name says it
# is there: for every rename into the home's data folder, the renamed file
# was flushed before it and the folder after it (seen with strace -y). And a
# flush that fails (EIO injected into fsync) leaves no file by its name and
# ends the converter with status 1.
#   flushed_before_named_test.sh ENC_CONVERT CELL
set -u
convert=$1 cell=$2
command -v strace >/dev/null || { echo "flushed before named: skipped (no strace)"; exit 77; }
# LeakSanitizer cannot run under ptrace.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
strace -f -y -o "$work/trace" -e trace=fsync,fdatasync,rename,renameat,renameat2 \
  "$convert" "$cell" --home "$work/home" >"$work/out" 2>&1 || { cat "$work/out"; echo "FAIL: the conversion failed"; exit 1; }
data="$work/home/Velmar.Pilot/data"
# Each rename into data/ after a flush of its file, and a flush of data/ after.
awk -v data="$data" '
  /fsync\(|fdatasync\(/ && / = 0/ { if (match($0, /<[^>]*>/)) flushed[substr($0, RSTART + 1, RLENGTH - 2)] = 1; if (index($0, "<" data ">")) folder++ }
  /rename/ && / = 0/ && index($0, data "/") {
    n = split($0, q, "\""); from = q[2]; to = q[4]
    if (!(from in flushed)) { print "FAIL: " to " named before its bytes were flushed"; bad = 1 }
    pending[to] = folder; names++
  }
  END {
    for (to in pending) if (folder <= pending[to]) { print "FAIL: the folder was not flushed after " to " was named"; bad = 1 }
    if (names < 4) { print "FAIL: only " names " files put in place"; bad = 1 }
    if (!bad) print "each of " names " files flushed before its name, the folder after"
    exit bad
  }' "$work/trace" || exit 1
# A failing flush: nothing by the name, status 1.
strace -f -o /dev/null -e inject=fsync:error=EIO "$convert" "$cell" --home "$work/failed" >"$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] || { cat "$work/out"; echo "FAIL: a failing flush ended the converter with $status"; exit 1; }
[ -e "$work/failed/Velmar.Pilot/data/US4MD81M.vec" ] && { echo "FAIL: the cell is in place although its flush failed"; exit 1; }
echo "a failing flush: status 1, no cell in place"
echo "flushed before named: all passed"
