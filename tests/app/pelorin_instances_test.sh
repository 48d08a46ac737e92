#!/bin/sh
# Two pelorin processes on one X display (run under xvfb-run): a second start
# raises the first and ends at once; a start while the first shuts down waits
# and then runs; a lock whose holder never answers ends in the message after
# eleven rounds; a leftover pelorin.old goes at a regular end; a relaunch
# through the update's path takes the lock over; a first start in a new home
# three folders deep holds the lock and a start beside it hands over; starts
# at once on one home (three on a home whose lock is new, two on a new home
# three folders deep) leave one program running and none without the lock; a
# home named two ways, and a relative XDG_RUNTIME_DIR from two folders, still
# run one program; a folder where earlier versions kept the lock file is left
# as it is; starts beside a slow start hand over to it; a home whose file
# system refuses locks runs one program.
#   pelorin_instances_test.sh PELORIN WORK_FOLDER SQLITE3
# PELORIN_RACE_ROUNDS and PELORIN_DEEP_ROUNDS set how many rounds of starts
# at once run (8 and 4 by default).
set -u
pelorin=$1
work=$2
rm -rf "$work"
mkdir -p "$work/prog" "$work/home" || exit 1
sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$work/home" || exit 1
cp "$pelorin" "$work/prog/pelorin" || exit 1
P="$work/prog/pelorin"
LOCK="$work/home"
export PELORIN_HOME="$work/home"
# The video drivers' own allocations are not ours to check; every other
# sanitizer finding still ends the program with a failure status.
export ASAN_OPTIONS=detect_leaks=0

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done
  [ -n "${holder:-}" ] && kill "$holder" 2>/dev/null
  for pid in ${racers:-}; do kill "$pid" 2>/dev/null; done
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
sh -c 'exec 9<"$0"; flock 9; exec sleep 60' "$LOCK" &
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
# lock from the start (its screen-size question waits); a second start beside
# it hands over to it while it still starts.
deep="$work/new/a/b"
PELORIN_HOME="$deep" "$P" --quit-after 60000 >"$work/deep.log" 2>&1 &
holder=$!
i=0
while ! { [ -d "$deep" ] && ! flock -n "$deep" true; } && [ "$i" -lt 900 ]; do
  sleep 0.1
  i=$((i + 1))
done
flock -n "$deep" true && fail "the first start in a new deep home holds no lock"
grep -q 'without the single-instance lock' "$work/deep.log" && fail "the first start in a new deep home ran without the lock"
PELORIN_HOME="$deep" env -u DISPLAY -u WAYLAND_DISPLAY "$P" >"$work/deep-second.log" 2>&1
status=$?
kill -TERM "$holder"
wait "$holder"
holder=
[ "$status" -eq 0 ] || fail "the second start in the new deep home ended with $status"
grep -q '应用初始化失败' "$work/deep-second.log" && fail "the second start in the new deep home called itself failed"
grep -q '^start: .*is still starting' "$work/deep-second.log" ||
  fail "the second start in the new deep home did not hand over to the starting one"
