#!/usr/bin/env bash
# bench/large.sh [WORKDIR]
#
# One large file against the peers, whole processes on the page cache: the
# eight corpus files concatenated four times (225,772,788 bytes for the
# reference corpus), built in WORKDIR/large (default build/bench-work, the
# corpus and the Release build as bench/run.sh makes them). In rounds (5,
# the programs in turn within each, medians):
#   - the drop `zum --quiet FILE` on its default threads (all processors)
#     and with -T 1, against `zstd -1 -T0` and `zstd -1 -T1`, and `lz4 -1`;
#   - the side-by-side ceiling: as many one-thread drops at once as the
#     machine has processors (nproc), N x the one-thread time / their wall
#     time, and the drop's own speed-up (-T 1 / all threads) as a share of it;
#   - restoring its .zum and extracting its pack.zub against `lz4 -d` of its
#     `lz4 -1` copy (and `zstd -d` beside them);
#   - the corpus drop against `gzip -k -1` of the same files.
# Then the decoder on the corpus in memory on one core (zum_bench --decoder)
# and, where wine, Xvfb, xdotool and build/win32/app/zum.exe are there, the
# Windows program's 700 MiB drop under Wine (e2e/run_e2e.py --timing 700).
# Prints each target as met or MISSED and writes the chart's points of the
# large file to WORKDIR/large.points (bench/run.sh draws the chart). Fails
# only when a restore or an extraction does not give the file back.
# ZUM_LARGE_ROUNDS changes the rounds; ZUM_LARGE_WINE=0 leaves Wine out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$root/build/bench-work}" && cd "${1:-$root/build/bench-work}" && pwd)
source "$root/bench/prepare.sh"
zum=$build/app/zum
rounds=${ZUM_LARGE_ROUNDS:-5}
threads=$(nproc)
scratch=$work/large

for tool in zstd lz4 gzip /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "large.sh: $tool is needed" >&2; exit 2; }
done

# The disk a round holds at its peak: the file, its .zum and pack.zub kept,
# its .lz4 and .zst, and the side by side's drops of a .zum and a pack each.
corpus_bytes=0
for f in "${files[@]}"; do corpus_bytes=$((corpus_bytes + $(stat -c %s "$f"))); done
size=$((4 * corpus_bytes))
need=$((size * (5 + threads * 3 / 2)))
avail=$(( $(df --output=avail -k "$work" | tail -1) * 1024 ))
if [ "$avail" -lt "$need" ]; then
    echo "large.sh: $((need / 1000000)) MB of disk needed in $work, $((avail / 1000000)) MB free" >&2
    exit 2
fi

