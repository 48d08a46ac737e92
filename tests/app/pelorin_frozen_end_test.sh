#!/bin/sh
# The end of the program meets a frozen home: it records a live feed (one own
# fix a second, nav_feed) on a home on ext4 on a loop device, and the file
# system is frozen for 20 s (fsfreeze) from 1 s before --quit-after runs out.
# Twice: each time the log says once that the end waits for the disk, the
# program ends once the home thaws with status 0, and the day file holds at
# least 16 own rows with no gap of more than 5 s up to the end. Needs root
# (to mount and freeze); ends 77 (skipped) without it.
#   pelorin_frozen_end_test.sh PELORIN NAV_FEED WORK_FOLDER SQLITE3
set -u
pelorin=$1
feed=$2
work=$3
sqlite3=$4
. "$(dirname "$0")/frozen_loop_home.sh" "frozen end"
. "$(dirname "$0")/waits.sh"
export ASAN_OPTIONS=detect_leaks=0

fail() {
  fsfreeze -u "$mnt" 2>/dev/null
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done
  exit 1
}

"$feed" --port 0 --seconds 100000 >"$work/feed.log" 2>&1 &
feeder=$!
wait_for "$work/feed.log" '^listening 127.0.0.1:' 30 || fail "the feed did not start"
port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/feed.log" | head -n 1)

# The window ends 30 s after it started; the freeze comes 1 s before.
quit_after_ms=30000
for round in 1 2; do
  home="$mnt/home$round"
  mkdir -p "$home"
  sh "$(dirname "$0")/answered_screen_size.sh" "$sqlite3" "$home" || exit 1
  log="$work/program$round.log"
  started=$(date +%s)
  PELORIN_HOME="$home" "$pelorin" --source "tcp:127.0.0.1:$port" --quit-after "$quit_after_ms" >"$log" 2>&1 &
  program=$!
  wait_for "$log" '^first frame:' 120 || fail "round $round: the program showed no window"
  # The window's own count: the first frame came this many ms into it.
  framed_ms=$(sed -n 's/^first frame: *after \([0-9]*\) ms.*/\1/p' "$log" | head -n 1)
  sleep "$(awk -v q="$quit_after_ms" -v f="$framed_ms" 'BEGIN { s = (q - f - 1000) / 1000; print (s > 0 ? s : 0) }')"
  fsfreeze -f "$mnt" || fail "round $round: the home could not be frozen"
  frozen_at=$(date +%s)
  sleep 20
  kill -0 "$program" 2>/dev/null || fail "round $round: the program ended while its home was frozen"
  fsfreeze -u "$mnt"
  wait_end "$program" 60 || fail "round $round: the program did not end within 60 s of the thaw"
  status=$ended_status
  program=""
  [ "$status" -eq 0 ] || fail "round $round: the program ended with $status"
  said=$(grep -c 'end: waiting for the disk: ' "$log")
  [ "$said" -eq 1 ] || fail "round $round: the end's wait for the disk was said $said times, not once"
  grep -q 'rows could not be committed' "$log" && fail "round $round: rows were lost at the end"
  times=$(for day in "$home"/Velmar.Pilot/hisdb/*.hdb; do "$sqlite3" "$day" "select t from own where t >= $started"; done | sort -n)
  rows=$(echo "$times" | grep -c .)
  gap=$(echo "$times" | awk 'NR > 1 && $1 - last > gap { gap = $1 - last } { last = $1 } END { print gap + 0 }')
  last=$(echo "$times" | tail -n 1)
  [ "$rows" -ge 16 ] || fail "round $round: only $rows own rows"
  [ "$gap" -le 5 ] || fail "round $round: a gap of $gap s in the own ship's rows"
  [ $((frozen_at - last)) -le 5 ] || fail "round $round: the last own row is $((frozen_at - last)) s before the freeze"
  echo "round $round: the end waited for the disk, said once; $rows own rows, the largest gap $gap s"
done
echo "frozen end: all passed"
