#!/bin/sh
# Follows a space's pilotage plans on a real redis-server (a free loopback
# port, the plan server's password) with "nav_tool plans": the document stored
# before is printed once the client connects, and the one stored after it is
# printed when "AddOrUpdate" is published on the space's channel.
set -u
tool=$1
dir=$(mktemp -d)
redis=
plans=
cleanup() {
  [ -n "$plans" ] && kill "$plans" 2>/dev/null
  [ -n "$redis" ] && kill "$redis" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
password=qormvt8457
cli() { redis-cli -p "$port" -a "$password" --no-auth-warning "$@"; }

# Waits up to 10 s for the command to succeed.
await() {
  tries=0
  while [ $tries -lt 100 ]; do
    if "$@"; then return 0; fi
    sleep 0.1
    tries=$((tries + 1))
  done
  return 1
}

up=false
for attempt in 0 1 2 3 4; do
  port=$((20000 + ($$ * 7 + attempt * 997) % 30000))
  redis-server --port "$port" --bind 127.0.0.1 --requirepass "$password" --save "" --appendonly no \
    --dir "$dir" > "$dir/redis.log" 2>&1 &
  redis=$!
  if await sh -c "redis-cli -p $port -a $password --no-auth-warning ping 2>/dev/null | grep -q PONG"; then
    up=true
    break
  fi
  kill "$redis" 2>/dev/null
  wait "$redis" 2>/dev/null
  redis=
done
if ! $up; then
  echo "redis-server did not start: $(cat "$dir/redis.log")"
  exit 1
fi

cli SET harbour '{"spaceName":"harbour","items":[{"mmsi":413000001}]}' > /dev/null
"$tool" plans "127.0.0.1:$port" harbour --seconds 60 > "$dir/out" 2> "$dir/err" &
plans=$!
if ! await grep -q '^{"ok":true,"formatVersion":"1.1","spaceName":"harbour",.*"mmsis":\[413000001\]}$' "$dir/out"; then
  echo "no document after the connection; got: $(cat "$dir/out" "$dir/err")"
  exit 1
fi
cli SET harbour '{"spaceName":"harbour","items":[{"mmsi":413000002},{"mmsi":413000001}]}' > /dev/null
if ! await sh -c "redis-cli -p $port -a $password --no-auth-warning PUBLISH harbour AddOrUpdate | grep -qx 1"; then
  echo "the tool never subscribed to the space's channel"
  exit 1
fi
if ! await grep -q '"mmsis":\[413000001,413000002\]}$' "$dir/out"; then
  echo "no document after AddOrUpdate; got: $(cat "$dir/out" "$dir/err")"
  exit 1
fi
[ "$(wc -l < "$dir/out")" -eq 2 ] || { echo "one line per change expected; got: $(cat "$dir/out")"; exit 1; }
exit 0