echo "a new home three folders deep: the first start held the lock, the second handed over to it"
# Waits up to SECONDS until at most N of the processes PIDS still run.
wait_running_at_most() {
  n=$1 seconds=$2
  shift 2
  i=0
  while [ "$i" -lt $((seconds * 10)) ]; do
    alive=0
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=$((alive + 1)); done
    [ "$alive" -le "$n" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Ends the racers still running and checks what each start of a round said:
# one opened the main window or held the question; every other one handed
# over or said why it ended; none ran without the lock or ended for a reason
# of the race (a store or folder the other start had just made).
end_round() {
  label=$1
  shift
  for pid in $racers; do kill -TERM "$pid" 2>/dev/null; done
  for pid in $racers; do wait "$pid"; done
  racers=
  owners=0
  for log in "$@"; do
    grep -q 'without the single-instance lock' "$log" && fail "$label: $log ran without the lock"
    grep -q 'cannot open the settings store\|cannot create\|Not a directory\|File exists\|moved aside' "$log" &&
      fail "$label: $log ended for a reason of the race"
    if grep -q '^start: *another program runs on this home' "$log"; then
      grep -q '^main window:' "$log" && fail "$label: $log handed over and opened a window"
    elif ! grep -q '应用初始化失败' "$log"; then
      owners=$((owners + 1))
    fi
  done
  [ "$owners" -eq 1 ] || fail "$label: $owners programs ran on one home"
}

# 6. Three starts at once on one home whose lock file is new: one runs, the
# others hand over to it (or, while it still starts, say why they end).
rounds=${PELORIN_RACE_ROUNDS:-8}
handed=0
r=1
while [ "$r" -le "$rounds" ]; do
  home="$work/race/$r"
  sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$home" || exit 1
  racers=
  for k in 1 2 3; do
    PELORIN_HOME="$home" "$P" --quit-after 30000 >"$work/race-$r-$k.log" 2>&1 &
    racers="$racers $!"
  done
  # shellcheck disable=SC2086
  wait_running_at_most 1 60 $racers || fail "round $r: the starts beside the running one did not end"
  end_round "three at once, round $r" "$work"/race-"$r"-*.log
  handed=$((handed + $(cat "$work"/race-"$r"-*.log | grep -c '^start: *another program runs on this home')))
  r=$((r + 1))
done
echo "three starts at once, $rounds rounds: one program each time; $handed starts handed over"

# 7. Two starts at once on a new home three folders deep: one holds the lock
# (its screen-size question waits), the other hands over to it; neither ends
# for a reason of the race.
rounds=${PELORIN_DEEP_ROUNDS:-4}
r=1
while [ "$r" -le "$rounds" ]; do
  home="$work/deep-race/$r/a/b/c"
  racers=
  for k in 1 2; do
    PELORIN_HOME="$home" "$P" --quit-after 9000 >"$work/deep-race-$r-$k.log" 2>&1 &
    racers="$racers $!"
  done
  # shellcheck disable=SC2086
  wait_running_at_most 1 60 $racers || fail "deep round $r: the second start did not end"
  end_round "two at once on a new deep home, round $r" "$work"/deep-race-"$r"-*.log
  [ -f "$home/Velmar.Pilot/.velmar.cfg" ] || fail "deep round $r: no settings store was made"
  r=$((r + 1))
done
echo "two starts at once on a new home three folders deep, $rounds rounds: one held the lock each time"

# 8. One home named two ways: PELORIN_HOME=D/pelorin runs, then a start with
# XDG_DATA_HOME=D names the same home and hands over.
named="$work/named"
sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$named/pelorin" || exit 1
PELORIN_HOME="$named/pelorin" "$P" >"$work/named-first.log" 2>&1 &
holder=$!
wait_for "$work/named-first.log" '^first frame:' 1 90 || fail "the home named by PELORIN_HOME showed no window"
env -u PELORIN_HOME XDG_DATA_HOME="$named" "$P" --quit-after 30000 >"$work/named-second.log" 2>&1 ||
  fail "the start with XDG_DATA_HOME ended with $?"
grep -q '^main window:' "$work/named-second.log" && fail "the home named by XDG_DATA_HOME opened a second window"
grep -q '^start: *another program runs on this home' "$work/named-second.log" ||
  fail "the start with XDG_DATA_HOME did not say it handed over"
wait_for "$work/named-first.log" '^raised:' 1 60 || fail "the program on PELORIN_HOME was not raised"
kill -TERM "$holder"
wait "$holder"
holder=
echo "one home named by PELORIN_HOME and by XDG_DATA_HOME: the second start handed over"

# 9. A relative XDG_RUNTIME_DIR, two starts from two folders: one home, one
# program.
mkdir -p "$work/from1/rt" "$work/from2/rt"
(cd "$work/from1" && exec env -u PELORIN_HOME XDG_DATA_HOME="$named" XDG_RUNTIME_DIR=rt "$P" >"$work/rt-first.log" 2>&1) &
holder=$!
wait_for "$work/rt-first.log" '^first frame:' 1 90 || fail "the start from the first folder showed no window"
(cd "$work/from2" && env -u PELORIN_HOME XDG_DATA_HOME="$named" XDG_RUNTIME_DIR=rt "$P" --quit-after 30000 \
  >"$work/rt-second.log" 2>&1) || fail "the start from the second folder ended with $?"
grep -q '^main window:' "$work/rt-second.log" && fail "the start from the second folder opened a second window"
grep -q '^start: *another program runs on this home' "$work/rt-second.log" ||
  fail "the start from the second folder did not say it handed over"
kill -TERM "$holder"
wait "$holder"
holder=
echo "a relative XDG_RUNTIME_DIR from two folders: the second start handed over"
# 10. Whatever stands where earlier versions kept the lock file (a folder
# with a file in it): the first start runs, a second start 3 s later opens no
# window, and the folder and its file are as they were.
odd="$work/odd"
sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$odd" || exit 1
mkdir -p "$odd/Pelorin" && echo "the user's" >"$odd/Pelorin/notes"
PELORIN_HOME="$odd" "$P" >"$work/odd-first.log" 2>&1 &
holder=$!
sleep 3
PELORIN_HOME="$odd" "$P" --quit-after 30000 >"$work/odd-second.log" 2>&1 || fail "the start beside a folder Pelorin ended with $?"
wait_for "$work/odd-first.log" '^first frame:' 1 90 || fail "the start beside a folder Pelorin showed no window"
grep -q '^main window:' "$work/odd-second.log" && fail "the second start beside a folder Pelorin opened a window"
grep -q 'without the single-instance lock' "$work/odd-first.log" && fail "the start beside a folder Pelorin ran without the lock"
[ "$(cat "$odd/Pelorin/notes")" = "the user's" ] && [ "$(ls -A "$odd/Pelorin")" = notes ] ||
  fail "the folder Pelorin was changed"
kill -TERM "$holder"
wait "$holder"
holder=
echo "a folder Pelorin in the home: one program ran, the folder is as it was"

# 11. Beside a slow start (every fsync 0.2 s): two plain starts 1.5 s after
# it hand over to it, neither calls itself a failed start, one window.
slow="$work/slow"
sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$slow" || exit 1
PELORIN_HOME="$slow" strace -D -f -qq -o /dev/null -e trace=fsync,fdatasync -e inject=fsync,fdatasync:delay_enter=200000 \
  "$P" --quit-after 40000 >"$work/slow-first.log" 2>&1 &
holder=$!
sleep 1.5
racers=
for k in 1 2; do
  PELORIN_HOME="$slow" "$P" --quit-after 30000 >"$work/slow-$k.log" 2>&1 &
  racers="$racers $!"
done
for pid in $racers; do
  wait "$pid" || fail "a start beside the slow start ended with $?"
done
racers=
for k in 1 2; do
  grep -q '应用初始化失败' "$work/slow-$k.log" && fail "a start beside the slow start called itself failed"
  grep -q '^main window:' "$work/slow-$k.log" && fail "a start beside the slow start opened a window"
  grep -q '^start: *another program runs on this home' "$work/slow-$k.log" || fail "a start beside the slow start did not hand over"
done
wait_for "$work/slow-first.log" '^first frame:' 1 120 || fail "the slow start showed no window"
kill -TERM "$holder"
wait "$holder"
holder=
echo "two starts beside a slow start handed over to it"

# 12. A file system that refuses locks (flock fails with ENOLCK) and no other
# program: the start runs and says why it keeps the home on this machine
# alone; a second start on it hands over.
nolock="$work/nolock"
sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$nolock" || exit 1
PELORIN_HOME="$nolock" strace -D -f -qq -o /dev/null -e trace=flock -e inject=flock:error=ENOLCK \
  "$P" >"$work/nolock-first.log" 2>&1 &
holder=$!
wait_for "$work/nolock-first.log" '^first frame:' 1 90 || fail "the start on a home without locks showed no window"
grep -q 'No locks available' "$work/nolock-first.log" || fail "the start on a home without locks did not say why"
grep -q 'another instance holds' "$work/nolock-first.log" && fail "the start on a home without locks saw another instance"
PELORIN_HOME="$nolock" strace -D -f -qq -o /dev/null -e trace=flock -e inject=flock:error=ENOLCK \
  "$P" --quit-after 30000 >"$work/nolock-second.log" 2>&1 || fail "the second start on a home without locks ended with $?"
grep -q '^main window:' "$work/nolock-second.log" && fail "the second start on a home without locks opened a window"
grep -q '^start: *another program runs on this home' "$work/nolock-second.log" ||
  fail "the second start on a home without locks did not hand over"
kill -TERM "$holder"
wait "$holder"
holder=
echo "a home without locks: one program on this machine, the reason said"
echo "instances: all passed"
