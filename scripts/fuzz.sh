#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with Debian's clang into build-fuzz/
# and runs each over its seed corpus (fuzz/corpus/<target>/) for SECONDS
# (default 60). What a run adds to a corpus goes to build-fuzz/fuzz-corpus/,
# never into the source tree. A crash, a leak, a hang or a broken property
# fails the run and leaves its input in build-fuzz/fuzz-findings/<target>/:
# fix the code, add the input to fuzz/corpus/<target>/ as regression-<what>.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#   bash scripts/fuzz.sh --replay [TARGET...]
#
# --replay runs every input of the seed corpora once and nothing else (the
# regression inputs among them): the same inputs every time, so a test run
# can rely on it.
set -euo pipefail
cd "$(dirname "$0")/.."

replay=0
if [ "${1:-}" = "--replay" ]; then
    replay=1
    shift
    seconds=0
else
    seconds=${1:-60}
    shift $(($# > 0 ? 1 : 0))
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for dir in fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVARNEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz --target "${targets[@]}" -j "$(nproc)"

passed=0
failed=0
for target in "${targets[@]}"; do
    corpus=build-fuzz/fuzz-corpus/$target
    findings=build-fuzz/fuzz-findings/$target
    log=build-fuzz/fuzz-findings/$target.log
    mkdir -p "$corpus" "$findings"
    if [ "$replay" -eq 1 ]; then
        echo "replaying the corpus of $target"
        if "build-fuzz/bin/$target" -runs=0 -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$findings/" \
            "fuzz/corpus/$target" >"$log" 2>&1; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            echo "$target FAILED; its log: $log"
            grep -E 'property broken|ERROR:|SUMMARY:|terminate called|what\(\)' "$log" | head -20
        fi
        continue
    fi
    echo "fuzzing $target for ${seconds}s"
    # -timeout: one input that runs this long is a hang (the program's
    # waits are on a virtual clock and must end at once).
    if "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
        passed=$((passed + 1))
        grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/  /" || true
    else
        failed=$((failed + 1))
        echo "$target FAILED; its log: $log"
        grep -E 'property broken|ERROR:|SUMMARY:|Test unit written|terminate called|what\(\)' "$log" | head -20
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
