#!/usr/bin/env bash
# bench/run.sh [WORKDIR]
#
# Works from a clone alone: bash bench/run.sh.  Builds the benchmark corpus
# into WORKDIR/corpus (default build/bench-work) with the reference script
# ../shared/bench/make-corpus.sh (or $ZUM_SHARED/bench/make-corpus.sh) when it
# is there, else with bench/make-corpus.sh, and a Release build with the
# benchmark in build/bench, then in one run:
#   1. zum_bench: ZUM's encoder and decoder in process on every corpus file,
#      the plain scan and the byte-at-a-time decoder beside them, gzip
#      -1/-6/-9, lz4 -1, zstd -1/-3 and xz -1 on the same files, the generated
#      inputs that defeat a hash chain, the encoder on 1, 2, 4, 8 and all
#      threads (corpus, generated inputs, 30 MB of zeros, of a 100-byte period
#      and of random data with long runs), the chart's points of the corpus,
#      and the ZUM sizes against bench/zum_sizes.txt;
#   2. a whole drop of the corpus through the console program zum against
#      gzip -k -1 of the same files: wall time and peak memory;
#   3. bench/large.sh: one large file (the corpus four times) against zstd
#      and lz4, whole processes in rounds, the side-by-side ceiling, restore
#      and extraction, the decoder on one core and the Windows program under
#      Wine (ZUM_BENCH_LARGE=0 leaves it out);
#   4. the chart docs/speed_ratio.svg of the corpus's points and the large
#      file's.
# Fails when a ZUM size differs from the table or a round trip fails; speed
# targets are printed as met or missed.  The table holds the sizes of the
# reference corpus (digests in bench/corpus.sha256): a corpus file with other
# bytes (another machine's sources) is measured all the same, but its size is
# reported as not comparable and does not count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$root/build/bench-work}" && cd "${1:-$root/build/bench-work}" && pwd)
source "$root/bench/prepare.sh"

# The sizes table holds for the reference corpus's bytes only; each run
# compares the files with its digests, whatever made them.
unchecked=()
for f in "${files[@]}"; do
    name=$(basename "$f")
    want=$(awk -v n="$name" '!/^#/ && $2 == n { print $1 }' "$root/bench/corpus.sha256")
    [ "$(sha256sum < "$f" | cut -d' ' -f1)" = "$want" ] || unchecked+=("$name")
