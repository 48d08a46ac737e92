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
# as it is; starts beside a slow start hand over to it once its window is
# up; a home whose file system refuses locks runs one program. Another user
# (nobody, as root only) connecting to the program's sockets raises nothing,
# and what it holds before the owner starts (the socket's first name, a
# flock on the home folder or the lock file) never keeps the owner out; with
# NFS's rule on flock (FLOCK_SHIM preloaded) a start in another network
# namespace opens no second window; a start beside one whose store is held
# never says it handed over to a window that did not open; the program out
# of descriptors answers a knock without spinning. A home another user
# controls (its own, one all may write, its link) is refused with nothing
# made there; root's start on a user's running home is refused and the
# user's next start hands over; another user binding the names the owner
# answered on changes nothing; an earlier version's open lock file an orphan
# of another user holds is replaced and no ended process named; a store
# another user held open reads nothing written after the start.
#   pelorin_instances_test.sh PELORIN WORK_FOLDER SQLITE3 FLOCK_SHIM
# A lock file restored while its program runs still finds that program; a
# start beside a program killed at its start hands over only to a raised
# window. PELORIN_RACE_ROUNDS, PELORIN_DEEP_ROUNDS and PELORIN_KILL_ROUNDS
# set how many rounds of starts at once run (8, 4 and 3 by default).
set -u
pelorin=$1
work=$2
rm -rf "$work"
mkdir -p "$work/prog" "$work/home" || exit 1
sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$work/home" || exit 1
cp "$pelorin" "$work/prog/pelorin" || exit 1
P="$work/prog/pelorin"
LOCK="$work/home/Velmar.Pilot/instance.lock"
shim=${4:-}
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
silent=$holder
holder=
[ "$status" -eq 1 ] || fail "the blocked start ended with $status"
grep -q '应用初始化失败！' "$work/blocked.log" || fail "the blocked start showed no message"
[ "$elapsed" -ge 1100 ] || fail "the blocked start gave up after $elapsed ms"
grep -q "process $silent (sleep) of this user holds the lock on .*instance.lock and does not answer" "$work/blocked.log" ||
  fail "the blocked start did not name the holder it found"
grep -q 'another machine' "$work/blocked.log" && fail "the blocked start blamed another machine for a holder on this one"
echo "a silent holder: the message after $elapsed ms"

# 5. A new home three folders deep: the first start makes them and holds the
# lock from the start (its screen-size question waits); a second start beside
# it keeps knocking while the first still starts, and when the first ends at
# its question (its start failed) it takes the lock and runs itself.
deep="$work/new/a/b"
dlock="$deep/Velmar.Pilot/instance.lock"
PELORIN_HOME="$deep" "$P" --quit-after 60000 >"$work/deep.log" 2>&1 &
holder=$!
i=0
while ! { [ -f "$dlock" ] && ! flock -n "$dlock" true; } && [ "$i" -lt 900 ]; do
  sleep 0.1
  i=$((i + 1))
