#!/usr/bin/env bash
# Builds KESTRAN, lays out a small demo BBS in ./demo, imports the files waiting in its inbound
# directory and shows what the import did. Run it again at any time: it starts from scratch.
# With --wwiv5 the BBS is laid out in ./demo-wwiv5 as WWIV 5 on Linux writes it instead: lower-case
# file names, a data directory "data" below the main directory, Unix paths, no drive variables.
set -euo pipefail
cd "$(dirname "$0")/.."
project="$PWD"

case "${1:-}" in
    "") layout=dos ;;
    --wwiv5) layout=wwiv5 ;;
    *)
        echo "usage: scripts/demo.sh [--wwiv5]" >&2
        exit 2
        ;;
esac

say() { printf '\n\033[1m== %s ==\033[0m\n' "$*"; }

scripts/deps.sh
say "Building kestran and kestran-view"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAN_TESTS=OFF >/dev/null
cmake --build build >/dev/null
echo "built build/kestran and build/kestran-view"

# ---- Binary records of the host, written byte by byte ----------------------------------------
zeros() { head -c "$2" /dev/zero >"$1"; }
# put FILE OFFSET SIZE TEXT: a NUL-terminated string field
put() { printf '%s' "$4" | head -c $(($3 - 1)) | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# put32 FILE OFFSET VALUE: a little-endian 32-bit integer
put32() {
    local v=$3
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) \
        $((v >> 16 & 255)) $((v >> 24 & 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
put16() {
    local v=$3
    printf "$(printf '\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# add_dir NAME FILE-NAME DOWNLOAD-PATH: appends a record to the DIRS.DAT named by $dirs_dat
add_dir() {
    local record="$demo/record.tmp"
    zeros "$record" 141
    put "$record" 0 41 "$1"
    put "$record" 41 9 "$2"
    put "$record" 50 81 "$3"
    cat "$record" >>"$dirs_dat"
    rm "$record"
}

# listing_header FILE COUNT: a listing file's header record counting COUNT entries
listing_header() {
    zeros "$1" 144
    put32 "$1" 140 "$2"
    put32 "$1" 136 1797537600
}
# listing_entry FILE NAME DESCRIPTION DATE SIZE: appends an entry flagged as having an extended
# description
listing_entry() {
    local record="$demo/record.tmp"
    zeros "$record" 144
    put "$record" 0 13 "$2"
    put "$record" 13 59 "$3"
    put "$record" 72 9 "$4"
    put "$record" 81 37 '2:280/1'
    put16 "$record" 134 2048
    put32 "$record" 136 1797537600
    put32 "$record" 140 "$5"
    cat "$record" >>"$1"
    rm "$record"
}
# ext_text FILE NAME TEXT: appends an extended description
ext_text() {
    local header="$demo/header.tmp"
    zeros "$header" 15
    put "$header" 0 13 "$2"
    put16 "$header" 13 ${#3}
    cat "$header" >>"$1"
    printf '%s' "$3" >>"$1"
    rm "$header"
}

old_file() { # DOWNLOAD-DIRECTORY NAME: a stand-in for a file imported last week; prints its size
    echo "last week's $2" >"$1/$2"
    stat -c %s "$1/$2"
}

# ---- Files and TICs in the inbound directory ($inbound; archives are made in $work) ----------
archive_zip() { # NAME DIZ-TEXT
    (cd "$work" && rm -f ./* && printf '%b' "$2" >FILE_ID.DIZ && echo "content of $1" >readme.txt &&
        zip -q -X "$inbound/$1" FILE_ID.DIZ readme.txt)
}
archive_arj() {
    (cd "$work" && rm -f ./* && printf '%b' "$2" >FILE_ID.DIZ && echo "content of $1" >readme.txt &&
        arj a -y -i "$inbound/$1" FILE_ID.DIZ readme.txt >/dev/null)
}
tic() { # TIC-NAME then lines
    local name=$1
    shift
    printf '%s\r\n' "$@" >"$inbound/$name"
}
# crc FILE: the file's CRC-32 in hex, as a TIC carries it (gzip's trailer holds it)
crc() { gzip -c "$1" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n' | tr a-f A-F; }

# Last week's Fidonews in listing NEWS, last week's nodelist and nodediff in listing NODES, each with
# an extended description and its file in its download directory. DATA NEWS NODES NEWS-FILES
# NODES-FILES [lower]: with lower, the listings' and the files' names are lower case.
last_weeks_listings() {
    local data=$1 news=$2 nodes=$3 news_files=$4 node_files=$5 lower=${6:-}
    spelt() { if [ -n "$lower" ]; then printf '%s' "${1,,}"; else printf '%s' "$1"; fi; }
    local news_dir nodes_dir
    news_dir="$data/$(spelt "$news.DIR")"
    nodes_dir="$data/$(spelt "$nodes.DIR")"
    listing_header "$news_dir" 1
    listing_entry "$news_dir" 'FNEWS051.ZIP' 'Fidonews volume 51' '12/17/26' \
        "$(old_file "$news_files" "$(spelt FNEWS051.ZIP)")"
    ext_text "$data/$(spelt "$news.EXT")" 'FNEWS051.ZIP' $'Last week\'s issue.\n'
    listing_header "$nodes_dir" 2
    listing_entry "$nodes_dir" 'NODELIST.351' 'Nodelist for day 351' '12/17/26' \
        "$(old_file "$node_files" "$(spelt NODELIST.351)")"
    ext_text "$data/$(spelt "$nodes.EXT")" 'NODELIST.351' $'The whole nodelist.\n'
    listing_entry "$nodes_dir" 'NODEDIFF.A51' 'Nodediff for day 351' '12/17/26' \
        "$(old_file "$node_files" "$(spelt NODEDIFF.A51)")"
    ext_text "$data/$(spelt "$nodes.EXT")" 'NODEDIFF.A51' $'Changes for day 351.\n'
}

# This week's Fidonews, replacing last week's, and this week's nodediff: a ZIP archive although its
# extension is A58, replacing last week's by wildcard, as nodediff echoes do. TOPIC: the news;
# AREA: the nodediff's area tag (NODELIST when not given).
news_and_nodediff() {
    archive_zip FNEWS052.ZIP "Fidonews volume 52\r\nThis week: $1.\r\n"
    tic NEWS52.TIC 'Area FIDONEWS' 'Origin 2:280/1' 'From 2:280/1' 'File FNEWS052.ZIP' \
        'Replaces FNEWS051.ZIP' 'Desc Fidonews 52' "Crc $(crc "$inbound/FNEWS052.ZIP")" \
        'Seenby 2:280/1' 'Pw DEMOPASS'
    archive_zip NODEDIFF.A58 'Nodelist difference, day 358\r\nApply to NODELIST.351.\r\n'
    tic NODEDIFF.TIC "Area ${2:-NODELIST}" 'Origin 1:1/0' 'From 2:280/1' 'File NODEDIFF.A58' \
        'Replaces NODEDIFF.A*' 'Desc Nodediff' "Crc $(crc "$inbound/NODEDIFF.A58")" \
        'Seenby 2:280/1' 'Pw DEMOPASS'
}

if [ "$layout" = wwiv5 ]; then
    . scripts/demo_wwiv5.sh
    exit 0
fi

demo="$project/demo"
rm -rf "$demo"
bbs="$demo/c/bbs"
inbound="$demo/d/inbound"
mkdir -p "$bbs/data" "$bbs/files/news" "$bbs/files/nodelist" "$bbs/files/utils" "$bbs/files/elist" "$inbound"

# CONFIG.DAT: the data directory and two archivers (Debian's unzip and arj).
zeros "$bbs/CONFIG.DAT" 5660
put "$bbs/CONFIG.DAT" 204 81 'C:\BBS\DATA\'
put "$bbs/CONFIG.DAT" 4811 4 'ZIP'
put "$bbs/CONFIG.DAT" $((4811 + 36)) 32 'unzip -qq -o -C %1'
put "$bbs/CONFIG.DAT" 4911 4 'ARJ'
put "$bbs/CONFIG.DAT" $((4911 + 36)) 32 'arj e -y -i %1'

# DIRS.DAT: four file directories.
dirs_dat="$bbs/data/DIRS.DAT"
: >"$dirs_dat"
add_dir 'Fidonews' FNEWS 'C:\BBS\FILES\NEWS\'
add_dir 'Nodelists' NODEDIR 'C:\BBS\FILES\NODELIST\'
add_dir 'DOS utilities' DOSUTIL 'C:\BBS\FILES\UTILS\'
add_dir 'Echo lists' ELIST 'C:\BBS\FILES\ELIST\'

# FNEWS.DIR already lists last week's issue, NODEDIR.DIR last week's nodelist and nodediff, each
# with an extended description and its file in the download directory.
last_weeks_listings "$bbs/data" FNEWS NODEDIR "$bbs/files/news" "$bbs/files/nodelist"

cat >"$bbs/KESTRAN.INI" <<'INI'
; KESTRAN settings for the demo BBS
ImportDir = D:\INBOUND
Replace = 1
; the link that sends us files, and the password its TICs carry
Password = 2:280/1 DEMOPASS
; area tag = DIRS.DAT file name /ok_to_replace/file_or_dir/send_ssm
FIDONEWS=FNEWS /1/0/0
NODELIST=NODEDIR /1/0/0
DOSUTILS=DOSUTIL /0/0/0
ELIST=ELIST /0/0/0
; an area whose directory this BBS does not have
WINUTILS=WINDIR /0/0/0
INI

# ---- The inbound directory: files with their TICs --------------------------------------------
work="$demo/work"
mkdir -p "$work"

news_and_nodediff 'file echoes on Linux'
archive_arj LISTER.ARJ 'LISTER 2.1 - text file viewer\r\nShows long files fast.\r\nFreeware.\r\n'
tic LISTER.TIC 'Area DOSUTILS' 'Origin 2:280/5' 'From 2:280/1' 'File LISTER.ARJ' \
    'Desc Text viewer' 'Seenby 2:280/1' 'Pw demopass'
# This hub writes its area tags in lower case.
archive_zip ELST2612.ZIP 'Echolist for December 2026\r\n'
tic ELIST.TIC 'Area elist' 'Origin 2:280/3' 'From 2:280/1' 'File ELST2612.ZIP' \
    'Desc Echolist' 'Seenby 2:280/1' 'Pw DEMOPASS'
archive_zip AMIGA.ZIP 'An Amiga game\r\n'
tic AMIGA.TIC 'Area AMIGAPD' 'Origin 2:280/9' 'From 2:280/1' 'File AMIGA.ZIP' \
    'Desc Amiga game' 'Seenby 2:280/1' 'Pw DEMOPASS'
tic LATE.TIC 'Area DOSUTILS' 'Origin 2:280/7' 'From 2:280/1' 'File LATE.ZIP' \
    'Desc Arrives later' 'Seenby 2:280/1' 'Pw DEMOPASS'
archive_zip FREEGAME.ZIP 'Totally a free game\r\n'
tic FREEGAME.TIC 'Area DOSUTILS' 'Origin 2:999/1' 'From 2:999/1' 'File FREEGAME.ZIP' \
    'Desc Not from our link' 'Seenby 2:999/1' 'Pw GUESS'

say "The demo BBS in demo/ (drive C = demo/c, drive D = demo/d)"
echo "C:\\BBS                CONFIG.DAT, KESTRAN.INI"
echo "C:\\BBS\\DATA           DIRS.DAT with FNEWS, NODEDIR, DOSUTIL, ELIST;"
echo "                      FNEWS.DIR lists FNEWS051.ZIP, NODEDIR.DIR NODELIST.351 and NODEDIFF.A51"
echo "D:\\INBOUND            $(cd "$inbound" && ls | tr '\n' ' ')"
echo
echo "  NEWS52.TIC    FNEWS052.ZIP for FIDONEWS, replacing last week's FNEWS051.ZIP"
echo "  NODEDIFF.TIC  NODEDIFF.A58 for NODELIST, a ZIP archive by its content, replacing"
echo "                NODEDIFF.A* (last week's NODEDIFF.A51, not NODELIST.351)"
echo "  ELIST.TIC     ELST2612.ZIP for ELIST, its tag written in lower case: 'Area elist'"
echo "  LISTER.TIC    LISTER.ARJ for DOSUTILS (an ARJ archive)"
echo "  AMIGA.TIC     AMIGA.ZIP for AMIGAPD, an area this BBS does not carry"
echo "  LATE.TIC      LATE.ZIP for DOSUTILS, whose file has not arrived yet"
echo "  FREEGAME.TIC  FREEGAME.ZIP from 2:999/1, a node that is not our link"

run_kestran() {
    (cd "$bbs" && DOS_DRIVE_C="$demo/c" DOS_DRIVE_D="$demo/d" "$project/build/kestran") || true
}
say "Running kestran in C:\\BBS"
run_kestran

say "After the first run"
echo "D:\\INBOUND: $(cd "$inbound" && ls | tr '\n' ' ')"
echo "  LATE.TIC waits for its file; FREEGAME.TIC was set aside as freegame.sec with its file."
echo "  AMIGA.ZIP is gone: its area is not carried here."
echo "  NODEDIFF.A58 replaced NODEDIFF.A* in NODEDIR: NODEDIFF.A51's entry, its extended"
echo "  description and its file are gone; NODELIST.351 stays. 'Area elist' found area ELIST."

say "LATE.ZIP arrives; running kestran again"
archive_zip LATE.ZIP 'Late but here\r\n'
rm -rf "$work"
run_kestran

say "What the import left behind"
echo "D:\\INBOUND:            $(cd "$inbound" && ls | tr '\n' ' ')"
for dir in news nodelist utils elist; do
    echo "C:\\BBS\\FILES\\${dir^^}: $(cd "$bbs/files/$dir" && ls | tr '\n' ' ')"
done
# Each viewer command is shown as it runs, from the project directory, so it works when typed.
for name in FNEWS NODEDIR DOSUTIL ELIST; do
    say "Listing $name: DOS_DRIVE_C=demo/c build/kestran-view demo/c/bbs $name"
    DOS_DRIVE_C=demo/c build/kestran-view demo/c/bbs "$name" || true
done

say "Done"
echo "The demo BBS stays in demo/ to look at. kestran-view checks a listing without the BBS:"
echo "  build/kestran-view demo/c/bbs/data/FNEWS.DIR"
echo "Import again with the log in demo/c/bbs/kestran.log, quietly (as cron would), and check the"
echo "settings:"
echo "  DOS_DRIVE_C=demo/c DOS_DRIVE_D=demo/d build/kestran -q -C demo/c/bbs"
echo "  DOS_DRIVE_C=demo/c DOS_DRIVE_D=demo/d build/kestran --check -C demo/c/bbs"