rm -rf "$scratch"
mkdir -p "$scratch/keep"
trap 'rm -rf "$scratch"' EXIT
big=$scratch/keep/large.bin
for copy in 1 2 3 4; do cat "${files[@]}"; done >"$big"
[ "$(stat -c %s "$big")" -eq "$size" ] || { echo "large.sh: the large file is not $size bytes" >&2; exit 2; }
echo "The large file: the ${#files[@]} corpus files four times, $size bytes$([ "$size" -eq 225772788 ] || echo " (not the reference corpus's 225772788)")"

# The outputs that stay through the rounds: the drop's .zum and pack.zub,
# and the lz4 -1 copy, each made once and checked.
( cd "$scratch/keep" && "$zum" --quiet "$big" >/dev/null )
mv "$scratch/keep/Result00/large.zum" "$scratch/keep/Result00/pack.zub" "$scratch/keep/"
rm -rf "$scratch/keep/Result00"
lz4 -1 -q -f "$big" "$scratch/keep/large.lz4"
zstd -1 -q -f "$big" -o "$scratch/keep/large.zst"
zum_size=$(stat -c %s "$scratch/keep/large.zum")

# timed NAME DIR COMMAND...: runs COMMAND in DIR (made afresh unless it is
# the gzip copies' folder) and appends its wall time and CPU seconds to NAME's
# lines in the scratch folder.
timed() {
    local name=$1 dir=$2
    shift 2
    [ "$dir" = "$scratch/gzip-in" ] || { rm -rf "$dir" && mkdir -p "$dir"; }
    sync
    local start=$EPOCHREALTIME
    ( cd "$dir" && /usr/bin/time -f '%U %S' -o "$scratch/cpu" "$@" >/dev/null )
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" '{ printf "%.4f %.2f\n", b - a, $1 + $2 }' "$scratch/cpu" >>"$scratch/$name.times"
}
# side_by_side: as many one-thread drops of the file at once as there are
# processors, each in a folder of its own; their wall time.
side_by_side() {
    local k
    for k in $(seq "$threads"); do rm -rf "$scratch/side$k" && mkdir -p "$scratch/side$k"; done
    sync
    local start=$EPOCHREALTIME
    for k in $(seq "$threads"); do ( cd "$scratch/side$k" && "$zum" --quiet -T 1 "$big" >/dev/null ) & done
    wait
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f 0\n", b - a }' >>"$scratch/side.times"
    for k in $(seq "$threads"); do rm -rf "$scratch/side$k"; done
}
median() {  # NAME [FIELD]: the median of NAME's wall times (or CPU seconds, field 2)
    sort -n -k"${2:-1},${2:-1}" "$scratch/$1.times" | awk -v f="${2:-1}" '{ v[NR] = $f } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

cat "$big" "$scratch/keep/"* >/dev/null  # on the page cache
run=$scratch/run
for round in $(seq "$rounds"); do
    timed zum_all "$run" "$zum" --quiet "$big"
    [ "$round" -gt 1 ] || cmp -s "$run/Result00/large.zum" "$scratch/keep/large.zum" ||
        { echo "large.sh: the drop on all threads wrote another .zum" >&2; exit 1; }
    timed zstd_all "$run" zstd -1 -T0 -q -f "$big" -o large.zst
    timed zum_one "$run" "$zum" --quiet -T 1 "$big"
    timed zstd_one "$run" zstd -1 -T1 -q -f "$big" -o large.zst
    timed lz4_c "$run" lz4 -1 -q -f "$big" large.lz4
    side_by_side
    timed restore "$run" "$zum" --quiet "$scratch/keep/large.zum"
    if [ "$round" -eq 1 ]; then
        restored=$(ls "$run/Result00/")
        cmp -s "$run/Result00/$restored" "$big" || { echo "large.sh: the restore did not give the file back" >&2; exit 1; }
    fi
    timed lz4_d "$run" lz4 -d -q -f "$scratch/keep/large.lz4" large.bin
    timed extract "$run" "$zum" --quiet "$scratch/keep/pack.zub"
    [ "$round" -gt 1 ] || cmp -s "$run/Result00/large.bin" "$big" ||
        { echo "large.sh: extracting pack.zub did not give the file back" >&2; exit 1; }
    timed zstd_d "$run" zstd -d -q -f "$scratch/keep/large.zst" -o large.bin
    timed corpus_zum "$run" "$zum" --quiet "${files[@]}"
    rm -rf "$scratch/gzip-in" && mkdir -p "$scratch/gzip-in" && cp "${files[@]}" "$scratch/gzip-in/"
    timed corpus_gzip "$scratch/gzip-in" gzip -q -k -1 -- "${files[@]##*/}"
    rm -rf "$run"
    echo "  round $round of $rounds done"
done
rm -rf "$scratch/gzip-in"

# The decoder on the corpus in memory, one core.
echo
"$build/bench/zum_bench" --decoder "${files[@]}" | tee "$scratch/decoder.txt" | grep -v '^decoder GB/s'
decoder_gbs=$(awk '/^decoder GB\/s/ { print $3 }' "$scratch/decoder.txt")

# The Windows program under Wine, where it and the end-to-end tools are there.
wine_ratio=
wine_line="skipped: "
exe=$root/build/win32/app/zum.exe
tools=$root/build/e2e
if [ "${ZUM_LARGE_WINE:-1}" = 0 ]; then
    wine_line+="ZUM_LARGE_WINE=0"
elif ! command -v wine >/dev/null || ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    wine_line+="wine, Xvfb and xdotool are needed"
elif [ ! -f "$exe" ]; then
    wine_line+="no $exe (cmake --preset win32 && cmake --build --preset win32)"
else
    mkdir -p "$tools"
    [ -f "$tools/zum_probe.exe" ] || i686-w64-mingw32-g++-posix -std=c++20 -O2 -static -s -o "$tools/zum_probe.exe" \
        "$root/e2e/zum_probe.cpp" -lversion 2>/dev/null || true
    [ -f "$tools/xdnd_drop" ] || gcc -std=c11 -D_DEFAULT_SOURCE -O2 -o "$tools/xdnd_drop" "$root/e2e/xdnd_drop.c" -lX11 \
        2>/dev/null || true
    if [ ! -f "$tools/zum_probe.exe" ] || [ ! -f "$tools/xdnd_drop" ]; then
        wine_line+="the end-to-end tools do not build (mingw, libx11-dev)"
    else
        echo
        echo "The Windows program under Wine: a 700 MiB drop through the window against the console program"
        if TMPDIR=$scratch python3 "$root/e2e/run_e2e.py" --exe "$exe" --probe "$tools/zum_probe.exe" \
            --xdnd "$tools/xdnd_drop" --artifacts "$root/build/e2e-artifacts" --timing 700 --console "$zum" \
            --big 0 | tee "$scratch/wine.txt"; then
            wine_ratio=$(awk '/^timing: best of/ { print $NF }' "$scratch/wine.txt")
            wine_line=$(grep '^timing: best of' "$scratch/wine.txt" | sed 's/^timing: //')
        else
            wine_line+="e2e/run_e2e.py --timing failed"
        fi
    fi
fi

m() { median "$@"; }
zum_all=$(m zum_all); zum_one=$(m zum_one); zstd_all=$(m zstd_all); zstd_one=$(m zstd_one); lz4_c=$(m lz4_c)
side=$(m side); restore=$(m restore); extract=$(m extract); lz4_d=$(m lz4_d); zstd_d=$(m zstd_d)
corpus_zum=$(m corpus_zum); corpus_gzip=$(m corpus_gzip)
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
speed=$(calc %.2f "$zum_one / $zum_all")
ceiling=$(calc %.2f "$threads * $zum_one / $side")
share=$(calc %.2f "$zum_one / $zum_all / ($threads * $zum_one / $side)")
mbs() { calc %.0f "$size / 1e6 / $1"; }
size_of() { stat -c %s "$scratch/keep/$1"; }

echo
echo "The large file, $size bytes: medians of $rounds rounds, whole processes (MB = 10^6 bytes)"
row() { printf '  %-34s %8.3f s  %6s MB/s  %7s CPU s  %s\n' "$1" "$2" "$(mbs "$2")" "$3" "$4"; }
row "zum --quiet (default threads)" "$zum_all" "$(m zum_all 2)" "$(calc %.3f "$size / $zum_size")"
row "zum --quiet -T 1" "$zum_one" "$(m zum_one 2)" "$(calc %.3f "$size / $zum_size")"
row "zstd -1 -T0" "$zstd_all" "$(m zstd_all 2)" "$(calc %.3f "$size / $(size_of large.zst)")"
row "zstd -1 -T1" "$zstd_one" "$(m zstd_one 2)" "$(calc %.3f "$size / $(size_of large.zst)")"
row "lz4 -1" "$lz4_c" "$(m lz4_c 2)" "$(calc %.3f "$size / $(size_of large.lz4)")"
printf '  %-34s %8.3f s\n' "$threads one-thread drops at once" "$side"
row "restore of its .zum" "$restore" "$(m restore 2)" ""
row "extraction of its pack.zub" "$extract" "$(m extract 2)" ""
row "lz4 -d of its .lz4" "$lz4_d" "$(m lz4_d 2)" ""
row "zstd -d of its .zst" "$zstd_d" "$(m zstd_d 2)" ""
echo "  all threads ${speed}x one thread; side by side ${ceiling}x ($threads x the one-thread drop / $threads at once)"
echo "  .zum $zum_size bytes, pack.zub $(size_of pack.zub) bytes"
echo "The corpus drop, ${#files[@]} files, $corpus_bytes bytes: zum $corpus_zum s, gzip -k -1 $corpus_gzip s (medians)"
echo "The Windows program under Wine: $wine_line"

cat >"$work/large.points" <<EOF
ours square $(calc %.4f "$size / $zum_size") $(mbs "$zum_all") zum, default threads
ours square $(calc %.4f "$size / $zum_size") $(mbs "$zum_one") zum, 1 thread
peer square $(calc %.4f "$size / $(size_of large.zst)") $(mbs "$zstd_all") zstd -1 -T0
peer square $(calc %.4f "$size / $(size_of large.zst)") $(mbs "$zstd_one") zstd -1 -T1
peer square $(calc %.4f "$size / $(size_of large.lz4)") $(mbs "$lz4_c") lz4 -1
EOF

judge() {  # TEXT AWK-CONDITION
    if awk "BEGIN { exit !($2) }"; then echo "  met     $1"; else echo "  MISSED  $1"; fi
}
echo
echo "Targets of the large file"
judge "the drop on all threads at most 1.0x zstd -1 -T0 ($(calc %.2f "$zum_all / $zstd_all")x)" "$zum_all <= $zstd_all"
judge "the drop's speed-up at least 0.8 of the side-by-side ceiling ($share: ${speed}x of ${ceiling}x)" "$share >= 0.8"
judge "restoring its .zum at most 1.0x lz4 -d ($(calc %.2f "$restore / $lz4_d")x)" "$restore <= $lz4_d"
judge "extracting its pack.zub at most 1.0x lz4 -d ($(calc %.2f "$extract / $lz4_d")x)" "$extract <= $lz4_d"
judge "the corpus drop at most 0.25x gzip -k -1 ($(calc %.2f "$corpus_zum / $corpus_gzip")x)" "$corpus_zum <= 0.25 * $corpus_gzip"
judge "the decoder on the corpus in memory, one core, at least 2 GB/s ($(calc %.2f "$decoder_gbs") GB/s)" "$decoder_gbs >= 2"
if [ -n "$wine_ratio" ]; then
    judge "the Windows program's 700 MiB drop under Wine within 1.2x the console program (${wine_ratio}x)" "$wine_ratio <= 1.2"
else
    echo "  (the Windows program under Wine $wine_line)"
fi