done
checks=()
differs=
if [ ${#unchecked[@]} -gt 0 ]; then
    differs=$(printf '%s, ' "${unchecked[@]}")
    differs="differs from the reference corpus: sizes not checked for ${differs%, }"
    echo "$differs"
    for name in "${unchecked[@]}"; do checks+=(--unchecked "$name"); done
fi

status=0
rm -f "$work/corpus.points" "$work/large.points"
"$build/bench/zum_bench" --sizes "$root/bench/zum_sizes.txt" --points "$work/corpus.points" "${checks[@]}" "${files[@]}" || status=$?
[ -z "$differs" ] || printf '\n%s\n' "$differs"

# The whole drop: every corpus file in one drop, writing the .zum files and
# pack.zub, against gzip -k -1 on copies of the same files; the best of three
# rounds each, taken in turn, with the peak memory of that round.
drop=$work/drop

seconds() {  # the wall time of a /usr/bin/time -v report, in seconds
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$1"
}
peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
# keep_best NAME: takes this round's report of NAME when it is the fastest yet.
keep_best() {
    if [ ! -e "$drop/$1.best" ] ||
        awk -v a="$(seconds "$drop/$1.time")" -v b="$(seconds "$drop/$1.best")" 'BEGIN { exit !(a < b) }'; then
        cp "$drop/$1.time" "$drop/$1.best"
    fi
}

rm -rf "$drop"
mkdir -p "$drop"
for round in 1 2 3; do
    rm -rf "$drop/zum" "$drop/gzip"
    mkdir -p "$drop/zum" "$drop/gzip"
    cp "${files[@]}" "$drop/gzip/"
    sync
    ( cd "$drop/zum" && /usr/bin/time -v "$build/app/zum" --quiet "${files[@]}" ) 2>"$drop/zum.time" >/dev/null || true
    ( cd "$drop/gzip" && /usr/bin/time -v gzip -k -1 -- * ) 2>"$drop/gzip.time"
    keep_best zum
    keep_best gzip
done

zum_s=$(seconds "$drop/zum.best"); gzip_s=$(seconds "$drop/gzip.best")
zum_kb=$(peak_kb "$drop/zum.best"); gzip_kb=$(peak_kb "$drop/gzip.best")
total=0; largest=0
for f in "${files[@]}"; do
    s=$(stat -c %s "$f"); total=$((total + s)); [ "$s" -gt "$largest" ] && largest=$s
done
packed=0
for f in "$drop"/zum/Result00/*.zum; do packed=$((packed + $(stat -c %s "$f"))); done
pack_size=$(stat -c %s "$drop/zum/Result00/pack.zub" 2>/dev/null || echo 0)
# What the drop must hold at its peak: the largest input and its output
# bound, every compressed stream kept for pack.zub, 16 MB besides, and per
# thread its match finder (1064960 bytes), two chunks of 256 KiB items (8
# bytes each) and its share of the blocks, two chunks in each of the two
# input buffers and their output bound (9/8) out.
threads=$(nproc)
per_thread=$(( 1064960 + 2 * 262144 * 8 + 2 * 262144 * 25 / 8 ))
bound=$(( largest + largest + 4 + (largest + 4) / 8 + packed + 16 * 1024 * 1024 + threads * per_thread ))

echo
echo "Whole drop of the corpus ($(( ${#files[@]} )) files, $total bytes)"
printf '  %-16s %8s s  %8s MB/s  peak %7d KB\n' "zum" "$zum_s" "$(awk -v b="$total" -v s="$zum_s" 'BEGIN { printf "%.1f", b / 1e6 / s }')" "$zum_kb"
printf '  %-16s %8s s  %8s MB/s  peak %7d KB\n' "gzip -k -1" "$gzip_s" "$(awk -v b="$total" -v s="$gzip_s" 'BEGIN { printf "%.1f", b / 1e6 / s }')" "$gzip_kb"
echo "  .zum files $packed bytes, pack.zub $pack_size bytes"
echo "  memory bound: largest input $largest + its output bound + streams $packed + 16 MiB + $threads threads x $per_thread = $(( bound / 1024 )) KB"
# judge TEXT COMMAND...: "met" or "MISSED" by the command's status.
judge() {
    local text=$1
    shift
    if "$@"; then echo "  met     $text"; else echo "  MISSED  $text"; fi
}
speedup=$(awk -v a="$zum_s" -v b="$gzip_s" 'BEGIN { printf "%.2f", b / a }')
share=$(awk -v a="$zum_s" -v b="$gzip_s" 'BEGIN { printf "%.2f", a / b }')
judge "zum no slower than gzip -k -1 (${speedup}x)" awk -v a="$zum_s" -v b="$gzip_s" 'BEGIN { exit !(a <= b) }'
judge "zum in at most 0.25x the time of gzip -k -1 (${share}x)" \
    awk -v a="$zum_s" -v b="$gzip_s" 'BEGIN { exit !(a <= 0.25 * b) }'
judge "peak memory within the bound" test "$zum_kb" -le $(( bound / 1024 ))

if [ "${ZUM_BENCH_LARGE:-1}" != 0 ]; then
    echo
    bash "$root/bench/large.sh" "$work" || status=$?
fi
points=("$work/corpus.points")
[ -f "$work/large.points" ] && points+=("$work/large.points")
"$build/bench/zum_bench" --chart "$root/docs/speed_ratio.svg" "${points[@]}" || status=$?
exit "$status"
