#!/bin/sh
# Converters on one home, as a pilot runs them: two cells one after the
# other, the same cell twice with the second started 0 to 0.19 s after the
# first, and two cells at once into a home that does not exist yet. Every
# run ends with status 0, the chart in place is the whole one, "cells.cat"
# names every cell converted, the stored file list is there and no
# temporary is left in data/. Then what stops a run or meets it: a damaged
# catalogue beside a "global.smc" that cannot be read (the run changes
# nothing), two --data runs into one folder (the first stopped once it has
# read "cells.cat"), runs killed as they place the new settings store or
# move their files in (the next run deletes what they left) and a settings
# store a sqlite3 shell holds (waited for, then said as busy).
# PART runs the rounds of runs at once ("rounds"), what stops or meets a run
# ("stops") or both ("all", the default); each part works in a folder of its
# own, so the two can run at the same time.
# usage: converters_at_once_check.sh ENC_CONVERT CELL_FOLDER WORK [SAME_ROUNDS] [PAIR_ROUNDS] [PART]
set -u
part=${6:-all}
case "$part" in all | rounds | stops) ;; *) echo "FAIL: unknown part $part (all, rounds or stops)"; exit 1 ;; esac
enc_convert=$1 cell=$2 work=$3/converters-$part same_rounds=${4:-3} pair_rounds=${5:-2}
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work/cells/US4MD81M" "$work/cells/US4MD82M" "$work/cells/US4MD83M" ||
  fail "cannot make $work"

# The second and third cells: the sample with its data set renamed, updates
# and all.
cp "$cell"/US4MD81M.00? "$work/cells/US4MD81M/" || fail "cannot copy the cell"
for other in 82M 83M; do
  for f in "$work"/cells/US4MD81M/US4MD81M.00?; do
    perl -pe "s/US4MD81M/US4MD$other/g" "$f" > "$work/cells/US4MD$other/$(basename "$f" | sed "s/81M/$other/")" ||
      fail "cannot rename the data set"
  done
done
a="$work/cells/US4MD81M/US4MD81M.000" b="$work/cells/US4MD82M/US4MD82M.000" c="$work/cells/US4MD83M/US4MD83M.000"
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

[ "$part" = stops ] && same_rounds=0 && pair_rounds_at_once=0 || pair_rounds_at_once=$pair_rounds
i=0
while [ "$i" -lt "$same_rounds" ]; do
  delay=$(awk "BEGIN { printf \"%.3f\", $i * 0.19 / ($same_rounds > 1 ? $same_rounds - 1 : 1) }")
  at_once "$work/same-$i" "$delay" "same cell, ${delay} s apart" "$a" "$a"
  check_home "$work/same-$i" "same cell, ${delay} s apart" US4MD81M
  i=$((i + 1))
done

i=0
while [ "$i" -lt "$pair_rounds_at_once" ]; do
  at_once "$work/pair-$i" 0 "two cells at once" "$a" "$b"
  check_home "$work/pair-$i" "two cells at once" US4MD81M US4MD82M
  i=$((i + 1))
done
if [ "$part" = rounds ]; then
  echo "converters at once: all passed ($same_rounds rounds of one cell twice, $pair_rounds of two cells at once)"
  exit 0
fi
# A run that stops changes nothing: a damaged catalogue beside a
# "global.smc" that cannot be read (a folder, a pipe) is neither set aside
# nor replaced, and the next run, "global.smc" mended, keeps it aside and
# catalogues both cells.
for what in folder pipe; do
  home="$work/stops-$what" data="$work/stops-$what/Velmar.Pilot/data"
  "$enc_convert" "$a" --home "$home" > "$work/out.txt" 2>&1 || fail "$what: the first cell: $(cat "$work/out.txt")"
  printf 'not a catalogue' > "$data/cells.cat" && cp "$data/cells.cat" "$work/damaged.cat" && rm "$data/global.smc"
  if [ "$what" = folder ]; then mkdir "$data/global.smc"; else mkfifo "$data/global.smc"; fi
  "$enc_convert" "$b" --home "$home" > "$work/out.txt" 2>&1 && fail "$what in global.smc's place: the run ended 0"
  grep -q "cannot read .*global.smc" "$work/out.txt" || fail "$what in global.smc's place: $(cat "$work/out.txt")"
  cmp -s "$data/cells.cat" "$work/damaged.cat" || fail "$what in global.smc's place: cells.cat was changed"
  leftovers=$(ls -A "$data" | grep -v '^US4MD81M.vec$\|^cells.cat$\|^cells.src$\|^global')
  [ -z "$leftovers" ] || fail "$what in global.smc's place: left in data/: $leftovers"
  rm -r "$data/global.smc"
  "$enc_convert" "$b" --home "$home" > "$work/out.txt" 2>&1 || fail "$what mended: $(cat "$work/out.txt")"
  check_home "$home" "$what mended" US4MD81M US4MD82M
  ls "$data" | grep -q '^cells.cat.damaged-' || fail "$what mended: the damaged catalogue is not kept aside"
done

# Two --data runs into one folder holding a cell: each adds its own, also
# when the first is stopped for 3 s once it has read "cells.cat".
stopping=0
if command -v strace > /dev/null; then
  stopping=1
  # Stopped as it closes "cells.cat", read; the shell run in the background
  # becomes strace, the converter its child. A sanitizer build's leak check
  # cannot run under strace: it is left out of that run alone.
  stop_at_catalogue() {
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    exec strace -f -qq -o "$work/stop.txt" -P "$2/cells.cat" -e trace=close -e inject=close:signal=STOP:when=1 \
      "$enc_convert" "$1" --data "$2"
  }
