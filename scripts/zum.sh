#!/usr/bin/env bash
# Builds the console program if it is missing or out of date, then runs one
# drop of the given paths in the current directory: zum.sh [--quiet] PATH...
# Only the program is built (no tests), with only the build packages. A run
# that built the program ends by saying where it is and how to run it next.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/program
zum=$build/app/zum
if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null || ! command -v make >/dev/null; then
    bash "$root/scripts/install-deps.sh" build >&2
fi
before=$(stat -c %Y "$zum" 2>/dev/null || echo none)
(
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZUM_TESTS=OFF >/dev/null
    fi
    cmake --build "$build" --target zum -j"$(nproc)" >/dev/null
) >&2
[ "$(stat -c %Y "$zum")" != "$before" ] || exec "$zum" "$@"
status=0
"$zum" "$@" || status=$?
echo "zum.sh: zum is $zum; run it next as $zum FILE... (Install in README.md puts it on the PATH)" >&2
exit "$status"
