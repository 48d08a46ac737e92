#!/bin/sh
# The program records a live feed (one own fix a second, nav_feed) on a home
# on ext4 on a loop device while the file system is frozen for 15 s
# (fsfreeze, as a snapshot or a backup agent does): after the thaw no gap of
# more than 5 s is left in the own ship's rows of the day file, and the log
# says once that the writes waited and once that the disk answers again. A
# freeze at the end: the program asked to end while the home is frozen ends
# once it thaws, with status 0 and every fix up to the end recorded. Needs
# root (to mount and freeze); ends 77 (skipped) without it.
#   pelorin_frozen_home_test.sh PELORIN NAV_FEED WORK_FOLDER SQLITE3
set -u
pelorin=$1
feed=$2
work=$3
sqlite3=$4
. "$(dirname "$0")/frozen_loop_home.sh" "frozen home"
. "$(dirname "$0")/waits.sh"
home="$mnt/home"
mkdir -p "$home"
sh "$(dirname "$0")/answered_screen_size.sh" "$sqlite3" "$home" || exit 1
export ASAN_OPTIONS=detect_leaks=0

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done
  exit 1
}

# The own ship's row times of the day files from $1 (seconds since the
# epoch) on, in order.
own_times() {
  for day in "$home"/Velmar.Pilot/hisdb/*.hdb; do
    "$sqlite3" "$day" "select t from own where t >= $1"
  done | sort -n
}

# The largest gap, in seconds, between the own ship's rows from $1 on.
largest_gap() {
  own_times "$1" | awk 'NR > 1 && $1 - last > gap { gap = $1 - last } { last = $1 } END { print gap + 0 }'
}

"$feed" --port 0 --seconds 100000 >"$work/feed.log" 2>&1 &
feeder=$!
wait_for "$work/feed.log" '^listening 127.0.0.1:' 30 || fail "the feed did not start"
port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/feed.log" | head -n 1)

# 1. A freeze of 15 s while the program records.
PELORIN_HOME="$home" "$pelorin" --source "tcp:127.0.0.1:$port" >"$work/program.log" 2>&1 &
program=$!
wait_for "$work/program.log" '^first frame:' 120 || fail "the program showed no window"
sleep 8
from=$(date +%s)
fsfreeze -f "$mnt" || fail "the home could not be frozen"
sleep 15
fsfreeze -u "$mnt"
wait_for "$work/program.log" 'history: the disk answers again' 60 || fail "the program never said the disk answers again"
sleep 6
grep -q 'history: writing the track has waited [0-9]* s for the disk' "$work/program.log" ||
  fail "the program never said the writes waited"
[ "$(grep -c 'history: writing the track has waited' "$work/program.log")" -eq 1 ] || fail "the wait was said more than once"
# The rows are committed a pass after they come: looked at from a copy.
gap=$(largest_gap "$from")
rows=$(own_times "$from" | wc -l)
[ "$rows" -ge 20 ] || fail "only $rows own rows since the freeze"
[ "$gap" -le 5 ] || fail "a gap of $gap s in the own ship's rows across the freeze"
echo "a freeze of 15 s while recording: $rows own rows since, the largest gap $gap s; the wait and the answer said"

# 2. A freeze at the end: asked to end while frozen, the program ends once
# the home thaws, and the fixes up to then are recorded.
from=$(date +%s)
sleep 3
fsfreeze -f "$mnt" || fail "the home could not be frozen again"
sleep 4
ended_at=$(date +%s)
kill -TERM "$program"
sleep 4
kill -0 "$program" 2>/dev/null || { fsfreeze -u "$mnt"; fail "the program ended while its home was frozen"; }
fsfreeze -u "$mnt"
wait_end "$program" 60 || fail "the program did not end within 60 s of the thaw"
status=$ended_status
program=""
[ "$status" -eq 0 ] || fail "the program ended with $status"
grep -q 'rows could not be committed' "$work/program.log" && fail "rows were lost at the end"
gap=$(largest_gap "$from")
last=$(for day in "$home"/Velmar.Pilot/hisdb/*.hdb; do "$sqlite3" "$day" "select max(t) from own"; done | sort -n | tail -n 1)
[ "$gap" -le 5 ] || fail "a gap of $gap s in the own ship's rows of the freeze at the end"
[ $((ended_at - last)) -le 5 ] || fail "the last own row is $((ended_at - last)) s before the end was asked"
echo "a freeze at the end: the program ended once the home thawed, with status 0; the largest gap $gap s"
echo "frozen home: all passed"
