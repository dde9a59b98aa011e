#!/usr/bin/env bash
# The 32-bit Windows build: zum.exe must be a PE32 i386 GUI program that
# imports only system DLLs, and the core's unit tests, built for i686, must
# pass under Wine.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
logged win32-configure cmake --preset win32
logged win32-build --show "$ci_show_built" cmake --build --preset win32 -j"$(nproc)"

exe=build/win32/app/zum.exe
headers=$(i686-w64-mingw32-objdump -p "$exe")
fail() { echo "30-win32: $*" >&2; exit 1; }

file_format=$(i686-w64-mingw32-objdump -f "$exe")
grep -q 'file format pei-i386' <<<"$file_format" || fail "$exe is not a PE32 i386 file: $file_format"
grep -q 'architecture: i386,' <<<"$file_format" || fail "$exe is not for i386: $file_format"
# The COFF header's machine field itself: 0x014c, i386.
pe_offset=$(od -An -t u4 -j 60 -N 4 "$exe" | tr -d ' ')
machine=$(od -An -t x2 -j $((pe_offset + 4)) -N 2 "$exe" | tr -d ' ')
[ "$machine" = 014c ] || fail "$exe has machine type 0x$machine, not 0x014c"
grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "$exe is not PE32 (optional header magic)"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "$exe is not a Windows GUI program"
# Large-address-aware is bit 0x0020 of the file characteristics.
characteristics=$(awk '/^Characteristics/ {print $2; exit}' <<<"$headers")
(( (16#${characteristics#0x} & 0x20) != 0 )) || fail "$exe is not large-address-aware ($characteristics)"
grep -q 'symbols stripped' <<<"$headers" || fail "$exe is not stripped"
i686-w64-mingw32-objdump -h "$exe" | grep -q '\.debug' && fail "$exe carries debug sections"

imports=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers" | sort -u | tr '\n' ' ')
expected="GDI32.DLL KERNEL32.DLL MSVCRT.DLL SHELL32.DLL USER32.DLL "
[ "$imports" = "$expected" ] || fail "$exe imports [$imports], expected [$expected]"
echo "zum.exe: PE32 i386, Windows GUI, large-address-aware, stripped, $(stat -c %s "$exe") bytes, imports $imports"

# The unit tests under Wine, in a prefix of their own.
prefix=$(mktemp -d /tmp/zum-wine-unit-XXXXXX)
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
# Wine names the files on disk in the locale's charset: a UTF-8 one, so that
# the tests' names in any script are files, whatever locale the run has.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=C.UTF-8
logged win32-wine-prefix bash -c 'wineboot -i && wineserver -w'
( cd build/win32/tests && logged win32-tests --show "$ci_show_suites" --summary "$ci_summary_tests" wine ./zum_unit_tests.exe )
