#!/bin/sh
# The converter and the update sequence of a real cell: with an update
# missing from the sequence it refuses the cell (status 1) naming the
# missing file; with --stop-at-last-good-update it converts the cell with the
# updates before it and prints which update the cell is at; the whole set
# converts at its last update.
# usage: update_gap_check.sh ENC_CONVERT CELL_FOLDER WORK
set -u
enc_convert=$1 cell=$2 work=$3/update-gap
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work/set" || fail "cannot make $work"
cp "$cell"/US4MD81M.000 "$cell"/US4MD81M.001 "$cell"/US4MD81M.003 "$work/set/" || fail "cannot copy the cell"

"$enc_convert" "$work/set/US4MD81M.000" --output "$work/gap.vec" > "$work/out.txt" 2> "$work/err.txt"
status=$?
[ "$status" = 1 ] || fail "a gap in the updates ends with status $status: $(cat "$work/out.txt" "$work/err.txt")"
grep -qF "enc_convert: $work/set/US4MD81M.002 is missing, though update 3 lies beside the base; not converted" \
  "$work/err.txt" || fail "the refusal reads: $(cat "$work/err.txt")"
[ ! -e "$work/gap.vec" ] || fail "a refused cell was written"

"$enc_convert" "$work/set/US4MD81M.000" --output "$work/gap.vec" --stop-at-last-good-update > "$work/out.txt" \
  2> "$work/err.txt" || fail "--stop-at-last-good-update: $(cat "$work/err.txt")"
grep -qxF "US4MD81M: edition 31 at update 1 (stopped at the last good update: $work/set/US4MD81M.002 is missing, though update 3 lies beside the base)" \
  "$work/out.txt" || fail "the stop reads: $(cat "$work/out.txt")"
grep -qxF "wrote $work/gap.vec" "$work/out.txt" || fail "the stopped cell is not written"

"$enc_convert" "$cell/US4MD81M.000" --output "$work/whole.vec" > "$work/out.txt" 2> "$work/err.txt" ||
  fail "the whole set: $(cat "$work/err.txt")"
grep -qxF "US4MD81M: edition 31 at update 3" "$work/out.txt" || fail "the whole set reads: $(cat "$work/out.txt")"
echo "update gap: all passed"
