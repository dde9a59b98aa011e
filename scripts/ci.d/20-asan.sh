#!/usr/bin/env bash
# The unit tests again with address and undefined-behaviour sanitizers (leak
# checking included).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
logged asan-configure cmake --preset asan
logged asan-build --show "$ci_show_built" cmake --build --preset asan -j"$(nproc)"
logged asan-tests --show "$ci_show_suites" --summary "$ci_summary_tests" ctest --preset asan -V
