#!/bin/sh
# Gives a program home the screen's size answered (15 inches), as after a
# first start, so that the start-up question does not wait for a user.
#   answered_screen_size.sh SQLITE3 HOME
set -eu
mkdir -p "$2/Velmar.Pilot"
"$1" "$2/Velmar.Pilot/.velmar.cfg" \
  "CREATE TABLE IF NOT EXISTS config(key TEXT NOT NULL UNIQUE,val TEXT,PRIMARY KEY(key));
   INSERT OR REPLACE INTO config VALUES('ScreenSize','15.000000');"
