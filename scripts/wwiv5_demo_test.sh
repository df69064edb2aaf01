#!/usr/bin/env bash
# Runs scripts/demo.sh --wwiv5 and checks what it left in demo-wwiv5/: every TIC imported, the
# listings and the download paths as WWIV 5 on Linux has them, no damage; then rotates the demo's
# log with dist/logrotate/kestran and checks that the next run writes a new log.
# Usage: scripts/wwiv5_demo_test.sh   (exit 0: passed, 1: failed)
set -euo pipefail
cd "$(dirname "$0")/.."
project="$PWD"

fail() {
    echo "wwiv5_demo_test: FAILED: $*" >&2
    exit 1
}

scripts/deps.sh logrotate
output=$(scripts/demo.sh --wwiv5 2>&1) || { echo "$output"; fail "scripts/demo.sh --wwiv5 failed"; }
bbs="$project/demo-wwiv5/bbs"
inbound="$project/demo-wwiv5/inbound"

# The header's count, a little-endian 32-bit number at offset 140.
listed() { od -An -tu4 -j140 -N4 "$1" | tr -d ' '; }
# The 12-character listing names of every entry after the header.
names() {
    local size count i
    size=$(stat -c %s "$1")
    count=$((size / 144 - 1))
    for ((i = 1; i <= count; i++)); do
        dd if="$1" bs=1 skip=$((i * 144)) count=12 status=none
        echo
    done
}

[ -z "$(ls -A "$inbound")" ] || fail "the inbound still holds: $(ls "$inbound" | tr '\n' ' ')"
cases=(
    # listing, its count, the names of its entries in the order stored
    "fnews.dir|1|FNEWS052.ZIP"
    "nodelist.dir|2|NODELIST.351,NODEDIFF.A58"
    "dosutil.dir|1|LISTER  .ARJ"
)
for case in "${cases[@]}"; do
    IFS='|' read -r listing count expected <<<"$case"
    file="$bbs/data/$listing"
    [ -f "$file" ] || fail "no $listing in demo-wwiv5/bbs/data (it holds: $(ls "$bbs/data" | tr '\n' ' '))"
    [ "$(listed "$file")" = "$count" ] || fail "$listing counts $(listed "$file") entries, not $count"
    [ "$(names "$file" | paste -sd,)" = "$expected" ] ||
        fail "$listing lists $(names "$file" | paste -sd,), not $expected"
done
for file in dloads/fnews/fnews052.zip dloads/nodelist/nodediff.a58 dloads/nodelist/nodelist.351 \
    dloads/dosutil/lister.arj data/dosutil.ext; do
    [ -f "$bbs/$file" ] || fail "no demo-wwiv5/bbs/$file"
done
for file in dloads/fnews/fnews051.zip dloads/nodelist/nodediff.a51; do
    [ ! -e "$bbs/$file" ] || fail "the replaced demo-wwiv5/bbs/$file is still there"
done
for name in fnews nodelist dosutil; do
    view=$(env -u DOS_DRIVE_C build/kestran-view demo-wwiv5/bbs "$name") ||
        fail "kestran-view demo-wwiv5/bbs $name: $view"
done
# NODEDIFF came only from dirs.json's area tags; --check says so.
check=$(cd "$bbs" && env -u DOS_DRIVE_C -u DOS_DRIVE_D "$project/build/kestran" --check 2>&1) ||
    fail "kestran --check: $check"
grep -q 'area NODEDIFF: directory nodelist, from dirs.json' <<<"$check" ||
    fail "kestran --check does not say that NODEDIFF comes from dirs.json: $check"
grep -q 'area FIDONEWS: directory FNEWS, from KESTRAN.INI' <<<"$check" ||
    fail "kestran --check does not say that FIDONEWS comes from KESTRAN.INI: $check"
grep -q 'Fidonews volume 52' <<<"$(build/kestran-view demo-wwiv5/bbs fnews)" ||
    fail "fnews.dir does not carry the archive's description"
echo "demo-wwiv5: every TIC imported, listings and download paths as expected"

# The log the run appended to, rotated away by the packaged snippet; the next run makes a new one.
log="$bbs/kestran.log"
[ -s "$log" ] || fail "the run left no demo-wwiv5/bbs/kestran.log"
work=$(mktemp -d /tmp/kestran-logrotate.XXXXXX)
trap 'rm -rf "$work"' EXIT
sed "s#^/srv/bbs/kestran.log #$log #" dist/logrotate/kestran >"$work/kestran"
rotation=$(logrotate --force --state "$work/state" "$work/kestran" 2>&1) || fail "logrotate: $rotation"
[ ! -e "$log" ] && [ -s "$log.1" ] || fail "logrotate did not rotate kestran.log: $rotation"
rotated_lines=$(wc -l <"$log.1")
(cd "$bbs" && env -u DOS_DRIVE_C -u DOS_DRIVE_D "$project/build/kestran" -q) ||
    fail "a run after the rotation failed"
grep -q 'run started' "$log" || fail "the run after the rotation wrote no new kestran.log"
[ "$(wc -l <"$log.1")" = "$rotated_lines" ] || fail "the run after the rotation wrote into kestran.log.1"
echo "kestran.log: rotated, and the next run started a new one"
echo "wwiv5_demo_test: passed"
