#!/usr/bin/env bash
# The real sizes behind the unit tests' stand-in limits: a ".zum" longer than
# 4 GiB - 1 bytes restores, and an archive longer than 4 GiB - 1 bytes
# extracts whole, through the real zum. The streams are crafted literal-only
# (a flag byte 0, then eight literal bytes; docs/FORMATS.md), not written by
# zum, so the step costs only the disk's time. Needs about 9 GB free where it
# runs (the folder given, or a fresh one under TMPDIR); skips when there is
# less. Usage: scripts/large-files.sh [ZUM] [WORK_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zum=${1:-$root/build/host/app/zum}
[ -x "$zum" ] || { echo "large-files: no zum at $zum (build the host preset first)" >&2; exit 1; }
zum=$(cd "$(dirname "$zum")" && pwd)/$(basename "$zum")
work=${2:-}
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/zum-large-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

need=$((9 * 1000 * 1000 * 1000))
free=$(df -P -B1 . | awk 'NR == 2 { print $4 }')
if [ "$free" -lt "$need" ]; then
  echo "large-files: skipped: $((free / 1000000)) MB free in $work, $((need / 1000000)) MB needed"
  exit 0
fi
start=$(date +%s)

# gen.py STREAM GROUPS: writes to standard output a literal-only stream of
# 3 + 8 * GROUPS result bytes (9 * GROUPS + 7 stream bytes) and prints the
# SHA-256 of its result on standard error. The literals repeat a random
# block of 8 MiB.
cat > gen.py <<'EOF'
import hashlib, os, sys
groups = int(sys.argv[1])
block = 1 << 20  # groups per chunk
literals = os.urandom(8 * block)
chunk = bytearray(9 * block)
for g in range(block):
    chunk[9 * g + 1:9 * g + 9] = literals[8 * g:8 * g + 8]
chunk = bytes(chunk)
out = sys.stdout.buffer
lead = b"ZUM"
declared = 3 + 8 * groups
out.write(declared.to_bytes(4, "little") + lead)
digest = hashlib.sha256(lead)
left = groups
while left > 0:
    n = min(left, block)
    out.write(chunk if n == block else chunk[:9 * n])
    digest.update(literals if n == block else literals[:8 * n])
    left -= n
out.flush()
print(digest.hexdigest(), file=sys.stderr)
EOF

check() {  # check FILE SHA256 WHAT
  local got
  got=$(sha256sum "$1" | cut -d' ' -f1)
  [ "$got" = "$2" ] || { echo "large-files: $3: $1 differs from what was crafted" >&2; exit 1; }
}

# A stream of 4 320 000 007 bytes for 3 840 000 003: past 4 GiB - 1, its
# result within it.
want=$(python3 gen.py 480000000 2>&1 > long.zum)
echo "large-files: long.zum is $(stat -c %s long.zum) bytes"
"$zum" -q long.zum
check Result00/long.* "$want" "the long stream"
rm -rf long.zum Result00

# Two entries of 2 196 000 007 bytes each: an archive of 4 392 000 035 bytes.
{
  printf '\002a.bin\n'
  printf '\x82\xe4\x4d\x07'  # 2 196 000 007, big-endian
  printf 'b.bin\n'
  printf '\x82\xe4\x4d\x07'
} > long.zub
wantA=$(python3 gen.py 244000000 2>&1 >> long.zub)
wantB=$(python3 gen.py 244000000 2>&1 >> long.zub)
echo "large-files: long.zub is $(stat -c %s long.zub) bytes"
"$zum" -q long.zub
check Result00/a.bin "$wantA" "the long archive"
check Result00/b.bin "$wantB" "the long archive"
rm -rf long.zub Result00
echo "large-files: passed in $(( $(date +%s) - start ))s"
