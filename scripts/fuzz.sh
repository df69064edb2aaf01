#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/<name>_fuzz.cpp) with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all at once, each for a bounded time, starting from a
# copy of its seed corpus (fuzz/corpus/<name>/). Any finding fails: its input is kept in
# build-fuzz/fuzz-run/<name>/artifacts/ and the end of its log is shown.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build=build-fuzz
# Debian 12: clang++ comes with clang, the libFuzzer runtime with libclang-rt-14-dev.
scripts/deps.sh clang libclang-rt-14-dev
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DKESTRAN_FUZZ=ON -DKESTRAN_TESTS=OFF >/dev/null
cmake --build "$build"

run="$build/fuzz-run"
rm -rf "$run"
# The targets' scratch directories, in memory where the machine has /dev/shm.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base="$PWD/$build"
scratch=$(mktemp -d "$scratch_base/kestran-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
names=()
pids=()
for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    mkdir -p "$run/$name/corpus" "$run/$name/artifacts"
    cp fuzz/corpus/"$name"/* "$run/$name/corpus/"
    # A failed allocation gives null as it does outside the sanitizer: the archive reader's memory
    # bound makes a lying header's buffer fail, which the reader must then survive.
    TMPDIR="$scratch" ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$run/$name/artifacts/" "$run/$name/corpus" >"$run/$name/log" 2>&1 &
    names+=("$name")
    pids+=($!)
done

echo "== fuzzing ${#names[@]} targets for $seconds seconds each =="
failed=0
for i in "${!pids[@]}"; do
    name=${names[$i]}
    log="$run/$name/log"
    status=0
    wait "${pids[$i]}" || status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    if [ "$status" -eq 0 ]; then
        printf '%-16s ok      %s executions\n' "$name" "${executions:-?}"
    else
        printf '%-16s FAILED  exit status %s, input kept in %s\n' "$name" "$status" "$run/$name/artifacts/"
        tail -n 40 "$log"
        failed=1
    fi
done
exit "$failed"
