#!/usr/bin/env bash
# End-to-end: the real zum.exe under Wine on an Xvfb display, with real XDND
# drops, notices read from the message boxes, Escape and close clicks; first
# the unit tests of the Windows forms, which need the display too.
# Screenshots stay in build/e2e-artifacts.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
logged e2e-configure cmake --preset win32
logged e2e-build --show "$ci_show_built" cmake --build --preset win32 --target zum zum_win32_tests -j"$(nproc)"

tools=build/e2e
mkdir -p "$tools"
i686-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror -static -s -o "$tools/zum_probe.exe" e2e/zum_probe.cpp -lversion
gcc -std=c11 -D_DEFAULT_SOURCE -O2 -Wall -Wextra -Werror -o "$tools/xdnd_drop" e2e/xdnd_drop.c -lX11

# Every line it prints is shown, and a heartbeat between its longer cases.
logged e2e --show . python3 e2e/run_e2e.py --exe build/win32/app/zum.exe --probe "$tools/zum_probe.exe" \
  --xdnd "$tools/xdnd_drop" --forms-tests build/win32/tests/zum_win32_tests.exe --artifacts build/e2e-artifacts
