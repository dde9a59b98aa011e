#!/usr/bin/env bash
# Runs every test: installs what is missing, then each step of scripts/ci.d in
# order (host unit tests, sanitizer run, Windows build under Wine, end-to-end,
# fuzzing, valgrind; and the builds as others make them, the Debian package
# and the README's first command in a fresh Debian root). Stops at the first
# failing step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh all
passed=0
for step in scripts/ci.d/*.sh; do
  echo "==== $(basename "$step")"
  start=$(date +%s)
  bash "$step"
  echo "==== $(basename "$step") passed in $(( $(date +%s) - start ))s"
  passed=$((passed + 1))
done
echo "steps: $passed passed, 0 failed"
