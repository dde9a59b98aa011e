#!/usr/bin/env bash
# The host build: the console program and the unit tests.
set -euo pipefail
cmake --preset host
cmake --build --preset host -j"$(nproc)"
ctest --preset host
