#!/bin/sh
# Every tool answers --help: it prints its usage, naming itself, on standard
# output, nothing on standard error, ends with status 0, and writes nothing,
# neither where it runs nor in its home.
#   every_tool_answers_help.sh TOOL...
# A TOOL ending in .py runs with python3, one ending in .sh with bash.
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
home=${PELORIN_HOME:?the test runs in a home of its own}
mkdir -p "$home"
failures=0
for tool in "$@"; do
  name=$(basename "$tool")
  case "$tool" in
    *.py) run="python3 $tool" ;;
    *.sh) run="bash $tool" ;;
    *) run=$tool ;;
  esac
  rm -rf "$work/here" && mkdir "$work/here"
  before=$(find "$home" | sort)
  (cd "$work/here" && timeout 60 $run --help >"$work/out" 2>"$work/err")
  status=$?
  why=""
  [ "$status" -eq 0 ] || why="ended with status $status"
  [ -z "$why" ] && ! grep -q -- "$name" "$work/out" && why="printed no usage naming $name"
  [ -z "$why" ] && [ -s "$work/err" ] && why="wrote on standard error"
  [ -z "$why" ] && [ -n "$(ls -A "$work/here")" ] && why="wrote $(ls -A "$work/here" | head -3 | tr '\n' ' ')where it ran"
  [ -z "$why" ] && [ "$(find "$home" | sort)" != "$before" ] && why="wrote in its home $home"
  if [ -n "$why" ]; then
    echo "FAIL: $name --help $why"
    sed 's/^/  | /' "$work/out" "$work/err" | head -10
    failures=$((failures + 1))
  else
    echo "$name --help: its usage, status 0"
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "every tool answers --help: $# tools"
