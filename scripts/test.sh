#!/usr/bin/env bash
# Runs every test: installs what is missing, then each step of scripts/ci.d in
# order (host unit tests, sanitizer run, Windows build under Wine, end-to-end,
# fuzzing, valgrind; and the builds as others make them, the Debian package
# and the README's two commands in a fresh Debian root). Stops at the first
# failing step. Each step prints a line at least every ten seconds or so; what
# it sends to build/logs is shown when it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cat <<'TEXT'
scripts/test.sh installs what is missing and runs every test. On a fresh Debian 12
machine it changes these, and leaves them for the next run:
  - adds the i386 architecture to dpkg (for wine32) and installs about 300 packages
    (about 440 MB to download, 2.2 GB on disk: compilers, mingw-w64, Wine, Xvfb, ...);
  - generates the locales that the Windows program's tests run in (ja_JP.UTF-8, ...);
  - keeps a minimal Debian 12 root and its apt downloads in /var/cache/zum-ci
    (about 280 MB; ZUM_CI_CACHE moves it), and installs and removes the zum package;
  - Wine leaves /tmp/wine-* folders; the builds and logs go to build/ here.
A cold run takes 7 to 15 minutes on 15 cores, with the downloads, and about 25
on 2 (once the packages and the cache are there: 4 to 13 on 15 cores, about 21 on 2).
TEXT
source scripts/ci.d/lib.sh
bash scripts/install-deps.sh all
passed=0 started=$SECONDS
for step in scripts/ci.d/[0-9]*.sh; do
  echo "==== $(basename "$step")"
  start=$SECONDS
  if ! bash "$step"; then
    echo "==== $(basename "$step") FAILED after $((SECONDS - start)) s (steps before it: $passed passed)"
    exit 1
  fi
  echo "==== $(basename "$step") passed in $((SECONDS - start)) s"
  passed=$((passed + 1))
done
echo "steps: all $passed passed in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
