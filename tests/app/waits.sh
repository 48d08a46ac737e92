# The waits the program's shell tests share; sourced, not run.

# Waits up to $3 s until the file $1 holds a line matching the pattern $2.
wait_for() {
  i=0
  while [ "$i" -lt $(($3 * 10)) ]; do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Waits up to $2 s for the process $1 to end; its status goes to ended_status.
wait_end() {
  i=0
  while kill -0 "$1" 2>/dev/null && [ "$i" -lt $(($2 * 10)) ]; do
    sleep 0.1
    i=$((i + 1))
  done
  kill -0 "$1" 2>/dev/null && return 1
  wait "$1"
  ended_status=$?
  return 0
}
