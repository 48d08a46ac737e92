# A home that can be frozen: ext4 on a loop device mounted at $work/mnt
# (sets mnt), with a cleanup that thaws it, ends $program and $feeder when
# set, and unmounts it. Sourced, not run; $1 names the test in its skip
# line. Ends the test 77 (skipped) without root, mkfs.ext4, fsfreeze or a
# loop device.
frozen_test=$1
if [ "$(id -u)" -ne 0 ] || ! command -v mkfs.ext4 >/dev/null || ! command -v fsfreeze >/dev/null; then
  echo "$frozen_test: skipped (needs root, mkfs.ext4 and fsfreeze)"
  exit 77
fi
mkdir -p "$work/mnt" || exit 1
mnt="$work/mnt"
truncate -s 256M "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img" || exit 1
if ! mount -o loop "$work/disk.img" "$mnt"; then
  echo "$frozen_test: skipped (no loop device here)"
  exit 77
fi
feeder=""
program=""
cleanup() {
  fsfreeze -u "$mnt" 2>/dev/null
  [ -n "$program" ] && kill -KILL "$program" 2>/dev/null
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null
  wait 2>/dev/null
  umount "$mnt" 2>/dev/null || umount -l "$mnt"
  rm -f "$work/disk.img"
}
trap cleanup EXIT
