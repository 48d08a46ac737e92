#!/usr/bin/env bash
# Shows the program at work on the sample chart: converts data/US4MD81M into a
# demo home (once), starts the made-up receiver (nav_feed) on a loopback port
# and runs pelorin on that home with the feed as its Wi-Fi/TCP position
# source, the view centred on the own ship at 1:20 000.
#
#   tools/demo.sh       runs it; these change it:
#   PELORIN_BUILD       the build folder (default: build next to this folder)
#   DEMO_HOME           the demo's data folder (default: ~/.cache/pelorin-demo)
#   DEMO_QUIT_AFTER_MS  ends the program after so many milliseconds; the run
#                       is then unattended: a home that has not answered the
#                       first start's questions gets them answered (screen
#                       size 15 inches, what closing the question stores,
#                       and the user agreement accepted), said in one line
#   DEMO_CAPTURE        saves the window's last frame to this PNG
# Without a display the program says so and the demo ends with status 0 (1
# when a picture was asked for: none can be taken).
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -u
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELORIN_BUILD:-$here/build}"
home="${DEMO_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/pelorin-demo}"

say() { echo "demo: $*" >&2; }

for program in "$build/tools/enc_convert/enc_convert" "$build/tools/nav_feed/nav_feed" "$build/app/pelorin"; do
  if [ ! -x "$program" ]; then
    say "$program is not built (cmake --build $build --target pelorin enc_convert nav_feed)"
    exit 1
  fi
done

if [ ! -f "$home/Velmar.Pilot/data/US4MD81M.vec" ]; then
  say "converting the sample cell into $home"
  "$build/tools/enc_convert/enc_convert" "$here/data/US4MD81M/US4MD81M.000" --home "$home" >&2 || exit 1
fi

# Unattended, the first start's questions would wait for nobody until the
# quit came, and every later run would ask again: they are answered in the
# settings store (the table the program keeps), as closing the screen-size
# question ("退出", 15 inches) and "同意" would answer them.
answer_first_start() {
  local store="$home/Velmar.Pilot/.velmar.cfg" answered="" sql=""
  if ! command -v sqlite3 > /dev/null; then
    say "sqlite3 is not installed (tools/install-deps.sh): the first start's questions wait unanswered"
    return
  fi
  local known
  known="$(sqlite3 "$store" "SELECT key FROM config WHERE (key='ScreenSize' AND abs(CAST(val AS REAL)) > 0.000001)
                                                   OR (key='Agreement' AND val='1')" 2> /dev/null)"
  if ! grep -qx ScreenSize <<< "$known"; then
    sql+="INSERT OR REPLACE INTO config VALUES('ScreenSize','15.000000');"
    answered="screen size 15 inches"
  fi
  if ! grep -qx Agreement <<< "$known"; then
    sql+="INSERT OR REPLACE INTO config VALUES('Agreement','1');"
    answered="${answered:+$answered, }user agreement accepted"
  fi
  [ -z "$sql" ] && return
  local why
  if ! why="$(sqlite3 "$store" "CREATE TABLE IF NOT EXISTS config(key TEXT NOT NULL UNIQUE,val TEXT,PRIMARY KEY(key));
                                BEGIN; $sql COMMIT;" 2>&1)"; then
    say "cannot answer the first start's questions in $store: $(tr '\n' ' ' <<< "$why")"
    return
  fi
  say "unattended: answered the first start's questions for this home ($answered)"
}
[ -n "${DEMO_QUIT_AFTER_MS:-}" ] && answer_first_start

feed_out="$(mktemp)"
"$build/tools/nav_feed/nav_feed" > "$feed_out" &
feed=$!
trap 'kill "$feed" 2>/dev/null; wait "$feed" 2>/dev/null; rm -f "$feed_out"' EXIT
# "listening 127.0.0.1:PORT own ship at LAT,LON"
line=""
for _ in $(seq 100); do
  line="$(head -n 1 "$feed_out")"
  [ -n "$line" ] && break
  sleep 0.05
done
if [ -z "$line" ]; then
  say "the feed did not start"
  exit 1
fi
set -- $line
address="$2"
position="$6"
say "feed on $address, own ship at $position"

options=(--center "$position" --scale 20000 --source "tcp:$address")
[ -n "${DEMO_QUIT_AFTER_MS:-}" ] && options+=(--quit-after "$DEMO_QUIT_AFTER_MS")
[ -n "${DEMO_CAPTURE:-}" ] && options+=(--capture "$DEMO_CAPTURE")
PELORIN_HOME="$home" "$build/app/pelorin" "${options[@]}"
