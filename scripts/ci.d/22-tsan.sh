#!/usr/bin/env bash
# The threaded coder's tests under the thread sanitizer: any data race or
# lock-order problem between the workers and the calling thread fails.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
logged tsan-configure cmake --preset tsan
logged tsan-build --show "$ci_show_built" cmake --build --preset tsan -j"$(nproc)"
# One suite: each of its tests is shown as it ends.
logged tsan-tests --show "$ci_show_tests" --summary "$ci_summary_tests" ctest --preset tsan -V
