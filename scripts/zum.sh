#!/usr/bin/env bash
# Builds the console program if it is missing or out of date, then runs one
# drop of the given paths in the current directory: zum.sh [--quiet] PATH...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v cmake >/dev/null && command -v g++ >/dev/null || bash "$root/scripts/install-deps.sh" build >&2
( cd "$root" && cmake --preset host >/dev/null && cmake --build --preset host --target zum -j"$(nproc)" >/dev/null ) >&2
exec "$root/build/host/app/zum" "$@"
