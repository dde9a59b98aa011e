#!/usr/bin/env bash
# scripts/check-format.sh [--fix]
#
# Checks every C++ source and header in git against .clang-format: names each
# file clang-format would change, with the count of its lines that would
# change, and fails when there is any. --fix rewrites them in place instead.
# The step scripts/ci.d/12-format.sh runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
formatter=${CLANG_FORMAT:-clang-format}
command -v "$formatter" >/dev/null || { echo "check-format: $formatter not found (Debian: clang-format)" >&2; exit 2; }
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    "$formatter" -i "${sources[@]}"
    exit 0
fi
changed=0
for f in "${sources[@]}"; do
    lines=$("$formatter" "$f" | diff "$f" - | grep -c '^>' || true)
    if [ "$lines" -gt 0 ]; then
        echo "$f: $lines line(s) to reformat"
        changed=$((changed + 1))
    fi
done
if [ "$changed" -gt 0 ]; then
    echo "check-format: $changed of ${#sources[@]} files differ from .clang-format (scripts/check-format.sh --fix)" >&2
    exit 1
fi
echo "check-format: all ${#sources[@]} files follow .clang-format"
