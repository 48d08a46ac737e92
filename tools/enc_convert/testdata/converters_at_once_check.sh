#!/bin/sh
# Converters on one home, as a pilot runs them: two cells one after the
# other, the same cell twice with the second started 0 to 0.19 s after the
# first, and two cells at once into a home that does not exist yet. Every
# run ends with status 0, the chart in place is the whole one, "cells.cat"
# names every cell converted, the stored file list is there and no
# temporary is left in data/.
# usage: converters_at_once_check.sh ENC_CONVERT CELL_FOLDER WORK [SAME_ROUNDS] [PAIR_ROUNDS]
set -u
enc_convert=$1 cell=$2 work=$3/converters-at-once same_rounds=${4:-3} pair_rounds=${5:-2}
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work/cells/US4MD81M" "$work/cells/US4MD82M" || fail "cannot make $work"

# The second cell: the sample with its data set renamed, updates and all.
cp "$cell"/US4MD81M.00? "$work/cells/US4MD81M/" || fail "cannot copy the cell"
for f in "$work"/cells/US4MD81M/US4MD81M.00?; do
  perl -pe 's/US4MD81M/US4MD82M/g' "$f" > "$work/cells/US4MD82M/$(basename "$f" | sed 's/81M/82M/')" ||
    fail "cannot rename the data set"
done
a="$work/cells/US4MD81M/US4MD81M.000" b="$work/cells/US4MD82M/US4MD82M.000"
"$enc_convert" "$a" --output "$work/whole.vec" > /dev/null 2>&1 || fail "the reference conversion"

# Checks the home after a round: the chart whole, the cells named, the list
# stored, nothing left beside the files.
check_home() {
  data="$1/Velmar.Pilot/data"
  cmp -s "$data/US4MD81M.vec" "$work/whole.vec" || fail "$2: the chart in place is not the whole one"
  shift 2
  for name in "$@"; do
    grep -q "$name" "$data/cells.cat" || fail "cells.cat does not name $name"
  done
  listed=$(sqlite3 "$data/../.velmar.cfg" "SELECT length(val) FROM config WHERE key='VELMAR.FLST'" 2>&1)
  [ "${listed:-0}" -gt 0 ] 2>/dev/null || fail "no file list stored: $listed"
  leftovers=$(ls -A "$data" | grep '^\.')
  [ -z "$leftovers" ] || fail "left in data/: $leftovers"
}

home="$work/one-by-one"
"$enc_convert" "$a" --home "$home" > "$work/out.txt" 2>&1 || fail "the first cell: $(cat "$work/out.txt")"
"$enc_convert" "$b" --home "$home" > "$work/out.txt" 2>&1 || fail "the second cell: $(cat "$work/out.txt")"
check_home "$home" "one by one" US4MD81M US4MD82M

# Runs two conversions into one home, the second started some seconds after
# the first: at_once HOME DELAY WHAT CELL CELL; both must end with status 0.
at_once() {
  "$enc_convert" "$4" --home "$1" > "$work/first.txt" 2>&1 &
  first=$!
  sleep "$2"
  "$enc_convert" "$5" --home "$1" > "$work/second.txt" 2>&1
  second_status=$?
  wait "$first"
  first_status=$?
  [ "$first_status" = 0 ] && [ "$second_status" = 0 ] ||
    fail "$3: $first_status $second_status: $(cat "$work/first.txt" "$work/second.txt")"
}

i=0
while [ "$i" -lt "$same_rounds" ]; do
  delay=$(awk "BEGIN { printf \"%.3f\", $i * 0.19 / ($same_rounds > 1 ? $same_rounds - 1 : 1) }")
  at_once "$work/same-$i" "$delay" "same cell, ${delay} s apart" "$a" "$a"
  check_home "$work/same-$i" "same cell, ${delay} s apart" US4MD81M
  i=$((i + 1))
done

i=0
while [ "$i" -lt "$pair_rounds" ]; do
  at_once "$work/pair-$i" 0 "two cells at once" "$a" "$b"
  check_home "$work/pair-$i" "two cells at once" US4MD81M US4MD82M
  i=$((i + 1))
done
echo "converters at once: all passed ($same_rounds rounds of one cell twice, $pair_rounds of two cells at once)"
