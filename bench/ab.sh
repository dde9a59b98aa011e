#!/usr/bin/env bash
# bench/ab.sh [--decode] [--rounds N] [--streamed [--threads N]] REV [FILE...]
#
# Compares the codec of git revision REV (A) with the working tree's (B) in
# one process, calling the two in turn on each file (default: the benchmark
# corpus that bench/run.sh builds), and prints the best MB/s of each and B/A.
# Both builds are Release builds of the same compiler; their streams must
# agree in size and expand to the input, or the script fails. --streamed
# times a side that has a source-and-sink codec through it (memory at both
# ends), and a side that has none in memory; --threads N (with --streamed)
# codes on N threads, each compression a stream of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
args=()
streamed=()
while [ $# -gt 0 ] && [ "${1#--}" != "$1" ]; do
    if [ "$1" = --streamed ]; then streamed+=(-DAB_STREAMED); shift; continue; fi
    if [ "$1" = --threads ]; then streamed+=(-DAB_THREADS="$2"); shift 2; continue; fi
    args+=("$1")
    [ "$1" = --rounds ] && { args+=("$2"); shift; }
    shift
done
[ $# -ge 1 ] || { echo "usage: bench/ab.sh [--decode] [--rounds N] [--streamed [--threads N]] REV [FILE...]" >&2; exit 2; }
rev=$1; shift
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    corpus=$root/build/bench-work/corpus
    maker=${ZUM_SHARED:-$root/../shared}/bench/make-corpus.sh
    [ -f "$maker" ] || maker=$root/bench/make-corpus.sh
    [ -f "$corpus/server.log" ] || bash "$maker" "$corpus"
    files=("$corpus"/*)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a" "$work/obj"
# The memory source and sink, where the revision keeps them in the tests'
# support rather than in base/.
support=$(git -C "$root" ls-tree --name-only "$rev" tests/support/memory_stream.h tests/support/memory_stream.cpp)
git -C "$root" archive "$rev" base codec bench $support | tar -x -C "$work/a"

flags=(-std=c++20 -O3 -DNDEBUG ${streamed[@]+"${streamed[@]}"})
compile_side() {  # SIDE SOURCE_ROOT
    local side=$1 src=$2
    local memory=()
    [ -f "$src/tests/support/memory_stream.cpp" ] && memory=("$src/tests/support/memory_stream.cpp")
    for f in "$src"/base/*.cpp "$src"/codec/*.cpp ${memory[@]+"${memory[@]}"} "$src"/bench/null_shell.cpp "$root/bench/ab/variant.cpp"; do
        g++ "${flags[@]}" -Dzum=zum_"$side" -DSIDE="$side" -I"$src" -c "$f" -o "$work/obj/${side}_$(basename "$f" .cpp).o" &
    done
    wait
}
compile_side a "$work/a"
compile_side b "$root"
g++ "${flags[@]}" "$root/bench/ab/main.cpp" "$work"/obj/*.o -pthread -o "$work/zum_ab"
"$work/zum_ab" "${args[@]}" "${files[@]}"
