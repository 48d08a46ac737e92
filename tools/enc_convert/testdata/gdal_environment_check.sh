#!/bin/sh
# The converter reads a cell the same whatever S-57 options the user's GDAL
# settings hold (OGR_S57_OPTIONS): the real cell with its updates, converted
# with the options GDAL users often set, with options that would drop what
# the converter relies on and with a combination GDAL refuses, is byte for
# byte the cell converted without them.
# usage: gdal_environment_check.sh ENC_CONVERT CELL WORK
set -u
enc_convert=$1 cell=$2 work=$3/gdal-environment
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"

env -u OGR_S57_OPTIONS "$enc_convert" "$cell" --output "$work/plain.vec" > "$work/out.txt" 2>&1 ||
  fail "without OGR_S57_OPTIONS: $(cat "$work/out.txt")"
for options in \
  "SPLIT_MULTIPOINT=ON,ADD_SOUNDG_DEPTH=ON,UPDATES=APPLY" \
  "UPDATES=IGNORE,RETURN_DSID=OFF,RETURN_PRIMITIVES=OFF,RETURN_LINKAGES=OFF,LNAM_REFS=OFF,LIST_AS_STRING=OFF,PRESERVE_EMPTY_NUMBERS=OFF,RECODE_BY_DSSI=OFF" \
  "ADD_SOUNDG_DEPTH=ON"; do
  rm -f "$work/set.vec"
  OGR_S57_OPTIONS=$options "$enc_convert" "$cell" --output "$work/set.vec" > "$work/out.txt" 2>&1 ||
    fail "with OGR_S57_OPTIONS=$options: $(cat "$work/out.txt")"
  cmp -s "$work/plain.vec" "$work/set.vec" || fail "with OGR_S57_OPTIONS=$options the converter wrote another cell"
done
echo "gdal environment: all passed"
