#!/bin/sh
# Two pelorin processes on one X display (run under xvfb-run): a second start
# raises the first and ends at once; a start while the first shuts down waits
# and then runs; a lock whose holder never answers ends in the message after
# eleven rounds; a leftover pelorin.old goes at a regular end; a relaunch
# through the update's path takes the lock over; a first start in a new home
# three folders deep holds the lock.
#   pelorin_instances_test.sh PELORIN WORK_FOLDER SQLITE3
set -u
pelorin=$1
work=$2
rm -rf "$work"
mkdir -p "$work/prog" "$work/home" || exit 1
sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$work/home" || exit 1
cp "$pelorin" "$work/prog/pelorin" || exit 1
P="$work/prog/pelorin"
LOCK="$work/home/Pelorin"
export PELORIN_HOME="$work/home"
# The video drivers' own allocations are not ours to check; every other
# sanitizer finding still ends the program with a failure status.
export ASAN_OPTIONS=detect_leaks=0

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done
  [ -n "${holder:-}" ] && kill "$holder" 2>/dev/null
  exit 1
}

# Waits until the file holds at least N lines matching the pattern.
wait_for() {
  file=$1 pattern=$2 count=$3 seconds=$4
  i=0
  while [ "$i" -lt $((seconds * 10)) ]; do
    [ "$(grep -c "$pattern" "$file" 2>/dev/null)" -ge "$count" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# The process that runs the test's copy of the program, if any.
running_copy() {
  for exe in /proc/[0-9]*/exe; do
    if [ "$(readlink "$exe" 2>/dev/null)" = "$P" ]; then
      pid=${exe#/proc/}
      echo "${pid%%/*}"
      return 0
    fi
  done
  return 1
}

ms_now() { date +%s%3N; }

# What starting the program costs before it does anything (large under the
# sanitizers): the second start's time is said beyond that.
start=$(ms_now)
"$P" --version >/dev/null 2>&1
baseline=$(($(ms_now) - start))

# 1. A second start while the first runs: exits 0 at its first knock, which
# the first answers and raises its window. (A start whose knocks go
# unanswered waits eleven rounds and fails, as in 4; how long either takes
# depends on the machine's load, so the time is only said.)
touch "$work/prog/pelorin.old"
"$P" >"$work/first.log" 2>&1 &
first=$!
wait_for "$work/first.log" '^first frame:' 1 90 || fail "the first start showed no window"
start=$(ms_now)
"$P" >"$work/second.log" 2>&1
status=$?
elapsed=$(($(ms_now) - start - baseline))
[ "$status" -eq 0 ] || fail "the second start ended with $status"
grep -q '^main window:' "$work/second.log" && fail "the second start opened a window"
grep -q '应用初始化失败' "$work/second.log" && fail "the second start gave up on the lock"
wait_for "$work/first.log" '^raised:' 1 60 || fail "the first did not raise its window"
echo "second start ended $elapsed ms after loading; the first raised its window"

# 2. A start while the first shuts down waits for it, then runs.
kill -TERM "$first"
"$P" >"$work/third.log" 2>&1 &
third=$!
wait "$first"
status=$?
[ "$status" -eq 0 ] || fail "the first ended with $status after SIGTERM"
grep -q '^main window ended:    a signal asked it to' "$work/first.log" || fail "the first did not end by the signal"
[ -e "$work/prog/pelorin.old" ] && fail "pelorin.old is still there after a regular end"
wait_for "$work/third.log" '^main window:' 1 90 || fail "the start during the shutdown did not run"
echo "a start during the shutdown waited and ran; pelorin.old is gone"

# 3. A relaunch through the update's path takes the lock over.
kill -TERM "$third"
wait "$third" || fail "the third ended with $?"
"$P" --relaunch-after 500 >"$work/update.log" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the updated program ended with $status"
grep -q '^main window ended:    a quit was requested' "$work/update.log" || fail "the update did not end the window"
wait_for "$work/update.log" '^main window:' 2 90 || fail "the relaunched program opened no window"
relaunched=$(running_copy) || fail "the relaunched program is not running"
flock -n "$LOCK" true && fail "nobody holds the lock after the relaunch"
"$P" >"$work/after-relaunch.log" 2>&1 || fail "a start after the relaunch ended with $?"
wait_for "$work/update.log" '^raised:' 1 60 || fail "the relaunched program did not answer"
kill -TERM "$relaunched"
i=0
while kill -0 "$relaunched" 2>/dev/null && [ "$i" -lt 900 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$relaunched" 2>/dev/null && fail "the relaunched program did not end"
echo "the relaunched program ($relaunched) took the lock over and answered"

# 4. A holder that never answers: the message after eleven rounds.
sh -c 'exec 9>"$0"; flock 9; exec sleep 60' "$LOCK" &
holder=$!
i=0
while flock -n "$LOCK" true && [ "$i" -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
start=$(ms_now)
env -u DISPLAY -u WAYLAND_DISPLAY "$P" >"$work/blocked.log" 2>&1
status=$?
elapsed=$(($(ms_now) - start))
kill "$holder"
holder=
[ "$status" -eq 1 ] || fail "the blocked start ended with $status"
grep -q '应用初始化失败！' "$work/blocked.log" || fail "the blocked start showed no message"
[ "$elapsed" -ge 1100 ] || fail "the blocked start gave up after $elapsed ms"
echo "a silent holder: the message after $elapsed ms"

# 5. A new home three folders deep: the first start makes them and holds the
# lock from the start (its screen-size question waits, answering no knock);
# a second start beside it gives up on the lock after its rounds.
deep="$work/new/a/b"
PELORIN_HOME="$deep" "$P" --quit-after 60000 >"$work/deep.log" 2>&1 &
holder=$!
i=0
while ! { [ -e "$deep/Pelorin" ] && ! flock -n "$deep/Pelorin" true; } && [ "$i" -lt 900 ]; do
  sleep 0.1
  i=$((i + 1))
done
flock -n "$deep/Pelorin" true && fail "the first start in a new deep home holds no lock"
grep -q 'without the single-instance lock' "$work/deep.log" && fail "the first start in a new deep home ran without the lock"
PELORIN_HOME="$deep" env -u DISPLAY -u WAYLAND_DISPLAY "$P" >"$work/deep-second.log" 2>&1
status=$?
kill -TERM "$holder"
wait "$holder"
holder=
[ "$status" -eq 1 ] || fail "the second start in the new deep home ended with $status"
grep -q '应用初始化失败！' "$work/deep-second.log" || fail "the second start in the new deep home showed no message"
echo "a new home three folders deep: the first start held the lock, the second gave up"
echo "instances: all passed"