done
flock -n "$dlock" true && fail "the first start in a new deep home holds no lock"
grep -q 'without the single-instance lock' "$work/deep.log" && fail "the first start in a new deep home ran without the lock"
PELORIN_HOME="$deep" "$P" --quit-after 4000 >"$work/deep-second.log" 2>&1 &
second=$!
sleep 2
kill -0 "$second" 2>/dev/null || fail "the second start in the new deep home did not wait for the starting one"
kill -TERM "$holder"
wait "$holder"
holder=
wait "$second"
status=$?
[ "$status" -eq 0 ] || fail "the second start in the new deep home ended with $status"
grep -q '应用初始化失败' "$work/deep-second.log" && fail "the second start in the new deep home called itself failed"
grep -q '^start: ' "$work/deep-second.log" && fail "the second start handed over to a start that never opened its window"
echo "a new home three folders deep: the first start held the lock, the second waited and ran when it failed"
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
# (its screen-size question waits) while the other waits for its window;
# when the first ends at its question (its start failed) the other takes the
# home in turn. Neither ends for a reason of the race, runs without the lock,
# calls itself failed or hands over to a window that never opened.
rounds=${PELORIN_DEEP_ROUNDS:-4}
r=1
while [ "$r" -le "$rounds" ]; do
  home="$work/deep-race/$r/a/b/c"
  racers=
  for k in 1 2; do
    PELORIN_HOME="$home" "$P" --quit-after 2000 >"$work/deep-race-$r-$k.log" 2>&1 &
    racers="$racers $!"
  done
  # shellcheck disable=SC2086
  wait_running_at_most 0 60 $racers || fail "deep round $r: the starts did not end"
  for pid in $racers; do wait "$pid" || fail "deep round $r: a start ended with $?"; done
  racers=
  for log in "$work"/deep-race-"$r"-*.log; do
    grep -q 'without the single-instance lock' "$log" && fail "deep round $r: $log ran without the lock"
    grep -q 'cannot open the settings store\|cannot create\|Not a directory\|File exists\|moved aside' "$log" &&
      fail "deep round $r: $log ended for a reason of the race"
    grep -q '^start: ' "$log" && fail "deep round $r: $log handed over to a window that never opened"
    grep -q '应用初始化失败' "$log" && fail "deep round $r: $log called itself failed"
  done
  [ -f "$home/Velmar.Pilot/.velmar.cfg" ] || fail "deep round $r: no settings store was made"
  r=$((r + 1))
done
echo "two starts at once on a new home three folders deep, $rounds rounds: they held the lock in turn"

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
  grep -q '^start: *another program runs on this home .* was brought to the front' "$work/slow-$k.log" ||
    fail "a start beside the slow start did not hand over"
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
is_root() { [ "$(id -u)" -eq 0 ]; }
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
# The system's Python, which nobody can run (root's own may lie in its home).
py=/usr/bin/python3
[ -x "$py" ] || py=$(command -v python3)

# The ticks of CPU (user and system) process P has used.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The lowest descriptor number process P has free.
lowest_free_fd() {
  n=0
  while [ -e "/proc/$1/fd/$n" ]; do n=$((n + 1)); done
  echo "$n"
}

# The abstract names process P listens on (from /proc/net/unix, by the
# inodes of its sockets).
listening_names() {
  inodes=$(ls -l "/proc/$1/fd" 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\].*/\1/p')
  for inode in $inodes; do
    awk -v inode="$inode" '$7 == inode && $4 == "00010000" && $8 ~ /^@/ { print substr($8, 2) }' /proc/net/unix
  done
}

# Starts the program on HOME with its log in LOG, waits for its first frame.
start_owner() {
  PELORIN_HOME="$1" "$P" >"$2" 2>&1 &
  holder=$!
  wait_for "$2" '^first frame:' 1 90 || fail "the owner on $1 showed no window"
}

# Ends the program started by start_owner.
end_owner() {
  kill -TERM "$holder"
  wait "$holder"
  holder=
}

# A second start of the owner on HOME (log LOG) hands over and the first,
# logging to FIRST, raises its window.
second_start_hands_over() {
  PELORIN_HOME="$1" "$P" --quit-after 30000 >"$2" 2>&1 || fail "the second start ($2) ended with $?"
  grep -q '^start: *another program runs on this home .* was brought to the front' "$2" ||
    fail "the second start ($2) did not hand over"
  grep -q 'another machine' "$2" && fail "the second start ($2) was told of another machine"
  wait_for "$3" '^raised:' 1 30 || fail "the owner ($3) did not raise its window for its own user's start"
}

