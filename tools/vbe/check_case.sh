#!/bin/sh
# check_case.sh BINARY STATUS OUTPUT ARGS...: runs BINARY ARGS and checks its
# exit status and standard output ("-" for none).
bin=$1 want_status=$2 want_out=$3
[ "$want_out" = "-" ] && want_out=""
shift 3
out=$("$bin" "$@")
status=$?
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status" >&2
  exit 1
fi
if [ "$out" != "$want_out" ]; then
  echo "output '$out', expected '$want_out'" >&2
  exit 1
fi
