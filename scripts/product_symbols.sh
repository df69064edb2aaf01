#!/usr/bin/env bash
# Checks that the programs carry no test machinery: no fault injection and no power-cut model
# (platform/testing/ is linked by the tests and fuzz targets only).
# Usage: scripts/product_symbols.sh [program...] (default: build-tests/kestran build-tests/kestran-view)
set -euo pipefail
cd "$(dirname "$0")/.."

# The fault library's entry points and the model's names; any one of them means it was linked.
test_only='dos_fail_operation|dos_crash_at_operation|dos_power_cut_at_operation|dos_operation_count|'
test_only+='dos_reset_faults|dos_start_for_tests|power_cut|FaultSettings|kFaultHook'
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(build-tests/kestran build-tests/kestran-view)
for program in "${programs[@]}"; do
    symbols=$(nm -C "$program")
    # A stripped program would pass without a look: the layer's own names must be there.
    grep -q 'dos_start()' <<<"$symbols" || { echo "$program: no symbols to check" >&2; exit 1; }
    found=$(grep -E "$test_only" <<<"$symbols" || true)
    if [ -n "$found" ]; then
        echo "$program links test machinery:" >&2
        echo "$found" >&2
        exit 1
    fi
    echo "$program: no fault or power-cut code"
done