# 13. Another user's 30 connections to every socket the program listens on
# raise nothing; a second start of the owner still raises it. Then the
# program out of descriptors (its limit at its lowest free one): a knock is
# answered, the program spends no more CPU in the next 2 s than before,
# within a second, and the knocker is not told of another machine.
if is_root; then
  foreign="$work/foreign"
  sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$foreign" || exit 1
  start_owner "$foreign" "$work/foreign-first.log"
  names=$(listening_names "$holder")
  [ -n "$names" ] || fail "the program listens on no abstract socket"
  for name in $names; do
    as_nobody "$py" -c '
import socket, sys
for _ in range(30):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(1)
    try:
        s.connect("\0" + sys.argv[1])
        if s.recv(64):
            sys.exit(3)
    except OSError:
        pass
    s.close()
' "$name"
    case $? in
      0) ;;
      3) fail "another user's connection to @$name was answered" ;;
      *) fail "another user's connections could not be made (python3 as nobody)" ;;
    esac
  done
  sleep 1
  grep -q '^raised:' "$work/foreign-first.log" && fail "another user's connections raised the window"
  second_start_hands_over "$foreign" "$work/foreign-second.log" "$work/foreign-first.log"
  echo "another user's 30 connections to each of $(echo $names | wc -w) sockets raised nothing; the owner's start did"

  soft=$(awk '/Max open files/ { print $4 }' "/proc/$holder/limits")
  before=$(cpu_ticks "$holder")
  sleep 2
  idle=$(($(cpu_ticks "$holder") - before))
  prlimit --pid "$holder" --nofile="$(lowest_free_fd "$holder"):" || fail "prlimit failed"
  before=$(cpu_ticks "$holder")
  PELORIN_HOME="$foreign" env -u DISPLAY "$P" --quit-after 30000 >"$work/fds-knock.log" 2>&1
  status=$?
  sleep 2
  spent=$(($(cpu_ticks "$holder") - before))
  prlimit --pid "$holder" --nofile="$soft:" || fail "the descriptor limit could not be set back"
  grep -q 'another machine' "$work/fds-knock.log" && fail "the knocker on a program out of descriptors was told of another machine"
  [ "$status" -eq 0 ] || fail "the knock on a program out of descriptors ended with $status"
  [ "$spent" -le $((idle + 100)) ] || fail "out of descriptors, a knock cost $spent ticks against $idle idle"
  end_owner
  echo "out of descriptors: the knock was answered; $spent ticks in the knock's 2 s against $idle idle"
else
  echo "SKIP: another user's connections and the program out of descriptors need root (setpriv, prlimit)"
fi

# 14. Another user holds, before the owner starts, the first name of the
# home's socket and a flock on the home folder (and on the lock file, where
# the file system takes locks): the owner's program runs, and a later start
# of the owner hands over, never told of another machine; the same with
# flock refused (ENOLCK).
if is_root; then
  for mode in flock nolock; do
    held="$work/held-$mode"
    sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$held" || exit 1
    hlock="$held/Velmar.Pilot/instance.lock"
    (umask 077 && : >"$hlock")
    name=$(stat -c '%d %i' "$hlock" | awk '{ printf "pelorin-home-0-%x-%x", $1, $2 }')
    as_nobody "$py" -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind("\0" + sys.argv[1])
s.listen(8)
time.sleep(60)
' "$name" &
    squatter=$!
    # Opened here, locked by nobody: its flocks are another user's.
    setpriv --reuid=65534 --regid=65534 --clear-groups "$py" -c '
