#!/usr/bin/env bash
# Formats C++ sources with clang-format and the repository's .clang-format.
#   tools/format.sh            formats the lines changed since the branch left
#                              main (committed or not) in the changed files
#   tools/format.sh --check    formats nothing; fails, showing the difference,
#                              when a changed line is not formatted
#   tools/format.sh --all      formats every tracked source (one commit of its own)
# The base is the merge base with PELORIN_FORMAT_BASE (default main, else
# origin/main); without one, the last commit's changes count.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=${CLANG_FORMAT:-clang-format}
mode=${1:-fix}
command -v "$FORMAT" >/dev/null || { echo "format: $FORMAT not found" >&2; exit 1; }

if [ "$mode" = "--all" ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
  "$FORMAT" -i "${files[@]}"
  echo "format: ${#files[@]} files formatted"
  exit 0
fi
[ "$mode" = fix ] || [ "$mode" = --check ] || { echo "usage: tools/format.sh [--check | --all]" >&2; exit 2; }

base=""
for ref in "${PELORIN_FORMAT_BASE:-main}" origin/main; do
  if git rev-parse --verify -q "$ref^{commit}" >/dev/null; then
    base=$(git merge-base HEAD "$ref" 2>/dev/null || true)
    [ -n "$base" ] && break
  fi
done
if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
  base=$(git rev-parse -q --verify HEAD~1 || git rev-parse HEAD)
fi

if [ "$mode" = fix ]; then
  git clang-format --force --binary "$FORMAT" --extensions cpp,h "$base" || true
  exit 0
fi
out=$(git clang-format --binary "$FORMAT" --extensions cpp,h --diff "$base" 2>&1 || true)
case "$out" in
  "" | *"no modified files to format"* | *"clang-format did not modify any files"*)
    echo "format: the lines changed since $(git rev-parse --short "$base") are formatted" ;;
  *)
    echo "$out"
    echo "format: changed lines are not formatted; run tools/format.sh" >&2
    exit 1 ;;
esac
