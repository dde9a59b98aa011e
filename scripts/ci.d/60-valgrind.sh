#!/usr/bin/env bash
# The console program under valgrind on a mixed drop: ordinary files, a ".zum"
# file, a ".zub" archive, a broken ".zum" and a missing path. Any memory error
# or leak fails the step. zum itself exits with 3 when the batch showed a
# notice, so valgrind's own verdict gets a code of its own (99).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
zum=$(realpath -m "${ZUM_EXE:-$root/build/host/app/zum}")
[ -x "$zum" ] || { echo "no console program at $zum (built by the host step)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

vg() {
  local expected=$1; shift
  local status=0
  valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible "$zum" "$@" || status=$?
  if [ "$status" = 99 ]; then echo "valgrind found errors in: zum $*"; exit 1; fi
  if [ "$status" != "$expected" ]; then echo "zum $* exited with $status, expected $expected"; exit 1; fi
}

for i in $(seq 1 400); do echo "line $i of a text that repeats itself now and then"; done >text.txt
head -c 20000 /dev/urandom >noise.bin
printf 'BM' >picture; head -c 3000 /dev/zero >>picture

# First drop: three files compressed, and their pack.
vg 0 text.txt noise.bin picture
[ -f Result00/pack.zub ] && [ -f Result00/text.zum ] || { echo "first drop wrote no pack"; exit 1; }

# Second drop, mixed: an ordinary file, the ".zum" and the ".zub" of the first,
# a broken ".zum" and a missing path. The notices make zum exit with 3.
printf 'not a stream at all' >broken.zum
cp text.txt again.txt
vg 3 again.txt Result00/text.zum Result00/pack.zub broken.zum missing.txt
for f in again.zum text.org text.txt noise.bin picture pack.zub; do
  [ -f "Result01/$f" ] || { echo "mixed drop left no Result01/$f"; ls Result01; exit 1; }
done
cmp -s Result01/text.txt text.txt && cmp -s Result01/noise.bin noise.bin && cmp -s Result01/picture picture \
  || { echo "the extracted files differ from the dropped ones"; exit 1; }

# The status display on and off, and a usage error.
vg 0 --quiet picture
vg 2 --no-such-option
echo "valgrind: no errors and no leaks in 4 runs of zum"
