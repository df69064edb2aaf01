#!/usr/bin/env bash
# Builds KESTRAN in release form and runs the benchmark (about five minutes), printing its table.
# Usage: scripts/bench.sh [kestran-bench options: --rounds N, --only TICS,ENTRIES, --keep]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh strace
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_TESTS=OFF \
    -DKESTRAN_BENCH=ON >/dev/null
cmake --build build-bench
build-bench/kestran-bench --work build-bench/work "$@"
