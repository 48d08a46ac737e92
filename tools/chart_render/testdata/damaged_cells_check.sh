#!/bin/sh
# A converted cell damaged in a table of ways (cut at ten points, header and
# group-table bytes changed): chart_render on its home and cell_dump on the
# file end with status 1 and name the file; nothing crashes.
# usage: damaged_cells_check.sh CHART_RENDER CELL_DUMP GOOD_HOME WORK
set -u
chart_render=$1 cell_dump=$2 good=$3 work=$4
fail() { echo "FAIL: $*"; exit 1; }
cell="$good/Velmar.Pilot/data/US4MD81M.vec"
size=$(wc -c < "$cell") || fail "no converted cell in $good"

# damage CASE FILE: writes the damaged copy of the cell to FILE.
damage() {
  case $1 in
    cut1byte) head -c "$(( size - 1 ))" "$cell" > "$2" ;;
    cut*) head -c "$(( size * ${1#cut} / 10 ))" "$cell" > "$2" ;;
    magic) cp "$cell" "$2" && printf 'XYZ' | dd of="$2" bs=1 seek=0 conv=notrunc 2>/dev/null ;;
    version) cp "$cell" "$2" && printf '\001\000\000\000' | dd of="$2" bs=1 seek=4 conv=notrunc 2>/dev/null ;;
    groupcount) cp "$cell" "$2" && printf '\377\377\000\000' | dd of="$2" bs=1 seek=92 conv=notrunc 2>/dev/null ;;
    groupoffset) cp "$cell" "$2" && printf '\377\377\377\017' | dd of="$2" bs=1 seek=152 conv=notrunc 2>/dev/null ;;
  esac
}

for c in cut0 cut1 cut2 cut3 cut4 cut5 cut6 cut7 cut8 cut9 cut1byte magic version groupcount groupoffset; do
  home="$work/damaged-$c"
  rm -rf "$home" && cp -r "$good" "$home" || fail "cannot copy $good"
  file="$home/Velmar.Pilot/data/US4MD81M.vec"
  damage "$c" "$file"
  "$chart_render" --home "$home" --center 38.899,-76.436 --scale 20000 --size 320x240 --out "$work/damaged.png" \
    > "$work/render.txt" 2>&1
  status=$?
  [ $status -eq 1 ] || fail "$c: chart_render ended with $status: $(cat "$work/render.txt")"
  grep -q "^chart_render: .*$file" "$work/render.txt" || fail "$c: chart_render did not name the file: $(cat "$work/render.txt")"
  "$cell_dump" "$file" > /dev/null 2> "$work/dump.txt"
  status=$?
  [ $status -eq 1 ] || fail "$c: cell_dump ended with $status: $(cat "$work/dump.txt")"
  grep -q "^cell_dump: .*$file" "$work/dump.txt" || fail "$c: cell_dump did not name the file: $(cat "$work/dump.txt")"
  rm -rf "$home"
done
echo "damaged cells: all passed"
