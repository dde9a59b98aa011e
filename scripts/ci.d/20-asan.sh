#!/usr/bin/env bash
# The unit tests again with address and undefined-behaviour sanitizers (leak
# checking included).
set -euo pipefail
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake --preset asan
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan
