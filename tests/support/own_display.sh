#!/bin/sh
# Runs a command on an X server of its own: Xvfb picks a display no other
# process holds (-displayfd takes the first whose lock and socket it can make)
# and says which, so any number of runs on one machine never meet on one.
#
#   own_display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]
#
# Ends with the command's status; the server goes with it.
screen=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/pelorin-x-XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 &
server=$!
stop_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'stop_server; exit 143' TERM INT HUP
# The number is written once the server listens; 30 s is far more than a
# loaded machine needs.
tries=0
until [ -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 300 ]; then
    echo "own_display: Xvfb did not start: $(cat "$dir/log")" >&2
    stop_server
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY
unset XAUTHORITY
"$@"
status=$?
stop_server
exit "$status"
