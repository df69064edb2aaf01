#!/usr/bin/env bash
# Builds KESTRAN and runs every test. Usage: scripts/test.sh [build directory] [cmake options...]
# The tests get a build directory of their own (build-tests/): its warnings-as-errors and test
# settings never reach build/, where the install commands configure a plain build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build="${1:-build-tests}"
shift || true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAN_TESTS=ON -DKESTRAN_WERROR=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
