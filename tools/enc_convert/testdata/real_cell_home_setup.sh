#!/bin/sh
# Converts the real cell into the home that the tests over it share, once a
# build: a home already there and newer than the converter and the cell is
# kept, so that a run beside another does not take it away from under its
# tests. The conversion goes to a folder of its own and is renamed into
# place whole; of two runs converting at once the first to finish wins.
#
#   real_cell_home_setup.sh ENC_CONVERT HOME CELL
set -u
convert=$1 home=$2 cell=$3
stamp="$home/.converted"
if [ -f "$stamp" ] && [ "$stamp" -nt "$convert" ] && [ "$stamp" -nt "$cell" ]; then
  echo "real cell home: kept"
  exit 0
fi
new=$(mktemp -d "$home.new-XXXXXX") || exit 1
if ! "$convert" "$cell" --home "$new"; then
  rm -rf "$new"
  exit 1
fi
touch "$new/.converted"
# A stale home goes first; one that a run beside this one just made stays.
if [ -d "$home" ] && ! { [ -f "$stamp" ] && [ "$stamp" -nt "$convert" ] && [ "$stamp" -nt "$cell" ]; }; then
  rm -rf "$home"
fi
if mv -T "$new" "$home" 2>/dev/null; then
  echo "real cell home: converted"
else
  rm -rf "$new"
  echo "real cell home: made by a run beside this one"
fi
