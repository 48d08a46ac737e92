#!/bin/sh
# Every tool that keeps files in a home refuses one another user could
# change as the program does: it says why once, ends with status 1 and
# writes nothing anywhere, neither in the home nor where it runs (a refused
# home gives no path, never the current folder). So do they, and the
# program, where the home is named by a relative path (HOME or PELORIN_HOME)
# or by nothing (HOME unset or empty for a user id without a passwd entry,
# as root only, each said as it is): a relative path would be taken against
# the folder they run in. And where the kernel does not resolve the home's
# path: a ".." after a folder that is not there (making that folder would
# make it outside the home), a loop of symbolic links (said as the loop).
#   refused_home_test.sh NAV_TOOL TIDE_DUMP SHOAL_PROBE ENC_CONVERT CHART_RENDER CELL PELORIN
set -u
[ "$#" -eq 7 ] || { echo "usage: refused_home_test.sh NAV_TOOL TIDE_DUMP SHOAL_PROBE ENC_CONVERT CHART_RENDER CELL PELORIN"; exit 2; }
nav_tool=$1 tide_dump=$2 shoal_probe=$3 enc_convert=$4 chart_render=$5 cell=$6 pelorin=$7
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
: >"$work/out" && : >"$work/err"

# Each home is refused for any user, root included: below a folder every
# user may write without the sticky bit; and, for root, a home of another
# user's.
mkdir -m 0777 "$work/open" && chmod 0777 "$work/open"
homes="$work/open/new $work/open/made"
mkdir -p "$work/open/made/Velmar.Pilot/userdb"
mkdir "$work/x"
ln -s loop2 "$work/loop" && ln -s loop "$work/loop2"
homes="$homes $work/x/nosuch/../b $work/loop $work/loop/home"
if [ "$(id -u)" = 0 ]; then
  mkdir -p "$work/theirs/Velmar.Pilot" && chown -R 65534:65534 "$work/theirs"
  homes="$homes $work/theirs"
fi

run_case() { # NAME HOME COMMAND...
  name=$1 home=$2
  shift 2
  run_env_case "$name" "$home" env PELORIN_HOME="$home" "$@"
}

# The case's command (ENV... COMMAND..., run by env) in an empty folder.
run_env_case() { # NAME HOME ENV... COMMAND...
  name=$1 home=$2
  shift 2
  rm -rf "$work/here" && mkdir "$work/here" && chmod 0777 "$work/here"
  before=$(find "$work" -path "$work/here" -prune -o -print | sort)
  (cd "$work/here" && timeout 60 "$@" </dev/null >"$work/out" 2>"$work/err")
  status=$?
  after=$(find "$work" -path "$work/here" -prune -o -print | sort)
  said=$(grep -c -e "may be changed by other users" -e "belongs to another user" -e "a relative path" \
    -e "has no entry in the user database" -e "/x/nosuch does not exist, and the \"..\" after it goes back" \
    -e "loop of symbolic links ($work/loop -> $work/loop2 -> $work/loop): Too many levels" "$work/err")
  case "$name $home" in
    *"-u HOME setpriv"*) grep -q "HOME is not set and user id" "$work/err" || said=0 ;;
    *"HOME= setpriv"*) grep -q "HOME is empty and user id" "$work/err" || said=0 ;;
  esac
  why=""
  [ "$status" -eq 1 ] || why="ended with status $status"
  [ -z "$why" ] && [ "$said" -ne 1 ] && why="said the refusal $said times"
  [ -z "$why" ] && [ -n "$(ls -A "$work/here")" ] && why="wrote $(ls -A "$work/here" | tr '\n' ' ')where it ran"
  [ -z "$why" ] && [ "$before" != "$after" ] &&
    why="changed $(printf '%s\n%s\n' "$before" "$after" | sort | uniq -u | head -3 | tr '\n' ' ')"
  if [ -n "$why" ]; then
    echo "FAIL: $name on $home $why"
    sed 's/^/  | /' "$work/out" "$work/err" | head -12
    failures=$((failures + 1))
  else
    echo "$name on $home: refused, status 1, nothing written"
  fi
}

for home in $homes; do
  run_case "nav_tool lists ebl" "$home" "$nav_tool" lists ebl 38.9 -76.4 39.0 -76.3
  run_case "nav_tool lists show" "$home" "$nav_tool" lists show
  run_case "nav_tool record" "$home" "$nav_tool" record
  run_case "nav_tool play" "$home" "$nav_tool" play 20260101
  run_case "nav_tool ships sync" "$home" "$nav_tool" ships sync 127.0.0.1:9
  run_case "tide_dump" "$home" "$tide_dump" --space tides --at 1700000000 --home "$home"
  run_case "shoal_probe" "$home" "$shoal_probe" --host 127.0.0.1 --port 9 --mobile 13800000000 --space tides --seconds 1
  run_case "enc_convert --home" "$home" "$enc_convert" "$cell" --home "$home"
  run_case "chart_render --home" "$home" "$chart_render" --home "$home" --out "$work/here/x.png"
  run_case "pelorin" "$home" env -u DISPLAY -u WAYLAND_DISPLAY "$pelorin"
done
# Homes named by a relative path, or by nothing at all.
no_display="env -u DISPLAY -u WAYLAND_DISPLAY -u PELORIN_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME"
namings="HOME=relhome|PELORIN_HOME=relp"
[ "$(id -u)" = 0 ] && namings="$namings|-u HOME setpriv --reuid=54321 --regid=54321 --clear-groups|HOME= setpriv --reuid=54321 --regid=54321 --clear-groups"
old_ifs=$IFS
IFS='|'
for naming in $namings; do
  IFS=$old_ifs
  # shellcheck disable=SC2086 # the naming is words for env
  for tool in "nav_tool lists ebl|$nav_tool lists ebl 38.9 -76.4 39.0 -76.3" "tide_dump|$tide_dump --space tides --at 1700000000" \
    "nav_tool record|$nav_tool record" "pelorin|$pelorin"; do
    run_env_case "${tool%%|*}" "$naming" $no_display $naming ${tool#*|}
  done
  IFS='|'
done
IFS=$old_ifs
[ "$failures" -eq 0 ] || exit 1
echo "every tool refuses a home another user could change, one a relative path or nothing names, or one the kernel does not resolve, writing nothing"
