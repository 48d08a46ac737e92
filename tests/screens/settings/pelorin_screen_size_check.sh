#!/bin/sh
# The program on a fresh home (run under xvfb-run): it asks for the screen's
# size before any main window, a quit signal then ends it with status 0 and
# nothing stored (with a picture asked for, --quit-after ends it with status
# 1 and the reason); on a home with the size answered it opens the main
# window without asking, and a picture it cannot write is said as well.
#   pelorin_screen_size_check.sh PELORIN WORK_FOLDER SQLITE3 ANSWER_SCRIPT
set -u
pelorin=$1 work=$2 sqlite=$3 answer=$4
rm -rf "$work"
mkdir -p "$work/home" || exit 1
export PELORIN_HOME="$work/home" ASAN_OPTIONS=detect_leaks=0

fail() {
  echo "FAIL: $*"
  cat "$work/run.log"
  exit 1
}

wait_for() {
  i=0
  while [ "$i" -lt 900 ]; do
    grep -q "$1" "$work/run.log" 2>/dev/null && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

"$pelorin" >"$work/run.log" 2>&1 &
pid=$!
wait_for '^screen size question: asked' || { kill "$pid"; fail "no screen-size question"; }
# A main window must not come: half a second to show one (a wait for
# nothing to happen has no event to end on; a slow machine only hides it).
sleep 0.5
grep -q '^main window:' "$work/run.log" && fail "a main window opened before the answer"
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the quit during the question ended with $status"
stored=$("$sqlite" "$work/home/Velmar.Pilot/.velmar.cfg" "select val from config where key='ScreenSize'")
[ -z "$stored" ] || fail "the quit stored ScreenSize $stored"

# A picture asked for while the question waits cannot be taken: said, and
# the run is no success.
"$pelorin" --quit-after 1500 --capture "$work/shot.png" >"$work/run.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "the capture that got no picture ended with $status"
grep -qF "cannot capture the window into $work/shot.png: the main window never opened (the program ended at the screen-size question)" \
  "$work/run.log" || fail "the missing picture was not said"
[ -e "$work/shot.png" ] && fail "a picture was written without a main window"

sh "$answer" "$sqlite" "$work/home" || exit 1
"$pelorin" --quit-after 1500 >"$work/run.log" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the start with the size answered ended with $status"
grep -q '^screen size question' "$work/run.log" && fail "the answered home was asked again"
grep -q '^main window ended:' "$work/run.log" || fail "no main window with the size answered"

# A picture whose file cannot be written is said with the system's reason.
"$pelorin" --quit-after 1500 --capture "$work/no-folder/shot.png" >"$work/run.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "the capture into a missing folder ended with $status"
grep -qF "cannot capture the window into $work/no-folder/shot.png: the file cannot be written: No such file or directory" \
  "$work/run.log" || fail "the unwritable picture was not said"
# A pipe in the picture's place is refused at once, never waited on.
mkfifo "$work/pipe.png" || exit 1
timeout 60 "$pelorin" --quit-after 1500 --capture "$work/pipe.png" >"$work/run.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "the capture into a pipe ended with $status"
grep -qF "cannot capture the window into $work/pipe.png: the file cannot be written: " \
  "$work/run.log" || fail "the pipe in the picture's place was not said"
echo "screen size: all passed"
