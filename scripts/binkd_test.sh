#!/usr/bin/env bash
# Integration test with a real mailer: two binkd nodes on 127.0.0.1 (free ports). Node 2:280/1
# sends a zip with FILE_ID.DIZ and its TIC to node 2:280/2, whose binkd runs kestran after the
# session through the README's exec line; the test then checks the listing.
# Usage: scripts/binkd_test.sh [build directory]   (exit 0: passed or skipped, 1: failed)
set -euo pipefail
cd "$(dirname "$0")/.."
project="$PWD"
build="$project/${1:-build-tests}"

binkd=$(command -v binkd || true)
[ -z "$binkd" ] && [ -x /usr/sbin/binkd ] && binkd=/usr/sbin/binkd
if [ -z "$binkd" ]; then
    echo "binkd_test: SKIPPED: binkd is not installed (apt-get install binkd, or scripts/deps.sh binkd)"
    exit 0
fi
for tool in zip unzip; do
    if ! command -v "$tool" >/dev/null; then
        echo "binkd_test: SKIPPED: $tool is not installed"
        exit 0
    fi
done
if [ ! -x "$build/kestran" ] || [ ! -x "$build/kestran-view" ]; then
    echo "binkd_test: FAILED: build $build/kestran and $build/kestran-view first" >&2
    exit 1
fi

work=$(mktemp -d /tmp/kestran-binkd.XXXXXX)
receiver_pid=""
cleanup() {
    if [ -n "$receiver_pid" ]; then
        kill "$receiver_pid" 2>/dev/null || true
        wait "$receiver_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "binkd_test: FAILED: $*" >&2
    for log in "$work"/*/binkd.log "$work/c/bbs/kestran.log" "$work/exec.out"; do
        [ -f "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

# A port nobody listens on.
free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return
        fi
    done
    fail "no free port found"
}
port=$(free_port)

# ---- The receiving BBS: drive C holds the BBS, drive D the mailer's inbound ---------------------
bbs="$work/c/bbs"
inbound="$work/d/inbound"
mkdir -p "$bbs/data" "$bbs/files/news" "$inbound" "$work/sender/outbound" "$work/sender/inbound" \
    "$work/receiver/outbound" "$work/stage"
put() { printf '%s' "$4" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
head -c 5660 /dev/zero >"$bbs/CONFIG.DAT"
put "$bbs/CONFIG.DAT" 204 81 'C:\BBS\DATA\'
put "$bbs/CONFIG.DAT" 4811 4 'ZIP'
put "$bbs/CONFIG.DAT" $((4811 + 36)) 32 'unzip -qq -o -C %1'
head -c 141 /dev/zero >"$bbs/data/DIRS.DAT"
put "$bbs/data/DIRS.DAT" 0 41 'Fidonews'
put "$bbs/data/DIRS.DAT" 41 9 'FNEWS'
put "$bbs/data/DIRS.DAT" 50 81 'C:\BBS\FILES\NEWS\'
cat >"$bbs/KESTRAN.INI" <<'INI'
IMPORTDIR = D:\INBOUND
PASSWORD = 2:280/1 TICPASS
FIDONEWS = FNEWS /1/0/0
INI

# What binkd runs after a session in which TICs arrived: the README's line, with this tree's
# paths. binkd starts it through the shell.
run_line="env DOS_DRIVE_C=$work/c DOS_DRIVE_D=$work/d $build/kestran -q -C $bbs"

cat >"$work/receiver/binkd.cfg" <<CFG
domain fidonet $work/receiver/outbound 2
address 2:280/2@fidonet
sysname "KESTRAN receiver"
location "Test"
sysop "Sysop"
nodeinfo 115200,TCP,BINKP
iport $port
log $work/receiver/binkd.log
loglevel 6
pid-file $work/receiver/binkd.pid
inbound $inbound
inbound-nonsecure $inbound
temp-inbound $work/receiver/partial
node 2:280/1@fidonet - SESSIONPW
exec "$run_line >>$work/exec.out 2>&1; echo status \$? >>$work/exec.out" *.tic *.TIC
CFG
mkdir -p "$work/receiver/partial"

cat >"$work/sender/binkd.cfg" <<CFG
domain fidonet $work/sender/outbound 2
address 2:280/1@fidonet
sysname "KESTRAN sender"
location "Test"
sysop "Sysop"
nodeinfo 115200,TCP,BINKP
oport $port
log $work/sender/binkd.log
loglevel 6
pid-file $work/sender/binkd.pid
inbound $work/sender/inbound
inbound-nonsecure $work/sender/inbound
node 2:280/2@fidonet 127.0.0.1:$port SESSIONPW
CFG

# ---- What the sender sends: FNEWS053.ZIP with FILE_ID.DIZ, and its TIC ----------------------------
(cd "$work/stage" && printf 'Fidonews volume 53\r\nSent through binkd.\r\n' >FILE_ID.DIZ &&
    echo "the news" >NEWS.TXT && zip -q -X "$work/sender/FNEWS053.ZIP" FILE_ID.DIZ NEWS.TXT)
crc=$(gzip -c "$work/sender/FNEWS053.ZIP" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n' | tr a-f A-F)
printf '%s\r\n' 'Area FIDONEWS' 'Origin 2:280/1' 'From 2:280/1' 'File FNEWS053.ZIP' \
    'Desc Fidonews 53' "Crc $crc" 'Seenby 2:280/1' 'Pw TICPASS' >"$work/sender/FN000001.TIC"
# A file-attach list in the sender's outbound for 2:280/2 (net 280 = 0x0118, node 2): the file
# first, its TIC after it, both deleted once sent.
printf '^%s\n' "$work/sender/FNEWS053.ZIP" "$work/sender/FN000001.TIC" \
    >"$work/sender/outbound/01180002.flo"

# ---- The session -------------------------------------------------------------------------------
"$binkd" -s "$work/receiver/binkd.cfg" >"$work/receiver/console.out" 2>&1 &
receiver_pid=$!
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
timeout 60 "$binkd" -p "$work/sender/binkd.cfg" >"$work/sender/console.out" 2>&1 ||
    fail "the sending binkd did not finish its session"

# The receiver runs the program when the session has ended; give it time.
for _ in $(seq 100); do
    grep -q '^status' "$work/exec.out" 2>/dev/null && break
    sleep 0.1
done
grep -q '^status' "$work/exec.out" 2>/dev/null || fail "binkd did not run kestran after the session"
grep -q '^status 0$' "$work/exec.out" || fail "kestran did not end with status 0"

# ---- What the import left ------------------------------------------------------------------------
[ -f "$bbs/files/news/fnews053.zip" ] || fail "FNEWS053.ZIP is not in the download path"
ls "$inbound" | grep -qi '\.tic$' && fail "a TIC is left in the inbound"
view=$(DOS_DRIVE_C="$work/c" "$build/kestran-view" "$bbs" FNEWS) ||
    fail "the listing is damaged: $view"
echo "$view" | grep -q 'Entry 1: FNEWS053.ZIP' || fail "FNEWS053.ZIP is not listed: $view"
echo "$view" | grep -q 'Description:  Fidonews volume 53' || fail "the description is not FILE_ID.DIZ's: $view"
echo "$view" | grep -q 'Sent through binkd.' || fail "the extended description is missing: $view"
grep -q 'imported into FNEWS' "$bbs/kestran.log" || fail "the log does not show the import"
echo "binkd_test: passed (binkd $("$binkd" -v 2>&1 | head -1), port $port)"
