#!/bin/sh
# A settings store a tool of root's left in a user's program folder: the
# user's start makes a readable one anew as its own (0600, its settings
# kept), and refuses one it cannot read, naming root and what to do. The
# user is nobody, through setpriv: root only (77 skips).
#   foreign_store_test.sh PELORIN
set -u
[ "$(id -u)" = 0 ] || { echo "needs root to be another user"; exit 77; }
command -v sqlite3 > /dev/null || { echo "needs sqlite3"; exit 77; }
pelorin=$1
top=$(mktemp -d) || exit 1
trap 'rm -rf "$top"' EXIT
chmod 755 "$top"
fail() { echo "FAIL: $*"; exit 1; }
for mode in 644 600; do
  home=$top/home-$mode store=$top/home-$mode/Velmar.Pilot/.velmar.cfg
  mkdir -p "$home/Velmar.Pilot"
  sqlite3 "$store" "CREATE TABLE config(key TEXT PRIMARY KEY, val TEXT); INSERT INTO config VALUES('SafetyContour','12.5');"
  chmod "$mode" "$store"
  chmod 700 "$home" "$home/Velmar.Pilot"
  chown 65534:65534 "$home" "$home/Velmar.Pilot"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY PELORIN_HOME="$home" \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$pelorin" 2>&1)
  status=$?
  if [ "$mode" = 644 ]; then
    [ "$status" = 0 ] || fail "the start on root's readable store ended $status: $out"
    echo "$out" | grep -q "belonged to another user, root (uid 0); made anew as this user's own" ||
      fail "not said made anew: $out"
    [ "$(stat -c %u:%a "$store")" = 65534:600 ] || fail "the store is $(stat -c %u:%a "$store")"
    [ "$(sqlite3 "$store" "SELECT val FROM config WHERE key='SafetyContour'")" = 12.5 ] || fail "the setting was lost"
  else
    [ "$status" = 1 ] || fail "the start on root's unreadable store ended $status: $out"
    echo "$out" | grep -q "belongs to another user, root (uid 0), and this user cannot read it.*move it away" ||
      fail "the refusal names no owner or remedy: $out"
    echo "$out" | grep -q "permissions are left" && fail "a line about permissions: $out"
    [ "$(stat -c %u:%a "$store")" = 0:600 ] || fail "the store was changed"
  fi
done
echo "root's stores: the readable one taken over, the unreadable one named"
