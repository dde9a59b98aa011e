#!/usr/bin/env bash
# The layout: every C++ source and header as .clang-format lays it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$ci_root"
logged format --summary '^check-format:' bash scripts/check-format.sh
