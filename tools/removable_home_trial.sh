#!/bin/sh
# Homes on removable file systems, for real: makes an exFAT and an NTFS
# image, mounts them through FUSE (exFAT for the user with umask 022 and
# 000, exFAT with the driver's own modes, NTFS through ntfs-3g with its
# defaults) and runs the program there as a test user (umask 002, as a
# desktop sets it) under Xvfb, each round in a new home: of two starts one
# program runs and the second hands over; no file is said made private, no
# lock file replaced, and that owners are not checked is said once. Needs
# root, /dev/fuse, loop devices, exfat-fuse, exfatprogs, ntfs-3g, xvfb-run
# and sqlite3; not run by CI.
#   sudo tools/removable_home_trial.sh PELORIN [USER]
# USER (made with useradd -m when missing) defaults to pelorin-trial;
# PELORIN_TRIAL_ROUNDS sets the rounds of each mount (3 by default).
set -u
case "${1:-}" in
  -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;;
  "") sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2 && exit 2 ;;
esac
[ "$(id -u)" = 0 ] || { echo "removable_home_trial: needs root (mounts)"; exit 77; }
[ -c /dev/fuse ] || { echo "removable_home_trial: no /dev/fuse"; exit 77; }
for tool in mkfs.exfat mount.exfat-fuse mkntfs ntfs-3g losetup xvfb-run sqlite3; do
  command -v "$tool" >/dev/null || { echo "removable_home_trial: $tool is missing"; exit 77; }
done
user=${2:-pelorin-trial}
id "$user" >/dev/null 2>&1 || useradd -m -U "$user" || exit 1
uid=$(id -u "$user")
gid=$(id -g "$user")
rounds=${PELORIN_TRIAL_ROUNDS:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/removable-home-trial-XXXXXX) || exit 1
chmod 755 "$work"
cp "$1" "$work/pelorin" && chmod 755 "$work/pelorin" || exit 1
loops=""
cleanup() {
  for m in "$work"/mnt-*; do mountpoint -q "$m" 2>/dev/null && umount "$m"; done
  for l in $loops; do losetup -d "$l" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# One start pair as the user, inside one Xvfb: the first runs until its
# window is up, the second must hand over to it. Both end by themselves
# (--quit-after) when they do not: a second window, a failed start's message.
cat >"$work/pair.sh" <<'EOF'
P=$1 log=$2
export ASAN_OPTIONS=detect_leaks=0
"$P" --quit-after 60000 >"$log.first" 2>&1 &
first=$!
i=0
until grep -q '^first frame:' "$log.first" 2>/dev/null || [ "$i" -ge 600 ]; do sleep 0.1; i=$((i + 1)); done
"$P" --quit-after 3000 >"$log.second" 2>&1
echo "second-status=$?" >>"$log.second"
i=0
until grep -q '^raised:' "$log.first" 2>/dev/null || [ "$i" -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
kill -TERM "$first"
wait "$first"
echo "first-status=$?" >>"$log.first"
EOF
chmod 755 "$work/pair.sh"

# Runs the rounds on the mount at $1, named $2; says n of n and the lines.
trial() {
  mnt=$1 name=$2 passed=0
  for round in $(seq 1 "$rounds"); do
    home="$mnt/$name-$round"
    log="$work/$name-$round"
    su -s /bin/sh "$user" -c "umask 002; mkdir -p '$home' && sh '$here/../tests/app/answered_screen_size.sh' sqlite3 '$home'" ||
      { echo "$name: cannot make $home"; continue; }
    : >"$log.first" && chown "$user" "$log.first"
    : >"$log.second" && chown "$user" "$log.second"
    su -s /bin/sh "$user" -c "umask 002; PELORIN_HOME='$home' xvfb-run -a -s '-screen 0 1280x800x24 -noreset' sh '$work/pair.sh' '$work/pelorin' '$log'"
    why=""
    grep -q '^first frame:' "$log.first" || why="$why; the first opened no window"
    grep -q 'second-status=0' "$log.second" || why="$why; the second ended $(grep -o 'second-status=[0-9]*' "$log.second")"
    grep -q 'brought to the front' "$log.second" || why="$why; the second did not hand over"
    grep -q '^main window:' "$log.second" && why="$why; the second opened a window"
    grep -q '^raised:' "$log.first" || why="$why; the first did not raise its window"
    cat "$log.first" "$log.second" | grep -q 'made private' && why="$why; something was said made private"
    cat "$log.first" "$log.second" | grep -q 'was replaced' && why="$why; the lock file was replaced"
    cat "$log.first" "$log.second" | grep -q 'without the single-instance lock' && why="$why; a start ran without the lock"
    said=$(grep -c 'keeps no Unix owners' "$log.first")
    [ "$said" = 1 ] || why="$why; owners not checked said $said times"
    if [ -z "$why" ]; then passed=$((passed + 1)); else echo "$name round $round:${why#;}"; fi
  done
  echo "$name: $passed of $rounds rounds: one program, the second handed over, nothing made private"
  echo "  the first start logged:"
  grep -v '^\(first frame\|main window\|raised\|first-status\|second-status\)' "$work/$name-1.first" |
    grep -i 'home\|lock\|private\|owner\|replaced\|file system' | sed 's/^/    /'
  echo "  the second start printed:"
  grep -v 'second-status' "$work/$name-1.second" | sed 's/^/    /'
  [ "$passed" = "$rounds" ]
}

status=0
truncate -s 64M "$work/exfat.img" && mkfs.exfat "$work/exfat.img" >/dev/null || exit 1
truncate -s 64M "$work/ntfs.img" && mkntfs -F -q -f "$work/ntfs.img" >/dev/null 2>&1 || exit 1
exloop=$(losetup -f --show "$work/exfat.img") && loops="$exloop" || exit 1
ntloop=$(losetup -f --show "$work/ntfs.img") && loops="$loops $ntloop" || exit 1
mkdir -p "$work/mnt-exfat-user" "$work/mnt-exfat-default" "$work/mnt-ntfs-default"

mount.exfat-fuse -o "uid=$uid,gid=$gid,umask=022" "$exloop" "$work/mnt-exfat-user" >/dev/null || exit 1
trial "$work/mnt-exfat-user" exfat-user-umask022 || status=1
umount "$work/mnt-exfat-user"

mount.exfat-fuse -o "uid=$uid,gid=$gid,umask=000" "$exloop" "$work/mnt-exfat-user" >/dev/null || exit 1
trial "$work/mnt-exfat-user" exfat-user-umask000 || status=1
umount "$work/mnt-exfat-user"

mount.exfat-fuse "$exloop" "$work/mnt-exfat-default" >/dev/null || exit 1
trial "$work/mnt-exfat-default" exfat-default-modes || status=1
umount "$work/mnt-exfat-default"

ntfs-3g "$ntloop" "$work/mnt-ntfs-default" || exit 1
trial "$work/mnt-ntfs-default" ntfs-3g-defaults || status=1
umount "$work/mnt-ntfs-default"
exit $status
