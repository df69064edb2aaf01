# Read by scripts/demo.sh --wwiv5, after its record and TIC helpers: a WWIV 5 BBS as WWIV 5 on
# Linux lays it out, in demo-wwiv5/bbs, with the mailer's inbound in demo-wwiv5/inbound. Every
# name is lower case, CONFIG.DAT names the data directory "data" and has no archivers (they are in
# data/archiver.dat), DIRS.DAT's download paths are Unix paths below the main directory, and no
# DOS_DRIVE_ variable is set: drive C is "/".

demo="$project/demo-wwiv5"
rm -rf "$demo"
bbs="$demo/bbs"
inbound="$demo/inbound"
work="$demo/work"
mkdir -p "$bbs/data" "$bbs/dloads/fnews" "$bbs/dloads/nodelist" "$bbs/dloads/dosutil" "$inbound" \
    "$work"
# KESTRAN.INI reads at most 79 characters of IMPORTDIR, the trailing separator included.
if [ ${#inbound} -gt 78 ]; then
    echo "demo.sh: $inbound is too long for KESTRAN.INI's IMPORTDIR (78 characters at most)" >&2
    exit 1
fi

# config.dat: the data directory as WWIV 5 stores it, relative to the main directory; the archiver
# table stays empty.
zeros "$bbs/config.dat" 5660
put "$bbs/config.dat" 204 81 'data'

# archiver.dat: 15 records of 336 bytes (name, extension, then the add, extract, list, delete,
# comment and test commands).
archiver() { # NAME EXTENSION ADD EXTRACT
    local record="$demo/record.tmp"
    zeros "$record" 336
    put "$record" 0 32 "$1"
    put "$record" 32 4 "$2"
    put "$record" 36 50 "$3"
    put "$record" 86 50 "$4"
    cat "$record" >>"$bbs/data/archiver.dat"
    rm "$record"
}
: >"$bbs/data/archiver.dat"
archiver Zip ZIP 'zip %1 %2' 'unzip -qq -o -C %1'
archiver Arj ARJ 'arj a %1 %2' 'arj e -y -i %1'
for _ in $(seq 13); do archiver '' '' '' ''; done

# dirs.dat: three file directories with lower-case names.
dirs_dat="$bbs/data/dirs.dat"
: >"$dirs_dat"
add_dir 'Fidonews' fnews 'dloads/fnews/'
add_dir 'Nodelists' nodelist 'dloads/nodelist/'
add_dir 'DOS utilities' dosutil 'dloads/dosutil/'

# WWIV 5.5 and later keep the directory table in dirs.json and 5.6 and later the configuration in
# config.json, the binary files being written only now and then: these are the host's master
# copies. The sysop gave each directory its file-echo tags in WWIV's own directory editor;
# NODELIST and NODEDIFF come from there alone (KESTRAN.INI has no line for them).
cat >"$bbs/config.json" <<'JSON'
{
    "version": 1,
    "config": {
        "systemname": "KESTRAN Demo BBS",
        "sysopname": "The Sysop",
        "datadir": "data",
        "dloadsdir": "dloads",
        "userreclen": 1024
    }
}
JSON
cat >"$bbs/data/dirs.json" <<'JSON'
{
    "version": 1,
    "dirs": [
        {
            "name": "Fidonews",
            "filename": "fnews",
            "path": "dloads/fnews/",
            "acs": "",
            "maxfiles": 500,
            "mask": 0,
            "area_tags": []
        },
        {
            "name": "Nodelists",
            "filename": "nodelist",
            "path": "dloads/nodelist/",
            "acs": "",
            "maxfiles": 500,
            "mask": 0,
            "area_tags": [
                {"area_tag": "NODELIST", "net_uuid": "d3b2a6f0-5c1e-4a7b-9e21-6f0c8a4b2d17"},
                {"area_tag": "NODEDIFF", "net_uuid": "d3b2a6f0-5c1e-4a7b-9e21-6f0c8a4b2d17"}
            ]
        },
        {
            "name": "DOS utilities",
            "filename": "dosutil",
            "path": "dloads/dosutil/",
            "acs": "",
            "maxfiles": 500,
            "mask": 0,
            "area_tags": []
        }
    ]
}
JSON

# fnews.dir lists last week's issue, nodelist.dir last week's nodelist and nodediff; dosutil has
# no listing yet. Files in the download paths have lower-case names.
last_weeks_listings "$bbs/data" FNEWS NODELIST "$bbs/dloads/fnews" "$bbs/dloads/nodelist" lower

cat >"$bbs/kestran.ini" <<INI
; KESTRAN settings for the WWIV 5 demo BBS: Unix paths, no drive variables
IMPORTDIR = $inbound
REPLACE = 1
; the link that sends us files, and the password its TICs carry
PASSWORD = 2:280/1 DEMOPASS
; area tag = DIRS.DAT file name /ok_to_replace/file_or_dir/send_ssm
FIDONEWS=fnews /1/0/0
DOSUTILS=dosutil /0/0/0
; NODELIST, NODEDIFF: area tags of the nodelist directory in dirs.json
INI

news_and_nodediff 'WWIV 5 on Linux' NODEDIFF
# A mailer on Linux may keep a sender's lower-case names.
archive_arj lister.arj 'LISTER 2.1 - text file viewer\r\nShows long files fast.\r\n'
tic lister.tic 'Area dosutils' 'Origin 2:280/5' 'From 2:280/1' 'File lister.arj' \
    'Desc Text viewer' 'Seenby 2:280/1' 'Pw DEMOPASS'
rm -rf "$work"

say "The WWIV 5 demo BBS in demo-wwiv5/ (no drive variables: Unix paths throughout)"
echo "demo-wwiv5/bbs          config.dat and config.json (data directory: data), kestran.ini"
echo "demo-wwiv5/bbs/data     archiver.dat (zip, arj), dirs.json and dirs.dat with fnews, nodelist"
echo "                        (area tags NODELIST, NODEDIFF), dosutil;"
echo "                        fnews.dir lists FNEWS051.ZIP, nodelist.dir NODELIST.351, NODEDIFF.A51"
echo "demo-wwiv5/bbs/dloads   the download paths fnews/, nodelist/, dosutil/"
echo "demo-wwiv5/inbound      $(cd "$inbound" && ls | tr '\n' ' ')"
say "demo-wwiv5/bbs/kestran.ini"
cat "$bbs/kestran.ini"

say "Running kestran in demo-wwiv5/bbs"
(cd "$bbs" && env -u DOS_DRIVE_C -u DOS_DRIVE_D "$project/build/kestran") || true

say "What the import left behind"
echo "demo-wwiv5/inbound:     $(cd "$inbound" && ls | tr '\n' ' ')"
echo "demo-wwiv5/bbs/data:    $(cd "$bbs/data" && ls | tr '\n' ' ')"
for dir in fnews nodelist dosutil; do
    echo "dloads/$dir: $(cd "$bbs/dloads/$dir" && ls | tr '\n' ' ')"
done
for name in fnews nodelist dosutil; do
    say "Listing $name: build/kestran-view demo-wwiv5/bbs $name"
    env -u DOS_DRIVE_C build/kestran-view demo-wwiv5/bbs "$name" || true
done

say "Done"
echo "The demo BBS stays in demo-wwiv5/ to look at. binkd would start the same run with"
echo "  exec \"$project/build/kestran -q -C $bbs\" *.tic *.TIC"
echo "Check the settings:"
echo "  build/kestran --check -C demo-wwiv5/bbs"
