# Sourced by bench/run.sh and bench/large.sh with root and work set: builds
# the benchmark corpus into $work/corpus when it is not there (the reference
# script ../shared/bench/make-corpus.sh or $ZUM_SHARED/bench/make-corpus.sh
# when it is there, else bench/make-corpus.sh) and the Release build with the
# benchmark in build/bench; sets corpus, build and files (the corpus files).
shared=${ZUM_SHARED:-$root/../shared}
corpus=$work/corpus
build=$root/build/bench

if [ ! -f "$corpus/server.log" ]; then
    if [ -f "$shared/bench/make-corpus.sh" ] \
        && bash "$shared/bench/make-corpus.sh" "$corpus" | tee "$work/corpus.manifest"; then
        :
    else
        [ -f "$shared/bench/make-corpus.sh" ] && echo "bench: the reference corpus script failed; bench/make-corpus.sh instead" >&2
        bash "$root/bench/make-corpus.sh" "$corpus" | tee "$work/corpus.manifest"
    fi
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZUM_BENCH=ON -DZUM_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zum_bench zum >/dev/null

files=()
for f in "$corpus"/*; do files+=("$f"); done
