#!/bin/sh
# The lock file a hard link to another file of the user (a home copied with
# cp -al, a backup tool's links): the program never writes its mark into it.
# Each round links the lock file to a 0600 file of notes outside the home and
# starts the program twice, 3 s apart: one program opens its window, the
# other hands over (ends 0 without a window); the notes keep every byte, the
# lock file is one of one name afterwards, and what the starts said of it is
# the true cause, once.
#   pelorin_linked_lock_test.sh PELORIN WORK_FOLDER SQLITE3
# PELORIN_LINKED_LOCK_ROUNDS sets the rounds (3 by default).
set -u
P=$1
work=$2
sqlite3=$3
rounds=${PELORIN_LINKED_LOCK_ROUNDS:-3}
rm -rf "$work" && mkdir -p "$work" || exit 1
home="$work/home"
LOCK="$home/Velmar.Pilot/instance.lock"
NOTES="$work/notes"
sh "$(dirname "$0")/answered_screen_size.sh" "$sqlite3" "$home" || exit 1
chmod 700 "$home" "$home/Velmar.Pilot"
export ASAN_OPTIONS=detect_leaks=0
cleanup() {
  for pid in ${a:-} ${b:-}; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/waits.sh"

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f" && cat "$f"; done
  exit 1
}

r=1
while [ "$r" -le "$rounds" ]; do
  name="round $r"
  printf 'the user'"'"'s notes, round %s\nnothing here is a lock\n' "$r" >"$NOTES"
  chmod 600 "$NOTES"
  cp -p "$NOTES" "$work/notes.kept"
  rm -f "$LOCK" && ln "$NOTES" "$LOCK" || fail "$name: the link could not be made"
  rm -f "$work/a.log" "$work/b.log"
  env PELORIN_HOME="$home" "$P" >"$work/a.log" 2>&1 &
  a=$!
  sleep 3
  env PELORIN_HOME="$home" "$P" >"$work/b.log" 2>&1 &
  b=$!
  wait_end "$b" 120 || fail "$name: the second start still runs after 120 s"
  [ "$ended_status" -eq 0 ] || fail "$name: the second start ended with $ended_status"
  grep -q '^main window:' "$work/b.log" && fail "$name: the second start opened a window"
  grep -q 'another program runs on this home' "$work/b.log" || fail "$name: the second start did not say it handed over"
  wait_for "$work/a.log" '^first frame:' 120 || fail "$name: the first start showed no window"
  cmp -s "$NOTES" "$work/notes.kept" || fail "$name: the notes were written into: $(od -c "$NOTES" | head -3)"
  [ "$(stat -c %h "$NOTES")" = 1 ] || fail "$name: the notes still share their file with the lock"
  [ "$(stat -c %h:%a "$LOCK")" = 1:600 ] || fail "$name: the lock file is $(stat -c %h:%a "$LOCK") (links:mode)"
  said=$(cat "$work/a.log" "$work/b.log" | grep -c "the lock file .* was replaced: it had 2 names (a hard link")
  [ "$said" -eq 1 ] || fail "$name: the replacement was said $said times"
  grep -q -e 'not a file of this user' -e 'other users could open it' -e 'changed at every look' \
    -e 'running without the single-instance lock' "$work/a.log" "$work/b.log" && fail "$name: a start said an untrue cause"
  kill -TERM "$a"
  wait_end "$a" 60 || fail "$name: the running program did not end on SIGTERM"
  [ "$ended_status" -eq 0 ] || fail "$name: the running program ended with $ended_status"
  echo "$name: one program ran, the other handed over; the notes kept every byte"
  a="" b=""
  r=$((r + 1))
done
echo "linked lock: all passed"