else
  echo "SKIP: no strace: the --data runs are not stopped"
fi
i=0
while [ "$i" -lt "$pair_rounds" ]; do
  folder="$work/data-$i"
  "$enc_convert" "$a" --data "$folder" > "$work/out.txt" 2>&1 || fail "--data: the first cell: $(cat "$work/out.txt")"
  if [ $((i % 2)) = 0 ] && [ "$stopping" = 1 ]; then
    rm -f "$work/stop.txt"
    stop_at_catalogue "$b" "$folder" > "$work/first.txt" 2>&1 &
    first=$!
    # Stopped when strace says so: a run is also held for a moment at each
    # call strace looks at, and one continued before its stop would stop for
    # good. A slow machine (a sanitizer build, other tests beside it) may
    # take long to get there.
    n=0
    until grep -q 'stopped by SIGSTOP' "$work/stop.txt" 2> /dev/null; do
      n=$((n + 1)) && [ "$n" -lt 3000 ] || {
        kill -9 $(ps -o pid= --ppid "$first") "$first" 2> /dev/null
        fail "--data round $i: the first run never stopped at cells.cat"
      }
      sleep 0.1
    done
  else
    "$enc_convert" "$b" --data "$folder" > "$work/first.txt" 2>&1 &
    first=$!
  fi
  "$enc_convert" "$c" --data "$folder" > "$work/second.txt" 2>&1 &
  second=$!
  [ $((i % 2)) = 0 ] && [ "$stopping" = 1 ] && sleep 3 && kill -CONT $(ps -o pid= --ppid "$first")
  wait "$first" && wait "$second" || fail "--data round $i: $(cat "$work/first.txt" "$work/second.txt")"
  for name in US4MD81M US4MD82M US4MD83M; do
    grep -q "$name" "$folder/cells.cat" || fail "--data round $i: cells.cat does not name $name"
  done
  leftovers=$(ls -A "$folder" | grep '^\.')
  [ -z "$leftovers" ] || fail "--data round $i: left in the folder: $leftovers"
  i=$((i + 1))
done

# Runs killed as they place a new settings store (at its link) or move
# their files in (at a rename): the next run ends 0 and deletes, and names,
# what they left; a temporary of a run still there is kept, held by no lock
# (a file system without flock).
if command -v strace > /dev/null; then
  for call in link rename,renameat,renameat2; do
    home="$work/killed-${call%%,*}" data="$work/killed-${call%%,*}/Velmar.Pilot/data"
    strace -f -qq -o /dev/null -e trace="$call" -e inject="$call":signal=KILL "$enc_convert" "$a" --home "$home" \
      > "$work/out.txt" 2>&1 && fail "killed at ${call%%,*}: the run ended 0"
    ls -A "$data" "$home/Velmar.Pilot" | grep -q 'converting$\|^\.new-store-' ||
      fail "killed at ${call%%,*}: nothing left to delete"
    live="$data/.US4MD81M.vec.$$_$(cut -d')' -f2 /proc/$$/stat | cut -d' ' -f21)-0.converting"
    echo "a run still there" > "$live"
    "$enc_convert" "$b" --home "$home" > "$work/out.txt" 2>&1 || fail "after a kill at ${call%%,*}: $(cat "$work/out.txt")"
    grep -q "deleted: a run that ended" "$work/out.txt" || fail "after a kill at ${call%%,*}: nothing said deleted"
    [ -f "$live" ] || fail "after a kill at ${call%%,*}: the temporary of a run still there was deleted"
    rm "$live"
    left=$(ls -A "$data" "$home/Velmar.Pilot" | grep 'converting$\|^\.new-store-')
    [ -z "$left" ] || fail "after a kill at ${call%%,*}: left: $left"
  done
else
  echo "SKIP: no strace: no run is killed"
fi

# A settings store a sqlite3 shell holds ("begin exclusive", as it holds it
# while it writes): waited for, and the run ends well once it is let go;
# held past the wait, the run says the store is busy, never unusable.
if command -v sqlite3 > /dev/null; then
  home="$work/one-by-one" store="$work/one-by-one/Velmar.Pilot/.velmar.cfg"
  hold_store() {
    rm -f "$work/hold.fifo" && mkfifo "$work/hold.fifo"
    sqlite3 "$store" < "$work/hold.fifo" > "$work/hold.txt" 2>&1 &
    holder=$!
    exec 3> "$work/hold.fifo"
    echo "BEGIN EXCLUSIVE; SELECT 'held';" >&3
    n=0
    until grep -q held "$work/hold.txt"; do
      n=$((n + 1)) && [ "$n" -lt 100 ] || fail "the sqlite3 shell does not hold the store: $(cat "$work/hold.txt")"
      sleep 0.1
    done
  }
  let_go() { echo "COMMIT;" >&3 && exec 3>&- && wait "$holder"; }
  hold_store
  "$enc_convert" "$c" --home "$home" > "$work/out.txt" 2>&1 &
  converter=$!
  sleep 2 && let_go
  wait "$converter" || fail "a store held for 2 s: $(cat "$work/out.txt")"
  check_home "$home" "a store held for 2 s" US4MD81M US4MD82M US4MD83M
  hold_store
  "$enc_convert" "$b" --home "$home" > "$work/out.txt" 2>&1 && fail "a store held throughout: the run ended 0"
  let_go
  grep -q "is busy: another process has held it" "$work/out.txt" || fail "a store held throughout: $(cat "$work/out.txt")"
  grep -q "cannot be used as a store" "$work/out.txt" && fail "a busy store said unusable: $(cat "$work/out.txt")"
fi
echo "converters at once: all passed ($same_rounds rounds of one cell twice, $pair_rounds of two cells at once, part $part)"
