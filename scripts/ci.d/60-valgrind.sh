#!/usr/bin/env bash
# The console program under valgrind on a mixed drop: ordinary files, a ".zum"
# file, a ".zub" archive, a broken ".zum" and a missing path. Any memory error
# or leak fails the step. zum itself exits with 3 when the batch showed a
# notice, so valgrind's own verdict gets a code of its own (99). The notices
# and the usage error that the drops provoke are checked, not shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
zum=$(realpath -m "${ZUM_EXE:-$root/build/host/app/zum}")
[ -x "$zum" ] || { echo "no console program at $zum (built by the host step)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# vg STATUS ARGS...: zum ARGS under valgrind must exit with STATUS; what zum
# wrote to standard error is left in err.txt, valgrind's report in vg.txt.
vg() {
  local expected=$1; shift
  local status=0
  valgrind -q --log-file=vg.txt --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible "$zum" "$@" 2>err.txt || status=$?
  if [ "$status" = 99 ] || [ -s vg.txt ]; then echo "valgrind found errors in: zum $*"; cat vg.txt; exit 1; fi
  if [ "$status" != "$expected" ]; then echo "zum $* exited with $status, expected $expected"; cat err.txt; exit 1; fi
}

# The lines zum wrote to standard error must be exactly the given ones.
stderr_is() {
  local expected
  expected=$(printf '%s\n' "$@")
  [ "$(cat err.txt)" = "$expected" ] || { echo "zum wrote to standard error:"; cat err.txt; echo "expected:"; echo "$expected"; exit 1; }
}

for i in $(seq 1 400); do echo "line $i of a text that repeats itself now and then"; done >text.txt
head -c 20000 /dev/urandom >noise.bin
printf 'BM' >picture; head -c 3000 /dev/zero >>picture

# First drop: three files compressed, and their pack.
vg 0 text.txt noise.bin picture
stderr_is
[ -f Result00/pack.zub ] && [ -f Result00/text.zum ] || { echo "first drop wrote no pack"; exit 1; }

# Second drop, mixed: an ordinary file, the ".zum" and the ".zub" of the first,
# a broken ".zum" and a missing path. The notices make zum exit with 3.
printf 'not a stream at all' >broken.zum
cp text.txt again.txt
vg 3 again.txt Result00/text.zum Result00/pack.zub broken.zum missing.txt
stderr_is 'ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): broken.zum: not a valid ZUM stream' \
  'ERROR: 失敗したぁ！！ (could not compress the file): missing.txt: No such file or directory'
for f in again.zum text.org text.txt noise.bin picture pack.zub; do
  [ -f "Result01/$f" ] || { echo "mixed drop left no Result01/$f"; ls Result01; exit 1; }
done
cmp -s Result01/text.txt text.txt && cmp -s Result01/noise.bin noise.bin && cmp -s Result01/picture picture \
  || { echo "the extracted files differ from the dropped ones"; exit 1; }

# The status display on and off, and a usage error.
vg 0 --quiet picture
stderr_is
vg 2 --no-such-option
grep -qx 'zum: unknown option --no-such-option' err.txt || { echo "no usage error for --no-such-option:"; cat err.txt; exit 1; }
echo "valgrind: no errors and no leaks in 4 runs of zum"
