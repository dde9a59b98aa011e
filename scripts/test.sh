#!/usr/bin/env bash
# Runs every test: installs what is missing, then each step of scripts/ci.d in
# order (host unit tests, the code's layout, sanitizer runs, Windows build
# under Wine, with and without the undefined-behaviour traps, end-to-end,
# fuzzing, valgrind; and the builds as others make them, the Debian package
# and the README's two commands in a fresh Debian root). Stops at the first
# failing step. Each step prints a line at least every ten seconds or so; what
# it sends to build/logs is shown when it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cat <<'TEXT'
scripts/test.sh installs what is missing and runs every test. On a fresh Debian 12
machine (measured in a minimal root, after scripts/zum.sh) it changes these, and
leaves them for the next run:
  - adds the i386 architecture to dpkg (for wine32) and installs 295 packages:
    compilers, mingw-w64, Wine, Xvfb, ... (448 MB to download, 2.2 GB on disk);
  - generates the locales that the Windows program's tests run in (ja_JP.UTF-8, ...);
  - keeps a minimal Debian 12 root and its apt downloads in /var/cache/zum-ci
    (131 MB to download, 297 MB; ZUM_CI_CACHE moves it), and installs and removes
    the zum package; the builds and logs go to build/ here (644 MB);
  - the large-file step needs 9 GB free in /tmp (TMPDIR) while it runs, and is
    skipped with less; Wine leaves /tmp/wine-* folders.
In all 579 MB to download and 3.7 GB more on disk; it took 9 min on 15 cores and
15 min on 2, the downloads included; a later run downloads 6 MB of lists.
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
