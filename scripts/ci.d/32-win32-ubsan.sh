#!/usr/bin/env bash
# The core's unit tests built for 32-bit Windows with the undefined-behaviour
# sanitizer, under Wine: pointer arithmetic that wraps a 32-bit address, a
# shift or a signed overflow that the 64-bit host build does not show. The
# cross tool chain has no sanitizer runtime, so each check traps (an
# illegal instruction, which fails the run) instead of reporting.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
logged win32-ubsan-configure cmake --preset win32-ubsan
logged win32-ubsan-build --show "$ci_show_built" cmake --build --preset win32-ubsan -j"$(nproc)"

prefix=$(mktemp -d /tmp/zum-wine-ubsan-XXXXXX)
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
# Wine names the files on disk in the locale's charset: a UTF-8 one, so that
# the tests' names in any script are files, whatever locale the run has.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=C.UTF-8
logged win32-ubsan-wine-prefix bash -c 'wineboot -i && wineserver -w'
( cd build/win32-ubsan/tests && logged win32-ubsan-tests --show "$ci_show_suites" --summary "$ci_summary_tests" wine ./zum_unit_tests.exe )
