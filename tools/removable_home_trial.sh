#!/bin/sh
# Homes on removable and FUSE file systems, for real: makes an exFAT, an
# NTFS and a FAT image and mounts them as users and desktops do (exFAT
# through FUSE for the user with umask 022 and 000 and with the driver's
# own modes; NTFS through ntfs-3g with its defaults, by a relative path to
# the image, and for the user with windows_names, with umask 022 and with
# dmask 022 and fmask 133; FAT through fusefat, whose chmod is not
# implemented; a folder of the user through bindfs ignoring chmod and
# refusing it, folders shown 0755) and runs the program there as a test
# user (umask 002, as a desktop sets it) under Xvfb, each round in a new
# home: of two starts one program runs and the second hands over; no file
# is said made private, no lock file replaced, and that owners are not
# checked is said once. Then two users on NTFS with ntfs-3g's defaults: the
# second user's start opens no program and names the first, whose own
# second start hands over; and a home on exFAT mounted for the second user
# (umask 077): the test user's start is refused, saying whose the mount
# is, with no "cannot create". Needs root, /dev/fuse, loop devices,
# exfat-fuse, exfatprogs, ntfs-3g, fusefat, dosfstools, bindfs, xvfb-run
# and sqlite3; not run by CI.
#   sudo tools/removable_home_trial.sh PELORIN [USER [OTHER]]
# USER and OTHER (made with useradd -m when missing) default to
# pelorin-trial and pelorin-other; PELORIN_TRIAL_ROUNDS sets the rounds of
# each mount (3 by default).
set -u
case "${1:-}" in
  -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;;
  "") sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2 && exit 2 ;;
esac
[ "$(id -u)" = 0 ] || { echo "removable_home_trial: needs root (mounts)"; exit 77; }
[ -c /dev/fuse ] || { echo "removable_home_trial: no /dev/fuse"; exit 77; }
for tool in mkfs.exfat mount.exfat-fuse mkntfs ntfs-3g mkfs.fat fusefat bindfs losetup xvfb-run sqlite3; do
  command -v "$tool" >/dev/null || { echo "removable_home_trial: $tool is missing"; exit 77; }
done
user=${2:-pelorin-trial}
other=${3:-pelorin-other}
for u in "$user" "$other"; do id "$u" >/dev/null 2>&1 || useradd -m -U "$u" || exit 1; done
uid=$(id -u "$user")
gid=$(id -g "$user")
ouid=$(id -u "$other")
ogid=$(id -g "$other")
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

# Starts the program as user $1 on home $2, logging to $3, until it ends by
# itself (a refused or handed-over start ends at once; --quit-after ends
# one that runs).
start_as() {
  : >"$3" && chown "$1" "$3"
  su -s /bin/sh "$1" -c "umask 002; ASAN_OPTIONS=detect_leaks=0 PELORIN_HOME='$2' xvfb-run -a -s '-screen 0 1280x800x24 -noreset' '$work/pelorin' --quit-after 3000 >'$3' 2>&1; echo status=\$? >>'$3'"
}

# Two users on one home on the mount at $1, which keeps no owners: the
# first user's program runs; the other user's start opens no program and
# names the first user; the first user's second start hands over.
two_users() {
  mnt=$1 name=$2 home="$1/$2"
  log="$work/$name"
  su -s /bin/sh "$user" -c "umask 002; mkdir -p '$home' && sh '$here/../tests/app/answered_screen_size.sh' sqlite3 '$home'" ||
    { echo "$name: cannot make $home"; return 1; }
  : >"$log.first" && chown "$user" "$log.first"
  # The first program ends by itself once the other starts are done.
  su -s /bin/sh "$user" -c "umask 002; ASAN_OPTIONS=detect_leaks=0 PELORIN_HOME='$home' xvfb-run -a -s '-screen 0 1280x800x24 -noreset' '$work/pelorin' --quit-after 25000 >'$log.first' 2>&1" &
  first=$!
  i=0
  until grep -q '^first frame:' "$log.first" 2>/dev/null || [ "$i" -ge 600 ]; do sleep 0.1; i=$((i + 1)); done
  start_as "$other" "$home" "$log.other"
  start_as "$user" "$home" "$log.again"
  wait "$first"
  why=""
  grep -q '^first frame:' "$log.first" || why="$why; the first opened no window"
  grep -q '^main window:' "$log.other" && why="$why; the other user's start opened a window"
  grep -q 'status=0' "$log.other" && why="$why; the other user's start ended 0"
  grep -q "in use by another user, $user (uid $uid)" "$log.other" || why="$why; the other user's start did not name $user"
  grep -q 'brought to the front' "$log.again" || why="$why; the first user's second start did not hand over"
  grep -q '^main window:' "$log.again" && why="$why; the first user's second start opened a window"
  cat "$log.first" "$log.other" "$log.again" | grep -q 'was replaced' && why="$why; the lock file was replaced"
  if [ -z "$why" ]; then echo "$name: the other user refused naming $user, the first user's second start handed over"
  else echo "$name:${why#;}"; fi
  echo "  the other user's start printed:"
  grep -v '^status=' "$log.other" | grep -i 'home\|lock\|use\|owner\|init' | sed 's/^/    /'
  [ -z "$why" ]
}

