#!/usr/bin/env bash
# Builds KESTRAN in release form and runs the benchmark (a few minutes), printing its table.
# Usage: scripts/bench.sh [kestran-bench options: --rounds N, --sizes N,N,..., --large N, --crowd N,
#        --others N, --configured N, --backlog N, --only TICS,ENTRIES[,OTHERS], --keep,
#        --program PATH]
# A quick run: scripts/bench.sh --rounds 1 --sizes 100 --large 0 --crowd 50 --others 5000
#              --configured 100 --backlog 2000
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh strace
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_TESTS=OFF \
    -DKESTRAN_BENCH=ON >/dev/null
cmake --build build-bench
build-bench/kestran-bench --work build-bench/work "$@"
