#!/bin/sh
# One program per home when the lock file is the user's own but cannot be
# opened for writing, on ext4 on a loop device, as another user than root
# (root's opens ignore the modes): left 0400 or 0500 (as a restore or a copy
# from a read-only medium leaves it, or 0444), immutable (chattr +i), or
# missing in the program's folder left 0555 (where the program cannot run,
# and says so). Of two starts
# 3 s apart, and of two at once, one program opens its window; the other
# hands over (ends 0 without a window) or ends non-zero saying why. No start
# runs without the claim, none says the file "changed at every look", and
# the cause said is the true one, once a start.
# Needs root (to mount, to make the file immutable and to start the user's
# programs); ends 77 (skipped) without it.
#   pelorin_unwritable_lock_test.sh PELORIN WORK_FOLDER SQLITE3
# PELORIN_LOCK_ROUNDS sets the rounds of each kind (5 by default).
set -u
pelorin=$1
work=$2
sqlite3=$3
rounds=${PELORIN_LOCK_ROUNDS:-5}
if [ "$(id -u)" -ne 0 ] || ! command -v mkfs.ext4 >/dev/null || ! command -v chattr >/dev/null; then
  echo "unwritable lock: skipped (needs root, mkfs.ext4 and chattr)"
  exit 77
fi
user=65534
mkdir -p "$work" || exit 1
# The mount point lies where the user can reach it, beside the work folder
# (which may be private to root).
mnt=$(mktemp -d "${TMPDIR:-/tmp}/pelorin-lock-XXXXXX") || exit 1
truncate -s 512M "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img" || exit 1
if ! mount -o loop "$work/disk.img" "$mnt"; then
  rmdir "$mnt"
  echo "unwritable lock: skipped (no loop device here)"
  exit 77
fi
home="$mnt/home"
LOCK="$home/Velmar.Pilot/instance.lock"
cleanup() {
  chattr -i "$LOCK" 2>/dev/null
  for pid in $(pgrep -f "$mnt/prog/pelorin" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  sleep 0.2
  umount "$mnt" 2>/dev/null || umount -l "$mnt"
  rmdir "$mnt"
  rm -f "$work/disk.img"
}
trap cleanup EXIT
mkdir -p "$mnt/prog" "$home"
cp "$pelorin" "$mnt/prog/pelorin" || exit 1
P="$mnt/prog/pelorin"
sh "$(dirname "$0")/answered_screen_size.sh" "$sqlite3" "$home" || exit 1
chown -R "$user:$user" "$home"
chmod 700 "$home" "$home/Velmar.Pilot"
chmod 600 "$home/Velmar.Pilot/.velmar.cfg"
chmod 755 "$mnt" "$mnt/prog"
export ASAN_OPTIONS=detect_leaks=0

. "$(dirname "$0")/waits.sh"

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done
  exit 1
}

# The user's command: setpriv and env exec the program, so $! is its pid.
AS_USER="setpriv --reuid=$user --regid=$user --clear-groups env HOME=$home PELORIN_HOME=$home"

# Makes the lock file this kind's: once a first program made it.
prepare() {
  chattr -i "$LOCK" 2>/dev/null
  chmod 700 "$home/Velmar.Pilot"
  [ -f "$LOCK" ] || { : >"$LOCK" && chown "$user:$user" "$LOCK" && chmod 600 "$LOCK"; }
  case "$1" in
    0400 | 0444 | 0500) chmod "$1" "$LOCK" ;;
    immutable) chmod 600 "$LOCK" && chattr +i "$LOCK" ;;
    # No lock file, in the program's folder made read-only.
    folder-0555) rm -f "$LOCK" && chmod 555 "$home/Velmar.Pilot" ;;
  esac
}

# What the starts said of the lock file is its true cause.
said_truly() {
  case "$1" in
    0400 | 0444 | 0500) pattern="could not be opened for writing (Permission denied, mode $1): its mode was set to 0600" ;;
    immutable) pattern="cannot be opened for writing (Operation not permitted" ;;
    folder-0555) pattern="cannot be opened for writing (Permission denied; it cannot be made in the folder)" ;;
  esac
  grep -qF "$pattern" "$work/a.log" "$work/b.log" || fail "$2: the cause was not said as \"$pattern\""
  grep -q "not a file of this user" "$work/a.log" "$work/b.log" && fail "$2: the user's own file was said to be another's"
  return 0
}

