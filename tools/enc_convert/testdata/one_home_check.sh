#!/bin/sh
# One data folder for the program and the tools: the converter, the render
# tool, the list and history modes of nav_tool and tide_dump, given the same
# folder (by --home or $PELORIN_HOME), all keep their files in its
# application folder "Velmar.Pilot/" and nowhere else, and the render tool
# finds the chart the converter wrote there.
# usage: one_home_check.sh ENC_CONVERT CHART_RENDER NAV_TOOL TIDE_DUMP CELL.000 REFERENCE.png WORK
set -u
enc_convert=$1 chart_render=$2 nav_tool=$3 tide_dump=$4 cell=$5 reference=$6 work=$7
home="$work/one-home"
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$home" && mkdir -p "$home" || fail "cannot make $home"

"$enc_convert" "$cell" --home "$home" > "$work/convert.txt" || fail "enc_convert --home"
grep -qx "wrote $home/Velmar.Pilot/data/US4MD81M.vec" "$work/convert.txt" || fail "the cell written: $(cat "$work/convert.txt")"
grep -qx "wrote $home/Velmar.Pilot/data/cells.cat" "$work/convert.txt" || fail "the catalogue written"
# The cells, indexes and folders the converter writes are the owner's alone.
open=$(find "$home/Velmar.Pilot" -perm /077 ! -type l)
test -z "$open" || fail "the converter left open to other users: $open"

"$chart_render" --home "$home" --center 38.899,-76.436 --scale 20000 --size 640x480 --date 2026-12-12 \
  --out "$work/one-home.png" --expect "$reference" > /dev/null || fail "chart_render --home draws the converted cell"

PELORIN_HOME="$home" "$nav_tool" lists ebl 38.90 76.44 38.91 76.44 > /dev/null || fail "nav_tool lists ebl"
printf '%s\r\n' '$GPRMC,120000.00,A,3854.0000,N,07626.4000,W,5.0,45.0,121226,,,A*74' > "$work/one.log"
PELORIN_HOME="$home" TZ=UTC0 "$nav_tool" record --log-time < "$work/one.log" > "$work/record.txt" ||
  fail "nav_tool record"
PELORIN_HOME="$home" "$nav_tool" lists show > "$work/show.jsonl" || fail "nav_tool lists show"
grep -q "\"userdb\":\"$home/Velmar.Pilot/userdb/\"" "$work/show.jsonl" || fail "lists show reads $(head -n 1 "$work/show.jsonl")"
"$tide_dump" --home "$home" --space none --at 1 > /dev/null 2>&1

test -f "$home/Velmar.Pilot/userdb/UserTool.lst" || fail "the EBL is not in Velmar.Pilot/userdb"
ls "$home/Velmar.Pilot/hisdb/"*.hdb > /dev/null 2>&1 || fail "no history day in Velmar.Pilot/hisdb"
test -d "$home/Velmar.Pilot/shoal" || fail "tide_dump did not read Velmar.Pilot/shoal"
others=$(ls -A "$home" | grep -vx 'Velmar.Pilot')
test -z "$others" || fail "written beside the application folder: $others"
echo "one home: all passed"
