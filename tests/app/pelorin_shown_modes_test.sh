#!/bin/sh
# A home on a FUSE mount that shows every mode open while the disk beneath
# keeps what a chmod passes on (bindfs --perms=a+rwX over the user's own
# folder), with a settings store left 0644 beneath: after a run of the
# program nothing of its folder is readable by others on the disk beneath.
# Needs root and bindfs (to mount); ends 77 (skipped) without them.
#   pelorin_shown_modes_test.sh PELORIN WORK_FOLDER SQLITE3
set -u
pelorin=$1 work=$2 sqlite3=$3
if [ "$(id -u)" -ne 0 ] || ! command -v bindfs >/dev/null || [ ! -e /dev/fuse ]; then
  echo "shown modes: skipped (needs root, bindfs and /dev/fuse)"
  exit 77
fi
mkdir -p "$work/src" "$work/mnt" || exit 1
sh "$(dirname "$0")/answered_screen_size.sh" "$sqlite3" "$work/src/home" || exit 1
chmod 755 "$work/src/home" "$work/src/home/Velmar.Pilot"
chmod 644 "$work/src/home/Velmar.Pilot/.velmar.cfg"
if ! bindfs --perms=a+rwX "$work/src" "$work/mnt"; then
  echo "shown modes: skipped (bindfs could not mount)"
  exit 77
fi
trap 'umount "$work/mnt" 2>/dev/null || umount -l "$work/mnt"' EXIT
ASAN_OPTIONS=detect_leaks=0 PELORIN_HOME="$work/mnt/home" timeout 120 "$pelorin" --quit-after 3000 >"$work/run.log" 2>&1
status=$?
[ "$status" -eq 0 ] || { cat "$work/run.log"; echo "FAIL: the program ended with $status"; exit 1; }
open=$(find "$work/src/home/Velmar.Pilot" -perm /077 | head -n 3)
[ -z "$open" ] || { echo "FAIL: readable or writable by others beneath the mount: $open"; exit 1; }
echo "shown modes: all passed"
