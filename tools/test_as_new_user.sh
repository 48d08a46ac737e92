#!/usr/bin/env bash
# Runs the README's test command as a desktop sets its users up: a user of
# its own private group (made when missing, with sudo rights for the
# installs) clones this checkout under umask 002, so that every folder of
# the clone, the build and the tests' homes is 0775, and runs
# tools/test.sh there. Needs root (it makes the user).
#
#   tools/test_as_new_user.sh [USER]   USER defaults to pelorin-desk; these change it:
#   PELORIN_JOBS                       passed on to tools/test.sh
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
user="${1:-pelorin-desk}"
if [ "$(id -u)" != 0 ]; then
  echo "test_as_new_user: run it as root: it makes the user $user" >&2
  exit 2
fi
if ! id "$user" > /dev/null 2>&1; then
  useradd -m -U -s /bin/bash "$user"
fi
command -v sudo > /dev/null || apt-get install -y sudo > /dev/null
echo "$user ALL=(ALL) NOPASSWD: ALL" > "/etc/sudoers.d/$user"
chmod 0440 "/etc/sudoers.d/$user"
home="$(getent passwd "$user" | cut -d: -f6)"
clone="$home/pelorin-umask002"
rm -rf "$clone"
# The user clones a bundle of this checkout's branch: git does not read a
# repository of another owner.
bundle="$(mktemp /tmp/pelorin-XXXXXX.bundle)"
trap 'rm -f "$bundle"' EXIT
git -C "$here" bundle create "$bundle" HEAD 2> /dev/null
chmod 0644 "$bundle"
su - "$user" -c "umask 002 && git clone --quiet '$bundle' '$clone' && \
  cd '$clone' && PELORIN_JOBS='${PELORIN_JOBS:-}' bash tools/test.sh"
