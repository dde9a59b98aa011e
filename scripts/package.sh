#!/usr/bin/env bash
# Builds the Debian package of the console program, with its manual page:
# installs the build packages where they are missing, makes a Release build in
# build/release and runs `cpack -G DEB` there. Prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
bash "$root/scripts/install-deps.sh" package >&2
(
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZUM_TESTS=OFF "$@" >/dev/null
    cmake --build "$build" -j"$(nproc)" >/dev/null
    rm -f "$build"/zum_*.deb
    cd "$build" && cpack -G DEB >/dev/null
) >&2
ls "$build"/zum_*.deb
