#!/usr/bin/env bash
# bench/memory.sh [WORKDIR] ZUM [ZUM...]
#
# Peak resident memory and wall time of console programs (for example the one
# of main and the one of the working tree, side by side, in turn) on drops of
# one large file each: 10 MB and 1.2 GB of random bytes, and a sparse file of
# 4 GiB - 1 zeros; then the restore of the 1.2 GB file's .zum against gzip -d
# of its gzip -1 copy. A program that refuses a file shows its notice and
# writes nothing: that row says "refused". The files go to WORKDIR (default
# /tmp/zum-memory), about 6 GB on disk, removed at the end.
set -euo pipefail
work=${1:?usage: bench/memory.sh WORKDIR ZUM [ZUM...]}
shift
[ $# -ge 1 ] || { echo "usage: bench/memory.sh WORKDIR ZUM [ZUM...]" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap 'rm -rf "$work"/in "$work"/run' EXIT
mkdir -p "$work/in"
head -c 10000000 /dev/urandom >"$work/in/random10M.bin"
head -c 1200000000 /dev/urandom >"$work/in/random1200M.bin"
truncate -s 4294967295 "$work/in/zeros4G.bin"

peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
seconds() { awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$1"; }

# One drop of one file by one program, in a fresh directory: peak KB, seconds.
drop() {  # PROGRAM FILE
    rm -rf "$work/run" && mkdir -p "$work/run"
    ( cd "$work/run" && /usr/bin/time -v "$1" --quiet "$2" ) >/dev/null 2>"$work/time.txt" || true
    local made
    made=$(ls "$work/run/Result00/" 2>/dev/null | grep -v '^pack\.zub$' | head -1 || true)
    if [ -z "$made" ]; then echo "refused"; else echo "$(peak_kb "$work/time.txt") KB $(seconds "$work/time.txt") s"; fi
}

printf '%-22s' "file"
for p in "$@"; do printf '  %-34s' "$(basename "$(dirname "$(dirname "$p")")")/$(basename "$p")"; done
echo
for f in random10M.bin random1200M.bin zeros4G.bin; do
    printf '%-22s' "$f"
    for p in "$@"; do printf '  %-34s' "$(drop "$p" "$work/in/$f")"; done
    echo
done

# The restore: the .zum of the 1.2 GB file, made once by the last program.
rm -rf "$work/run" && mkdir -p "$work/run"
( cd "$work/run" && "${@: -1}" --quiet "$work/in/random1200M.bin" >/dev/null )
mv "$work/run/Result00/random1200M.zum" "$work/in/random1200M.zum"
gzip -1 -c "$work/in/random1200M.bin" >"$work/in/random1200M.bin.gz"
printf '%-22s' "restore 1.2 GB .zum"
for p in "$@"; do printf '  %-34s' "$(drop "$p" "$work/in/random1200M.zum")"; done
echo
( cd "$work" && /usr/bin/time -v gzip -d -c "$work/in/random1200M.bin.gz" >"$work/in/out.bin" ) 2>"$work/time.txt"
echo "gzip -d of its gzip -1: $(peak_kb "$work/time.txt") KB $(seconds "$work/time.txt") s"
rm -f "$work/in/out.bin"
