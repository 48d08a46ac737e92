#!/bin/sh
# The converted cell's catalogue "cells.cat" cut in half, emptied and
# overwritten at its start: chart_render names it in its log, keeps it as
# "cells.cat.damaged-*", rebuilds the catalogue from the cell and draws the
# same pictures as over the whole catalogue, near Thomas Point Shoal and of
# the whole cell; the next run finds the rebuilt catalogue whole.
# usage: damaged_catalogue_check.sh CHART_RENDER GOOD_HOME WORK
set -u
chart_render=$1 good=$2 work=$3
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$good/Velmar.Pilot/data/cells.cat" ] || fail "no converted cell in $good"

# render HOME NAME: draws both views of the home into $work/NAME-*.png, its
# log into $work/NAME.txt.
render() {
  : > "$work/$2.txt"
  "$chart_render" --home "$1" --center 38.899,-76.436 --scale 20000 --size 320x240 --out "$work/$2-near.png" \
    >> "$work/$2.txt" 2>&1 || fail "$2: chart_render ended with $?: $(cat "$work/$2.txt")"
  "$chart_render" --home "$1" --center 38.95,-76.45 --scale 150000 --size 256x320 --out "$work/$2-whole.png" \
    >> "$work/$2.txt" 2>&1 || fail "$2: chart_render ended with $?: $(cat "$work/$2.txt")"
}

home="$work/catalogue-whole"
rm -rf "$home" && cp -r "$good" "$home" || fail "cannot copy $good"
render "$home" whole
grep -q "catalogue" "$work/whole.txt" && fail "a whole catalogue was reported: $(cat "$work/whole.txt")"

for c in half zero garbage; do
  home="$work/catalogue-$c"
  rm -rf "$home" && cp -r "$good" "$home" || fail "cannot copy $good"
  cat="$home/Velmar.Pilot/data/cells.cat"
  case $c in
    half) head -c "$(( $(wc -c < "$cat") / 2 ))" "$cat" > "$work/damaged.cat" ;;
    zero) : > "$work/damaged.cat" ;;
    garbage) { printf 'garbage!'; tail -c +9 "$cat"; } > "$work/damaged.cat" ;;
  esac
  cp "$work/damaged.cat" "$cat"
  render "$home" "$c"
  grep -q "^chart_render: the catalogue $cat was damaged (" "$work/$c.txt" ||
    fail "$c: the damage was not named: $(cat "$work/$c.txt")"
  set -- "$cat".damaged-*
  [ $# -eq 1 ] && [ -f "$1" ] || fail "$c: not one catalogue kept aside: $*"
  cmp -s "$1" "$work/damaged.cat" || fail "$c: the kept catalogue is not the damaged one"
  for view in near whole; do
    cmp -s "$work/whole-$view.png" "$work/$c-$view.png" || fail "$c: the $view picture differs from the whole catalogue's"
  done
  render "$home" "$c-again"
  # A coverage fill the first run left unfinished (the render was done
  # first) is the next run's, and names the home's folder, not a catalogue.
  grep -v " lacked the coverage of " "$work/$c-again.txt" | grep -q "catalogue" &&
    fail "$c: the rebuilt catalogue was not written: $(cat "$work/$c-again.txt")"
  rm -rf "$home"
done
echo "damaged catalogue: all passed"
