#!/usr/bin/env bash
# Fuzzing: every libFuzzer target for a bounded time, starting from its seed
# corpus in fuzz/corpus. A crash, a broken check or a leak fails the step and
# prints the input that caused it. Prints for each target its executions, its
# executions a second, the core it ran on and whether it reached its aim,
# as it ends, and a line every ten seconds while they run.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$ci_root
build=$root/build/fuzz
targets=(decoder round_trip extract naming drop)

CC=clang CXX=clang++ logged fuzz-configure cmake -S "$root" -B "$build" -DZUM_FUZZ=ON -DZUM_SANITIZE=ON -DZUM_TESTS=OFF \
  -DZUM_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
logged fuzz-build --show "$ci_show_built" cmake --build "$build" -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

# Each target on a core of its own, so that its rate is a one-core rate
# whatever else runs: side by side with enough cores, else one after the
# other, so the step stays under about four minutes.
cores=()
while IFS= read -r range; do
  if [[ $range == *-* ]]; then for ((c = ${range%-*}; c <= ${range#*-}; c++)); do cores+=("$c"); done
  elif [ -n "$range" ]; then cores+=("$range"); fi
done < <(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n')
[ ${#cores[@]} -gt 0 ] || cores=(0)
if [ "${#cores[@]}" -ge "${#targets[@]}" ]; then seconds=${ZUM_FUZZ_SECONDS:-60}; parallel=1; else seconds=${ZUM_FUZZ_SECONDS:-40}; parallel=0; fi
command -v taskset >/dev/null || echo "fuzz: no taskset here: the targets run unpinned, their rates shared with the rest"
# The rates each target is meant to reach on one core; the others have none.
declare -A aim=([decoder]=5000 [round_trip]=1000 [extract]=5000)

run=$build/run
rm -rf "$run"
mkdir -p "$run"
# The extraction and drop targets write files on every input: a memory file
# system makes them several times faster where there is one.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=$(mktemp -d /dev/shm/zum-fuzz-run.XXXXXX); else scratch=$(mktemp -d "$run/tmp.XXXXXX"); fi
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

fuzz_one() {
  local t=$1 core=$2
  local pin=()
  if command -v taskset >/dev/null; then pin=(taskset -c "$core"); echo "$core" >"$run/$t.core"; fi
  mkdir -p "$run/corpus-$t"
  # New inputs go to the working copy; the committed seeds stay as they are.
  "${pin[@]}" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$run/$t-" "$run/corpus-$t" "$root/fuzz/corpus/$t" >"$run/$t.log" 2>&1
}

# Tells how target T went, from its log and its artifacts; sets failed.
failed=0
report() {
  local t=$1 executions done_line artifacts a
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/$t.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$run/$t.log" | tail -1)
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$run/$t.log" | tail -1 || true)
  if [ -f "$run/$t.core" ]; then where="on 1 core (cpu $(cat "$run/$t.core"))"; else where="unpinned on ${#cores[@]} cores"; fi
  verdict=
  if [ -n "${aim[$t]:-}" ] && [ -n "$rate" ]; then
    if [ "$rate" -ge "${aim[$t]}" ]; then verdict="; aim ${aim[$t]}/s: reached"; else verdict="; aim ${aim[$t]}/s: NOT reached"; fi
  fi
  echo "fuzz_$t: ${executions:-?} executions in ${seconds}s, ${rate:-?} a second, $where$verdict"
  [ -z "$done_line" ] || echo "  $done_line"
  shopt -s nullglob
  artifacts=("$run/$t-"*)
  shopt -u nullglob
  if [ ${#artifacts[@]} -gt 0 ] || [ -z "$done_line" ]; then
    failed=1
    echo "---- fuzz_$t failed; its log:"
    tail -n 60 "$run/$t.log"
    for a in "${artifacts[@]}"; do
      echo "---- reproducer $a ($(stat -c %s "$a") bytes), replay with: $build/fuzz/fuzz_$t $a"
      od -A d -t x1 -v "$a" | head -n 64
    done
  fi
}

# Runs the given targets side by side and reports each as it ends; a line
# every ten seconds says which still run.
run_targets() {
  local -A running=()
  local t start=$SECONDS said=$SECONDS
  for t in "$@"; do fuzz_one "$t" "${core_of[$t]}" & running[$t]=$!; done
  while [ ${#running[@]} -gt 0 ]; do
    sleep 1
    for t in "${!running[@]}"; do
      if ! kill -0 "${running[$t]}" 2>/dev/null; then
        wait "${running[$t]}" || true
        unset "running[$t]"
        report "$t"
        said=$SECONDS
      fi
    done
    if [ ${#running[@]} -gt 0 ] && (( SECONDS - said >= 10 )); then
      echo "  fuzz $((SECONDS - start)) s of ${seconds} s: running ${!running[*]}"
      said=$SECONDS
    fi
  done
}

declare -A core_of=()
for i in "${!targets[@]}"; do
  if [ "$parallel" = 1 ]; then core_of[${targets[$i]}]=${cores[$i]}; else core_of[${targets[$i]}]=${cores[0]}; fi
done
if [ "$parallel" = 1 ]; then
  run_targets "${targets[@]}"
else
  for t in "${targets[@]}"; do run_targets "$t"; done
fi
exit "$failed"
