#!/usr/bin/env bash
# Sets up the machine, builds Varnex twice (plain, and with AddressSanitizer and
# UBSan) and runs every test in both builds, then replays the fuzz targets'
# seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)

run_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DVARNEX_SANITIZE=ON

# The fuzz targets (fuzz/, built with clang): every input of their seed
# corpora, the regression inputs among them, run once; the same inputs every
# time. `bash scripts/fuzz.sh SECONDS` fuzzes for longer.
bash scripts/fuzz.sh --replay