# A start of the user on a home inside the mount at $1, mounted for the
# other user: refused, saying that the folder cannot be entered and whose
# the mount is, never "cannot create".
foreign_mount() {
  mnt=$1 name=$2 log="$work/$2"
  start_as "$user" "$mnt/home" "$log"
  why=""
  grep -q 'cannot be entered by this user' "$log" || why="$why; no folder said that cannot be entered"
  grep -q "mounted for $other (uid $ouid)" "$log" || why="$why; whose the mount is not said"
  grep -qi 'cannot create\|cannot make' "$log" && why="$why; something was said that cannot be made"
  grep -q '^main window:' "$log" && why="$why; a window opened"
  grep -q 'status=0' "$log" && why="$why; the start ended 0"
  if [ -z "$why" ]; then echo "$name: refused, naming the folder and whose the mount is"; else echo "$name:${why#;}"; fi
  echo "  the start printed:"
  grep -v '^status=' "$log" | sort -u | sed 's/^/    /'
  [ -z "$why" ]
}

status=0
truncate -s 64M "$work/exfat.img" && mkfs.exfat "$work/exfat.img" >/dev/null || exit 1
truncate -s 64M "$work/ntfs.img" && mkntfs -F -q -f "$work/ntfs.img" >/dev/null 2>&1 || exit 1
truncate -s 64M "$work/fat.img" && mkfs.fat "$work/fat.img" >/dev/null || exit 1
exloop=$(losetup -f --show "$work/exfat.img") && loops="$exloop" || exit 1
ntloop=$(losetup -f --show "$work/ntfs.img") && loops="$loops $ntloop" || exit 1
mkdir -p "$work/mnt-exfat-user" "$work/mnt-exfat-default" "$work/mnt-ntfs-default" "$work/mnt-ntfs-user" \
  "$work/mnt-ntfs-image" "$work/mnt-fat" "$work/mnt-bindfs" "$work/bindfs-source"
chown "$user:$gid" "$work/bindfs-source"

mount.exfat-fuse -o "uid=$uid,gid=$gid,umask=022" "$exloop" "$work/mnt-exfat-user" >/dev/null || exit 1
trial "$work/mnt-exfat-user" exfat-user-umask022 || status=1
umount "$work/mnt-exfat-user"

mount.exfat-fuse -o "uid=$uid,gid=$gid,umask=000" "$exloop" "$work/mnt-exfat-user" >/dev/null || exit 1
trial "$work/mnt-exfat-user" exfat-user-umask000 || status=1
umount "$work/mnt-exfat-user"

mount.exfat-fuse "$exloop" "$work/mnt-exfat-default" >/dev/null || exit 1
trial "$work/mnt-exfat-default" exfat-default-modes || status=1
umount "$work/mnt-exfat-default"

mount.exfat-fuse -o "uid=$ouid,gid=$ogid,umask=077" "$exloop" "$work/mnt-exfat-user" >/dev/null || exit 1
foreign_mount "$work/mnt-exfat-user" exfat-mounted-for-another-user || status=1
umount "$work/mnt-exfat-user"

ntfs-3g "$ntloop" "$work/mnt-ntfs-default" || exit 1
trial "$work/mnt-ntfs-default" ntfs-3g-defaults || status=1
two_users "$work/mnt-ntfs-default" ntfs-3g-defaults-two-users || status=1
umount "$work/mnt-ntfs-default"

for options in "uid=$uid,gid=$gid,windows_names" "uid=$uid,gid=$gid,umask=022" "uid=$uid,gid=$gid,dmask=022,fmask=133"; do
  ntfs-3g -o "$options" "$ntloop" "$work/mnt-ntfs-user" || exit 1
  trial "$work/mnt-ntfs-user" "ntfs-3g-$(echo "$options" | sed 's/uid=[0-9]*,gid=[0-9]*/uid,gid/;s/,/-/g')" || status=1
  umount "$work/mnt-ntfs-user"
done

# Type "fuse" without a subtype, its source named relative to the folder
# ntfs-3g was started in.
(cd "$work" && ntfs-3g ntfs.img mnt-ntfs-image) || exit 1
trial "$work/mnt-ntfs-image" ntfs-3g-image-by-relative-path || status=1
umount "$work/mnt-ntfs-image"

fusefat -o rw+ -o allow_other "$work/fat.img" "$work/mnt-fat" >/dev/null 2>&1 || exit 1
trial "$work/mnt-fat" fusefat-chmod-not-implemented || status=1
umount "$work/mnt-fat"

for how in --chmod-ignore --chmod-deny; do
  bindfs "$how" --perms=go-w "$work/bindfs-source" "$work/mnt-bindfs" || exit 1
  trial "$work/mnt-bindfs" "bindfs$how" || status=1
  umount "$work/mnt-bindfs"
done
exit $status