import fcntl, time
fcntl.flock(8, fcntl.LOCK_EX | fcntl.LOCK_NB)
fcntl.flock(9, fcntl.LOCK_EX | fcntl.LOCK_NB)
time.sleep(60)
' 8<"$held" 9<"$hlock" &
    locker=$!
    sleep 0.5
    if [ "$mode" = flock ]; then
      start_owner "$held" "$work/held-$mode-first.log"
      grep -q 'lock file .* was replaced: only processes of other users held its lock' "$work/held-$mode-first.log" ||
        fail "the lock file another user locked was not replaced"
      second_start_hands_over "$held" "$work/held-$mode-second.log" "$work/held-$mode-first.log"
    else
      PELORIN_HOME="$held" strace -D -f -qq -o /dev/null -e trace=flock -e inject=flock:error=ENOLCK \
        "$P" >"$work/held-$mode-first.log" 2>&1 &
      holder=$!
      wait_for "$work/held-$mode-first.log" '^first frame:' 1 90 || fail "the owner without locks showed no window"
      PELORIN_HOME="$held" strace -D -f -qq -o /dev/null -e trace=flock -e inject=flock:error=ENOLCK \
        "$P" --quit-after 30000 >"$work/held-$mode-second.log" 2>&1 || fail "the second start without locks ended with $?"
      grep -q '^start: *another program runs on this home .* was brought to the front' "$work/held-$mode-second.log" ||
        fail "the second start without locks did not hand over"
      grep -q 'another machine' "$work/held-$mode-second.log" && fail "the second start without locks was told of another machine"
    fi
    grep -q 'without the single-instance lock' "$work/held-$mode-first.log" && fail "$mode: the owner ran without the lock"
    end_owner
    kill "$squatter" "$locker" 2>/dev/null
    wait "$squatter" "$locker" 2>/dev/null
    echo "$mode: another user's socket name and flocks did not keep the owner out"
  done
else
  echo "SKIP: another user's name and flocks need root (setpriv)"
fi

# 15. NFS's rule on flock (an exclusive one on a descriptor opened for
# reading refused with EBADF): a program on the home and a second start 3 s
# later in another network namespace, where the socket cannot be reached:
# the lock keeps them apart, one main window, and the second names the
# holder it found.
if is_root && [ -n "$shim" ]; then
  nfs="$work/nfs"
  sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$nfs" || exit 1
  # The sanitizers' runtime then is not first among the libraries.
  PELORIN_HOME="$nfs" ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 LD_PRELOAD="$shim" \
    "$P" --quit-after 40000 >"$work/nfs-first.log" 2>&1 &
  holder=$!
  sleep 3
  PELORIN_HOME="$nfs" ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 LD_PRELOAD="$shim" \
    unshare -n "$P" --quit-after 8000 >"$work/nfs-second.log" 2>&1
  wait_for "$work/nfs-first.log" '^first frame:' 1 90 || fail "the program under NFS's rule showed no window"
  windows=$(cat "$work"/nfs-*.log | grep -c '^main window:')
  [ "$windows" -le 1 ] || fail "$windows main windows on one home under NFS's rule"
  grep -q 'Bad file descriptor' "$work/nfs-first.log" && fail "the lock file was opened for reading only"
  grep -q 'of this user holds the lock .*another network namespace' "$work/nfs-second.log" ||
    fail "the start in another network namespace did not name the holder"
  end_owner
  echo "NFS's rule on flock, a start in another network namespace: one main window"
else
  echo "SKIP: the start in another network namespace needs root (unshare -n) and the flock shim"
fi

# 16. A start whose store is held with BEGIN EXCLUSIVE for 12 s and a
# second start 6 s later: the second says it handed over only to a window
# that opened.
busy="$work/busy"
sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$busy" || exit 1
{ echo 'BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master;'; sleep 12; echo 'COMMIT;'; } |
  "$3" "$busy/Velmar.Pilot/.velmar.cfg" >/dev/null 2>&1 &
storeHolder=$!
sleep 0.5
PELORIN_HOME="$busy" "$P" --quit-after 30000 >"$work/busy-first.log" 2>&1 &
holder=$!
sleep 6
PELORIN_HOME="$busy" "$P" --quit-after 30000 >"$work/busy-second.log" 2>&1 &
second=$!
wait "$storeHolder"
wait "$second"
wait "$holder"
holder=
if grep -q '^start: .*brought to the front' "$work/busy-second.log"; then
  grep -q '^main window:' "$work/busy-first.log" || fail "the second start said it handed over to a window that never opened"
