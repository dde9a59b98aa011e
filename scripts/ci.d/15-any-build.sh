#!/usr/bin/env bash
# A build as anyone else makes it: a plain configure with no options, then
# the core and the program with GCC and Clang at every optimisation level and
# with the sanitizer flags given by hand. Warnings are errors here, so that
# none of these compilers and flags finds one that the presets do not.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$ci_root
base=$root/build/any
jobs=$(nproc)

# Configures DIR with the given options, then builds TARGET there.
configure_and_build() {
    local dir=$1 target=$2
    shift 2
    cmake -S "$root" -B "$dir" "$@" && cmake --build "$dir" ${target:+--target "$target"} -j"$jobs"
}

# The plain build of a newcomer: no preset, no option, the tests included.
logged any-plain --show "$ci_show_built" configure_and_build "$base/plain" ''

configs=()
for cxx in g++ clang++; do
    for level in -O0 -O1 -O2 -O3; do configs+=("$cxx|$level"); done
    configs+=("$cxx|-O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer")
done
for config in "${configs[@]}"; do
    cxx=${config%%|*} flags=${config#*|}
    name=$(tr -c 'A-Za-z0-9+\n' '_' <<<"$cxx$flags")
    logged "any-$name" configure_and_build "$base/$name" zum -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$([[ $flags == *sanitize* ]] && echo -fsanitize=address,undefined)" \
        -DZUM_TESTS=OFF -DZUM_WERROR=ON \
        || { echo "15-any-build: the build with $cxx $flags failed"; exit 1; }
done
