#!/usr/bin/env bash
# The threaded coder's tests under the thread sanitizer: any data race or
# lock-order problem between the workers and the calling thread fails.
set -euo pipefail
cmake --preset tsan
cmake --build --preset tsan -j"$(nproc)"
ctest --preset tsan