fi
grep -q 'opens in front' "$work/busy-second.log" && fail "the second start promised a window"
windows=$(cat "$work"/busy-*.log | grep -c '^main window:')
[ "$windows" -le 1 ] || fail "$windows main windows beside a held store"
echo "a start beside one whose store was held: no window promised that did not open ($windows main window)"
# 17. Homes another user controls: one nobody made in a shared folder, one
# every user may write holding nobody's "Velmar.Pilot/", a path that is
# nobody's link to its own folder. The start ends 1 saying which folder and
# whose, opens no main window and makes nothing there.
if is_root; then
  shared="$work/shared"
  mkdir -m 1777 "$shared" && chmod 1777 "$shared"
  as_nobody mkdir -m 0777 "$shared/theirs"
  mkdir -m 0777 "$work/open" && chmod 0777 "$work/open"
  as_nobody mkdir "$work/open/Velmar.Pilot"
  as_nobody mkdir "$shared/nobodys-own"
  as_nobody ln -s "$shared/nobodys-own" "$shared/link"
  for case in "theirs|$shared/theirs|the home folder $shared/theirs belongs to another user" \
              "open|$work/open|the home folder $work/open may be changed by other users" \
              "link|$shared/link|$shared/link, on the way to the home, is a link of another user"; do
    name=${case%%|*}; rest=${case#*|}; home=${rest%%|*}; said=${rest#*|}
    PELORIN_HOME="$home" "$P" --quit-after 3000 >"$work/refused-$name.log" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "the start on a home another user controls ($name) ended with $status"
    grep -qF "$said" "$work/refused-$name.log" || fail "the start on $name did not say why"
    grep -q '^main window:\|^first frame:' "$work/refused-$name.log" && fail "the start on $name opened its window"
    made=$(find "$home/" -mindepth 1 -user 0 2>/dev/null | head -1)
    [ -z "$made" ] || fail "the start on $name made $made there"
    [ -e "$home/Velmar.Pilot/instance.lock" ] && fail "the start on $name made its lock file there"
  done
  echo "homes another user controls: refused, said, nothing made, no window"
else
  echo "SKIP: homes of another user need root (setpriv)"
fi

# 18. A user's (nobody's) program runs on its home; root starts on that home:
# refused, no second main window; the user's next start hands over.
if is_root; then
  theirs="$work/nobody-home"
  sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$theirs" || exit 1
  chown -R 65534:65534 "$theirs"
  chmod 0700 "$theirs"
  # The X server's cookie, readable by the user.
  cp "${XAUTHORITY:-/dev/null}" "$work/nobody-xauth" 2>/dev/null
  chown 65534 "$work/nobody-xauth" 2>/dev/null
  as_nobody env -u XDG_RUNTIME_DIR HOME="$theirs" XAUTHORITY="$work/nobody-xauth" PELORIN_HOME="$theirs" \
    "$P" >"$work/nobody-first.log" 2>&1 &
  holder=$!
  if wait_for "$work/nobody-first.log" '^first frame:' 1 90; then
    PELORIN_HOME="$theirs" "$P" --quit-after 5000 >"$work/root-on-nobody.log" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "root's start on a user's running home ended with $status"
    grep -q "the home folder $theirs belongs to another user" "$work/root-on-nobody.log" ||
      fail "root's start did not say whose the home is"
    grep -q '^main window:' "$work/root-on-nobody.log" && fail "root's start opened a second main window"
    as_nobody env -u XDG_RUNTIME_DIR HOME="$theirs" XAUTHORITY="$work/nobody-xauth" PELORIN_HOME="$theirs" \
      "$P" --quit-after 30000 >"$work/nobody-second.log" 2>&1 || fail "the user's next start ended with $?"
    grep -q '^start: *another program runs on this home .* was brought to the front' "$work/nobody-second.log" ||
      fail "the user's next start did not hand over"
    wait_for "$work/nobody-first.log" '^raised:' 1 30 || fail "the user's program did not raise its window"
    end_owner
    echo "root on a user's running home: refused, one main window; the user's next start handed over"
  else
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    holder=
    echo "SKIP: the program as another user shows no window here (X server's cookie): $(tail -2 "$work/nobody-first.log")"
  fi
else
  echo "SKIP: a user's program beside root's start needs root (setpriv)"
fi

# 19. Another user binds, before the owner starts, every name the owner's
# program answered on (and numbered neighbours), and the home's old names:
# the program runs and a later start of the owner hands over.
if is_root; then
  squat="$work/squat"
  sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$squat" || exit 1
  start_owner "$squat" "$work/squat-before.log"
  names=$(listening_names "$holder")
  end_owner
  [ -n "$names" ] || fail "the program listened on no abstract socket"
  old=$(stat -c '%d %i' "$squat/Velmar.Pilot/instance.lock" | awk '{ printf "pelorin-home-0-%x-%x", $1, $2 }')
  as_nobody "$py" -c '
import socket, sys, time
held = []
for base in sys.argv[1:]:
    for name in [base] + [base + "-%d" % i for i in range(1, 4)]:
        s = socket.socket(socket.AF_UNIX)
        s.bind("\0" + name)
        s.listen(8)
        held.append(s)
time.sleep(60)
' $names "$old" &
  squatter=$!
  sleep 0.5
  start_owner "$squat" "$work/squat-first.log"
  second_start_hands_over "$squat" "$work/squat-second.log" "$work/squat-first.log"
  end_owner
  kill "$squatter" 2>/dev/null
  wait "$squatter" 2>/dev/null
  echo "another user binding the names the owner answered on: the owner ran and its next start handed over"
else
  echo "SKIP: another user's names need root (setpriv)"
fi

# 20. An earlier version's 0644 lock file in a 0755 folder, locked by
# another user's process whose parent took the lock and ended: of two starts
# at once one program runs, and no start names the ended parent.
if is_root; then
  orphan="$work/orphan"
  sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$orphan" || exit 1
  chmod 0755 "$orphan/Velmar.Pilot"
  (umask 022 && : >"$orphan/Velmar.Pilot/instance.lock")
  pids=$(as_nobody "$py" -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
child = os.fork()
if child == 0:
    os.setsid()
    for f in (0, 1, 2):
        os.close(f)
    time.sleep(60)
    os._exit(0)
print(os.getpid(), child)
' "$orphan/Velmar.Pilot/instance.lock")
  parent=${pids% *} orphaned=${pids#* }
  [ -n "$parent" ] || fail "another user's orphan could not take the lock"
  racers=
  for k in 1 2; do
    PELORIN_HOME="$orphan" "$P" --quit-after 8000 >"$work/orphan-$k.log" 2>&1 &
    racers="$racers $!"
  done
  for pid in $racers; do wait "$pid"; done
  racers=
  windows=$(cat "$work"/orphan-*.log | grep -c '^main window:')
  [ "$windows" -eq 1 ] || fail "$windows main windows on a home whose old lock file an orphan held"
  grep -q "process $parent\b" "$work"/orphan-*.log && fail "a start named the ended process $parent"
  [ "$(stat -c %a "$orphan/Velmar.Pilot/instance.lock")" = 600 ] || fail "the lock file others could open was kept"
  kill "$orphaned" 2>/dev/null
  echo "an old lock file another user's orphan held: one program of two starts, no ended process named"
else
  echo "SKIP: another user's orphan needs root (setpriv)"
fi

# 21. Another user holds the settings store (and a day's ship list) open
# from before a start on a home an earlier version left readable: what the
# program writes after its start is not read through that descriptor, and
# after the run nothing under the program's folder is open to others.
if is_root; then
  leaky="$work/leaky"
  sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$leaky" || exit 1
  mkdir -m 0755 "$leaky/Velmar.Pilot/hisdb"
  echo '[]' >"$leaky/Velmar.Pilot/hisdb/20261216.hdb.txt"
  chmod 0644 "$leaky/Velmar.Pilot/.velmar.cfg" "$leaky/Velmar.Pilot/hisdb/20261216.hdb.txt"
  as_nobody "$py" -c '
import os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
before = os.pread(fd, 1 << 24, 0)
sys.stdout.write("opened\n"); sys.stdout.flush()
while not os.path.exists(sys.argv[2]):
    time.sleep(0.1)
after = os.pread(fd, 1 << 24, 0)
print("same" if after == before else "changed")
' "$leaky/Velmar.Pilot/.velmar.cfg" "$work/leaky-ended" >"$work/leaky-reader.log" 2>&1 &
  reader=$!
  wait_for "$work/leaky-reader.log" '^opened' 1 30 || fail "another user could not open the readable store"
  start_owner "$leaky" "$work/leaky-first.log"
  end_owner  # the view is stored as the window ends
  : >"$work/leaky-ended"
  wait "$reader"
  grep -q '^same' "$work/leaky-reader.log" || fail "another user read what the program wrote after its start"
  open=$(find "$leaky/Velmar.Pilot" -perm /077 ! -type l | head -3)
  [ -z "$open" ] || fail "open to other users after the run: $open"
  echo "a store another user held open: nothing written after the start read through it; nothing left open"
else
  echo "SKIP: another user's descriptor needs root (setpriv)"
fi

# 22. A lock file written over while its program runs (restored from a
# copy, with an earlier run's token): the next start finds the program that
# holds the lock, hands over to it and says what it found, never that the
# program may be hung.
restored="$work/restored"
sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$restored" || exit 1
start_owner "$restored" "$work/restored-earlier.log"
end_owner
cp "$restored/Velmar.Pilot/instance.lock" "$work/instance.lock.copy"
start_owner "$restored" "$work/restored-first.log"
cat "$work/instance.lock.copy" >"$restored/Velmar.Pilot/instance.lock"
second_start_hands_over "$restored" "$work/restored-second.log" "$work/restored-first.log"
grep -q 'names a socket nobody answers on' "$work/restored-second.log" ||
  fail "the start beside a restored lock file did not say what it found"
grep -q 'hung' "$work/restored-second.log" && fail "the start beside a restored lock file called its program hung"
end_owner
echo "a lock file restored while its program ran: the next start found that program and handed over"

# 23. A program killed 250-800 ms after its start while the next start
# knocks: the next start says it handed over only when that program raised
# its window before it was killed; otherwise it runs itself.
# PELORIN_KILL_ROUNDS sets the rounds (3 by default).
killed="$work/killed"
sh "$(dirname "$0")/answered_screen_size.sh" "$3" "$killed" || exit 1
handed=0 ran=0
for round in $(seq 1 "${PELORIN_KILL_ROUNDS:-3}"); do
  ms=$((250 + (round * 211) % 551))
  PELORIN_HOME="$killed" "$P" >"$work/killed-$round-first.log" 2>&1 &
  first=$!
  sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
  PELORIN_HOME="$killed" "$P" --quit-after 3000 >"$work/killed-$round-next.log" 2>&1 &
  next=$!
  kill -KILL "$first"
  wait "$first" 2>/dev/null
  wait "$next"
  status=$?
  if grep -q 'brought to the front' "$work/killed-$round-next.log"; then
    grep -q '^raised:' "$work/killed-$round-first.log" ||
      fail "round $round: the next start handed over to a program killed before it raised its window"
    handed=$((handed + 1))
  else
    [ "$status" -eq 0 ] || fail "round $round: the next start ended with $status"
    grep -q '^main window:' "$work/killed-$round-next.log" || fail "round $round: the next start opened no window"
    ran=$((ran + 1))
  fi
done
echo "starts beside a program killed at its start: $ran ran themselves, $handed handed over to a raised window"

echo "instances: all passed"
