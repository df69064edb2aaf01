#!/usr/bin/env bash
# Integration test with a real mailer: two binkd nodes on 127.0.0.1 (free ports).
# 1. Node 2:280/1 sends a zip with FILE_ID.DIZ and its TIC to node 2:280/2, whose binkd runs
#    kestran after the session through the README's exec line; the test then checks the listing.
# 2. Node 2:280/2 runs kestran from cron instead (no exec line), and 2:280/1 sends GAME01.ZIP and
#    its TIC RT000001.TIC twice, in two sessions, each pair for another area: 2:280/2's binkd
#    stores the second GAME01.ZIP and the second TIC under other names (binkd 1.1a: GAME01.ZIP.1,
#    and RT000000.TIC for a TIC, keeping it an 8.3 name). Then kestran runs on the inbound, and
#    each file must be imported once, under its TIC's name GAME01.ZIP, into its own TIC's area.
#    Two areas, not REPLACE: replacing, the second import would take the first one out again, and
#    nothing would show that both were imported.
# Usage: scripts/binkd_test.sh [build directory]   (exit 0: passed or skipped, 1: failed; with
# KEEP_WORK=1 the scratch tree stays for a look)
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
stop_receiver() {
    if [ -n "$receiver_pid" ]; then
        kill "$receiver_pid" 2>/dev/null || true
        wait "$receiver_pid" 2>/dev/null || true
        receiver_pid=""
    fi
}
cleanup() {
    stop_receiver
    [ -n "${KEEP_WORK:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "binkd_test: FAILED: $*" >&2
    for log in "$work"/*/binkd.log "$work/c/bbs/kestran.log" "$work/exec.out" "$work/cron.out"; do
        [ -f "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    echo "--- the inbound" >&2
    ls -la "$inbound" >&2 || true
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

# ---- The receiving BBS: drive C holds the BBS, drive D the mailer's inbound ---------------------
bbs="$work/c/bbs"
inbound="$work/d/inbound"
mkdir -p "$bbs/data" "$bbs/files/news" "$bbs/files/games" "$bbs/files/beta" "$inbound" \
    "$work/sender/outbound" "$work/sender/inbound" "$work/receiver/outbound" "$work/stage"
put() { printf '%s' "$4" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
head -c 5660 /dev/zero >"$bbs/CONFIG.DAT"
put "$bbs/CONFIG.DAT" 204 81 'C:\BBS\DATA\'
put "$bbs/CONFIG.DAT" 4811 4 'ZIP'
put "$bbs/CONFIG.DAT" $((4811 + 36)) 32 'unzip -qq -o -C %1'
head -c $((3 * 141)) /dev/zero >"$bbs/data/DIRS.DAT"
directory=0
for record in 'Fidonews FNEWS C:\BBS\FILES\NEWS\' 'Games GAMES C:\BBS\FILES\GAMES\' \
    'Games in beta BETA C:\BBS\FILES\BETA\'; do
    read -r -a words <<<"$record"
    at=$((directory * 141))
    put "$bbs/data/DIRS.DAT" "$at" 41 "${words[*]:0:${#words[@]}-2}"
    put "$bbs/data/DIRS.DAT" $((at + 41)) 9 "${words[-2]}"
    put "$bbs/data/DIRS.DAT" $((at + 50)) 81 "${words[-1]}"
    directory=$((directory + 1))
done
cat >"$bbs/KESTRAN.INI" <<'INI'
IMPORTDIR = D:\INBOUND
PASSWORD = 2:280/1 TICPASS
FIDONEWS = FNEWS /1/0/0
GAMES = GAMES /0/0/0
BETA = BETA /0/0/0
INI

# What binkd runs after a session in which TICs arrived: the README's line, with this tree's
# paths. binkd starts it through the shell.
run_line="env DOS_DRIVE_C=$work/c DOS_DRIVE_D=$work/d $build/kestran -q -C $bbs"

# The receiver's configuration: with the exec line (phase 1) or without it, KESTRAN then started
# as cron would (phase 2); the sender's, for the receiver's port.
write_configurations() {
    local port=$1 exec_line=$2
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
$exec_line
CFG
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
}
mkdir -p "$work/receiver/partial"

start_receiver() {
    local port=$1
    "$binkd" -s "$work/receiver/binkd.cfg" >>"$work/receiver/console.out" 2>&1 &
    receiver_pid=$!
    for _ in $(seq 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return
        sleep 0.1
    done
    fail "the receiving binkd does not listen on port $port"
}

# One session: the sender sends the files named (a file-attach list in its outbound for 2:280/2,
# net 280 = 0x0118, node 2), in that order, and deletes them once sent.
send() {
    printf '^%s\n' "$@" >"$work/sender/outbound/01180002.flo"
    timeout 60 "$binkd" -p "$work/sender/binkd.cfg" >>"$work/sender/console.out" 2>&1 ||
        fail "the sending binkd did not finish its session"
    for file in "$@"; do
        [ ! -e "$file" ] || fail "the sender did not send $file"
    done
}

# The CRC-32 of a file in the TIC's form.
crc_of() {
    gzip -c "$1" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n' | tr a-f A-F
}

# ---- What the sender sends: FNEWS053.ZIP with FILE_ID.DIZ, and its TIC ----------------------------
(cd "$work/stage" && printf 'Fidonews volume 53\r\nSent through binkd.\r\n' >FILE_ID.DIZ &&
    echo "the news" >NEWS.TXT && zip -q -X "$work/sender/FNEWS053.ZIP" FILE_ID.DIZ NEWS.TXT)
printf '%s\r\n' 'Area FIDONEWS' 'Origin 2:280/1' 'From 2:280/1' 'File FNEWS053.ZIP' \
    'Desc Fidonews 53' "Crc $(crc_of "$work/sender/FNEWS053.ZIP")" 'Seenby 2:280/1' 'Pw TICPASS' \
    >"$work/sender/FN000001.TIC"

# ---- Phase 1: one session, KESTRAN run by binkd's exec line after it ----------------------------
port=$(free_port)
write_configurations "$port" \
    "exec \"$run_line >>$work/exec.out 2>&1; echo status \$? >>$work/exec.out\" *.tic *.TIC"
start_receiver "$port"
# The file first, its TIC after it.
send "$work/sender/FNEWS053.ZIP" "$work/sender/FN000001.TIC"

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
stop_receiver

# ---- Phase 2: one file name twice in two sessions, KESTRAN run as cron would after both -----------
port=$(free_port)
write_configurations "$port" ""
start_receiver "$port"
: >"$work/receiver/binkd.log"
# Two versions of GAME01.ZIP, of other sizes, and a TIC for each, for another area each. binkd
# takes a file of the name, size and time of one in its inbound for that one and drops it: the
# second TIC differs in size (its Area and Desc), so it is stored.
game_zip() {  # version, description
    rm -rf "$work/stage/game" && mkdir -p "$work/stage/game"
    (cd "$work/stage/game" && printf '%s\r\nThe game, version %s.\r\n' "$2" "$1" >FILE_ID.DIZ &&
        head -c $((1000 * ${1%%.*})) /dev/zero | tr '\0' g >GAME.EXE &&
        zip -q -X "$work/sender/GAME01.ZIP" FILE_ID.DIZ GAME.EXE)
    cp "$work/sender/GAME01.ZIP" "$work/game-$1.zip"
}
game_tic() {  # area, description
    printf '%s\r\n' "Area $1" 'Origin 2:280/1' 'From 2:280/1' 'File GAME01.ZIP' "Desc $2" \
        "Crc $(crc_of "$work/sender/GAME01.ZIP")" "Size $(stat -c %s "$work/sender/GAME01.ZIP")" \
        'Seenby 2:280/1' 'Pw TICPASS' >"$work/sender/RT000001.TIC"
}
game_zip 1.0 'Game 1.0'
game_tic GAMES 'The game'
send "$work/sender/GAME01.ZIP" "$work/sender/RT000001.TIC"
game_zip 2.0 'Game 2.0, a beta'
game_tic BETA 'The game, its next version in beta'
send "$work/sender/GAME01.ZIP" "$work/sender/RT000001.TIC"
stop_receiver

# What binkd did with the second pair: logged the clash and stored both under other names.
received="$work/receiver/binkd.log"
grep -q "error renaming \`GAME01.ZIP' to \`$inbound/GAME01.ZIP': File exists" "$received" ||
    fail "binkd did not log the clash of GAME01.ZIP"
grep -q "GAME01.ZIP -> $inbound/GAME01.ZIP.1\$" "$received" ||
    fail "binkd did not store the second GAME01.ZIP as GAME01.ZIP.1"
grep -q "error renaming \`RT000001.TIC' to \`$inbound/RT000001.TIC': File exists" "$received" ||
    fail "binkd did not log the clash of RT000001.TIC"
grep -q 'already have' "$received" && fail "binkd dropped a file as one it has already"
second_tic=$(sed -n "s|.*RT000001.TIC -> $inbound/||p" "$received" | grep -vx 'RT000001.TIC' || true)
[ "$(echo "$second_tic" | grep -c .)" = 1 ] || fail "binkd did not store the second TIC once"
[ -f "$inbound/$second_tic" ] || fail "the second TIC $second_tic is not in the inbound"
expected_inbound=$(printf '%s\n' GAME01.ZIP GAME01.ZIP.1 RT000001.TIC "$second_tic" | sort)
[ "$(ls "$inbound" | sort)" = "$expected_inbound" ] ||
    fail "the inbound does not hold the two files and their TICs: $(ls "$inbound" | tr '\n' ' ')"
cmp -s "$inbound/GAME01.ZIP" "$work/game-1.0.zip" || fail "GAME01.ZIP is not the first version"
cmp -s "$inbound/GAME01.ZIP.1" "$work/game-2.0.zip" || fail "GAME01.ZIP.1 is not the second version"

# KESTRAN as cron starts it.
status=0
(eval "$run_line") >"$work/cron.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "kestran ended with status $status: $(cat "$work/cron.out")"
[ -z "$(ls "$inbound")" ] || fail "the inbound is not empty: $(ls "$inbound" | tr '\n' ' ')"
for area in games:1.0 beta:2.0; do
    directory=${area%%:*}
    version=${area#*:}
    placed=("$bbs/files/$directory"/*)
    [ "${#placed[@]}" = 1 ] && [ "${placed[0]}" = "$bbs/files/$directory/game01.zip" ] ||
        fail "$directory's download path does not hold game01.zip alone: ${placed[*]}"
    cmp -s "${placed[0]}" "$work/game-$version.zip" ||
        fail "$directory's game01.zip is not version $version"
    listing=$(echo "$directory" | tr a-z A-Z)
    view=$(DOS_DRIVE_C="$work/c" "$build/kestran-view" "$bbs" "$listing") ||
        fail "the listing $listing is damaged: $view"
    [ "$(echo "$view" | grep -c '^ *Entry [0-9]*:')" = 1 ] ||
        fail "$listing does not list one file: $view"
    echo "$view" | grep -q 'Entry 1: GAME01  .ZIP' || fail "$listing does not list GAME01.ZIP: $view"
    echo "$view" | grep -q "Size: *$(stat -c %s "${placed[0]}") bytes" ||
        fail "$listing does not list the size of version $version: $view"
    echo "$view" | grep -q "Description:  Game $version" ||
        fail "$listing's description is not version $version's FILE_ID.DIZ: $view"
    echo "$view" | grep -q "The game, version $version\." ||
        fail "$listing's extended description is not version $version's: $view"
    [ "$(grep -c "imported into $listing," "$bbs/kestran.log")" = 1 ] ||
        fail "the log does not show one import into $listing"
done
grep -q "its file arrived as 'GAME01.ZIP.1' (renamed by the mailer); imported as 'GAME01.ZIP'" \
    "$bbs/kestran.log" || fail "the log does not say that GAME01.ZIP arrived renamed"
echo "binkd_test: passed (binkd $("$binkd" -v 2>&1 | head -1); the second TIC arrived as" \
    "$second_tic)"