# Two starts, the second $2 s after the first (0: at once): one runs and
# shows its window; the other ends, handing over (0, no window) or saying
# why (non-zero). $1 names the round.
two_starts() {
  name=$1 apart=$2
  rm -f "$work/a.log" "$work/b.log"
  $AS_USER "$P" >"$work/a.log" 2>&1 &
  a=$!
  [ "$apart" -gt 0 ] && sleep "$apart"
  $AS_USER "$P" >"$work/b.log" 2>&1 &
  b=$!
  # One of the two ends within the rounds of knocks; the other runs on.
  i=0
  ended=""
  while [ -z "$ended" ] && [ "$i" -lt 1200 ]; do
    kill -0 "$a" 2>/dev/null || ended=a
    kill -0 "$b" 2>/dev/null || ended=${ended:-b}
    sleep 0.1
    i=$((i + 1))
  done
  [ -n "$ended" ] || { kill "$a" "$b"; fail "$name: both starts still run after 120 s"; }
  if [ "$ended" = a ]; then gone=$a runs=$b; else gone=$b runs=$a; fi
  wait "$gone"
  gone_status=$?
  wait_for "$work/$([ "$runs" = "$a" ] && echo a || echo b).log" '^first frame:' 120 ||
    { kill "$runs"; fail "$name: the start that runs showed no window"; }
  gone_log="$work/$ended.log"
  if [ "$gone_status" -eq 0 ]; then
    grep -q '^main window:' "$gone_log" && { kill "$runs"; fail "$name: the start that ended 0 had opened a window"; }
  else
    grep -q "pelorin: " "$gone_log" || grep -q "another program" "$gone_log" ||
      { kill "$runs"; fail "$name: the start that ended $gone_status said no reason"; }
  fi
  grep -q 'changed at every look' "$work/a.log" "$work/b.log" &&
    { kill "$runs"; fail "$name: a start said the lock file changed at every look"; }
  grep -q 'running without the single-instance lock' "$work/a.log" "$work/b.log" &&
    { kill "$runs"; fail "$name: a start ran without the claim"; }
  kill -TERM "$runs"
  wait_end "$runs" 60 || { kill -KILL "$runs"; fail "$name: the running program did not end on SIGTERM"; }
  [ "$ended_status" -eq 0 ] || fail "$name: the running program ended with $ended_status"
  said_truly "$kind" "$name"
  echo "$name: one program ran; the other ended with $gone_status"
  [ -n "${PELORIN_LOCK_SAY:-}" ] && grep -h "lock file" "$work/a.log" "$work/b.log"
}

# A first program makes the lock file, then ends.
$AS_USER "$P" >"$work/first.log" 2>&1 &
first=$!
wait_for "$work/first.log" '^first frame:' 120 || fail "the first start showed no window"
kill -TERM "$first"
wait "$first"
[ -f "$LOCK" ] || fail "no lock file was made"

for kind in 0400 0444 0500 immutable; do
  r=1
  while [ "$r" -le "$rounds" ]; do
    prepare "$kind"
    two_starts "$kind, round $r, 3 s apart" 3
    prepare "$kind"
    two_starts "$kind, round $r, at once" 0
    r=$((r + 1))
  done
done
# The program's folder read-only with no lock file in it: the program cannot
# run there (its store keeps a journal beside itself) and says so; what it
# says of the lock is the true cause.
kind=folder-0555
prepare "$kind"
rm -f "$work/a.log" "$work/b.log"
: >"$work/b.log"
$AS_USER "$P" >"$work/a.log" 2>&1 &
a=$!
wait_for "$work/a.log" '应用初始化失败' 120 || { kill "$a"; fail "$kind: the start did not say it cannot run"; }
kill -KILL "$a"
wait "$a"
said_truly "$kind" "$kind"
chmod 700 "$home/Velmar.Pilot"
echo "$kind: the start said why it cannot run and why the lock file cannot be made"
echo "unwritable lock: all passed"
