#!/bin/sh
# Runs a test in a folder of its own under TMPDIR, made unique and removed
# after, so that two runs of the suite on one build share nothing. HOME and
# the XDG folders point into it, and so does PELORIN_HOME unless the entry
# names its own; "@TEST_DIR@" in an argument or in a variable's value stands
# for the folder.
#
#   own_folder.sh COMMAND [ARG...]
#
# Ends with the command's status.
dir=$(mktemp -d "${TMPDIR:-/tmp}/pelorin-test-XXXXXX") || exit 1
# Open to look into, as a build folder is: some tests start programs as
# another user on homes made inside it. Nobody else may write there.
chmod 755 "$dir"
remove_folder() {
  # A test may leave folders it made unreadable or unwritable.
  chmod -R u+rwx "$dir" 2>/dev/null
  rm -rf "$dir" 2>/dev/null || echo "own_folder: could not remove $dir" >&2
}
trap 'remove_folder; exit 143' TERM INT HUP
export HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
[ -n "${PELORIN_HOME+x}" ] || export PELORIN_HOME="$dir/pelorin"
# The variables that name the folder by its token.
for name in $(env | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)=.*@TEST_DIR@.*/\1/p'); do
  eval "value=\${$name}"
  export "$name=$(printf '%s' "$value" | sed "s|@TEST_DIR@|$dir|g")"
done
# The arguments, the same way, in place.
count=$#
while [ "$count" -gt 0 ]; do
  arg=$1
  shift
  case "$arg" in
    *@TEST_DIR@*) arg=$(printf '%s' "$arg" | sed "s|@TEST_DIR@|$dir|g") ;;
  esac
  set -- "$@" "$arg"
  count=$((count - 1))
done
"$@"
status=$?
remove_folder
exit "$status"
