#!/usr/bin/env bash
# The host build: the console program and the unit tests.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
logged host-configure cmake --preset host
logged host-build --show "$ci_show_built" cmake --build --preset host -j"$(nproc)"
logged host-tests --show "$ci_show_suites" --summary "$ci_summary_tests" ctest --preset host -V
