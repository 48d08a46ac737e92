#!/bin/sh
# Writes one sentence into a pipe that stays open and waits for its record:
# the decoder must print it without waiting for more input or its end.
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/in"
"$tool" < "$dir/in" > "$dir/out" &
pid=$!
exec 3> "$dir/in"
printf '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n' >&3
status=1
tries=0
while [ $tries -lt 100 ]; do
  if grep -q '"sentence":"RMC"' "$dir/out"; then
    status=0
    break
  fi
  sleep 0.1
  tries=$((tries + 1))
done
exec 3>&-
wait $pid || status=1
[ $status -eq 0 ] || echo "no record while the input stayed open; got: $(cat "$dir/out")"
exit $status
