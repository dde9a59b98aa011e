#!/usr/bin/env bash
# A build as anyone else makes it: a plain configure with no options, then
# the core and the program with GCC and Clang at every optimisation level and
# with the sanitizer flags given by hand. Warnings are errors here, so that
# none of these compilers and flags finds one that the presets do not.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
base=$root/build/any
jobs=$(nproc)

# The plain build of a newcomer: no preset, no option, the tests included.
cmake -S "$root" -B "$base/plain" >/dev/null
cmake --build "$base/plain" -j"$jobs" >/dev/null
echo "plain: cmake -S . -B b && cmake --build b built"

configs=()
for cxx in g++ clang++; do
    for level in -O0 -O1 -O2 -O3; do configs+=("$cxx|$level"); done
    configs+=("$cxx|-O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer")
done
for config in "${configs[@]}"; do
    cxx=${config%%|*} flags=${config#*|}
    dir=$base/$(tr -c 'A-Za-z0-9+\n' '_' <<<"$cxx$flags")
    cmake -S "$root" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$([[ $flags == *sanitize* ]] && echo -fsanitize=address,undefined)" \
        -DZUM_TESTS=OFF -DZUM_WERROR=ON >/dev/null
    if ! out=$(cmake --build "$dir" --target zum -j"$jobs" 2>&1); then
        echo "$out" | tail -40
        echo "15-any-build: the build with $cxx $flags failed"
        exit 1
    fi
    echo "$cxx $flags: built"
done
