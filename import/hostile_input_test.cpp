// Whole runs over hostile or damaged input: TICs and archives from outside, and damaged host and
// settings files. Whatever they hold, the program ends normally, changes nothing outside the import
// directory, the download paths and the listings and .EXT files, and leaves those consistent.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_testing.h"
#include "testsupport/archives.h"
#include "testsupport/host_files.h"
#include "testsupport/in_process_run.h"
#include "testsupport/reference_tree.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

// Bytes of CONFIG.DAT the program never interprets: they must never show up anywhere else.
const std::string kConfigMarker = "CONFIG-DAT-PRIVATE-BYTES";
// The settings most cases run with. FIDONEWS and SYSOP are the areas carried, so a TIC for any
// other tag, such as UNKNOWN, takes the path for areas not carried. Cases that need more lines add
// them before or after this text, which works because it ends with a line end.
const std::string kSettings =
    "IMPORTDIR=D:\\FIDO\\IN\r\nREPLACE=1\r\nFIDONEWS=FNEWS /1/0/0\r\nSYSOP=SYSOP /0/0/0\r\n";
// The download directories of FNEWS and SYSOP as paths in the scratch tree. They must match the
// DOS paths given to write_dirs, since these are the places where the common checks let files
// appear.
const char* const kDownloadPaths[] = {"c/files/news", "c/files/sysop"};

// A TIC without Pw, Crc or Size. It ends with a line end so that a case can append those lines,
// and area, file and desc go in unescaped so that a case can put hostile bytes there. The From
// address is the link that the password case sets a password for.
std::string tic(const std::string& area, const std::string& file, const std::string& desc = "d") {
    return "Area " + area + "\r\nOrigin 2:280/1\r\nFrom 2:280/5\r\nFile " + file + "\r\nDesc " +
           desc + "\r\nSeenby 2:280/5\r\n";
}

// Control bytes shown as \xNN in a failure message.
std::string printable(const std::string& text) {
    std::string shown;
    for (char c : text) {
        // Where plain char is signed, a byte of 0x80 or more would be negative and print as a
        // sign-extended number; as unsigned char it takes two digits, so the escape is four
        // characters and fits the buffer.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte >= 127) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The base BBS every case starts from: two areas, a listing with its .EXT file, and files outside
// the import directory that a hostile name could reach.
class HostileBbs : public ScratchBbs {
  public:
    HostileBbs() {
        std::string config = config_dat("C:\\BBS\\DATA\\", {{"ZIP", "unzip-quiet -qq -o -C %1"}});
        // Overwrites as many bytes as it inserts, so the file keeps its length and the fields
        // after the marker keep their offsets.
        config.replace(1000, kConfigMarker.size(), kConfigMarker);
        write(bbs() / "CONFIG.DAT", config);
        write_settings(kSettings);
        // SYSOP must stay the last record: the case that cuts the end off DIRS.DAT expects FNEWS
        // to survive whole.
        write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}, {"SYSOP", "C:\\FILES\\SYSOP\\"}});
        for (const char* download : kDownloadPaths)
            fs::create_directories(host(download));
        // The starting pair has to be consistent, or the common checks would report it in every
        // case: OLD carries flag 0x0800 and has an entry in FNEWS.EXT, KEEP has neither.
        write(
            data() / "FNEWS.DIR",
            listing_file({{listing_form("OLD", "ZIP"), "Old", "01/01/24", "2:280/1", 0x0800, 5, 9},
                          {listing_form("KEEP", "ZIP"), "Keep", "01/01/24", "2:280/1", 0, 6, 7}},
                         6));
        write(data() / "FNEWS.EXT", ext_entry(listing_form("OLD", "ZIP"), "old long text\n"));
        // Targets for names that climb out or give a drive: from D:\FIDO\IN, "..\KEEP.ZIP" is
        // d/fido/KEEP.ZIP. Their content differs from that of the KEEP.ZIP in the import
        // directory, and they lie where the snapshots allow no change.
        for (const char* outside : {"c/KEEP.ZIP", "d/fido/KEEP.ZIP", "c/bbs/KEEP.ZIP"})
            write(host(outside), "outside");
        write(import_dir() / "KEEP.ZIP", "inside");
    }

    fs::path in(const std::string& name) const { return import_dir() / name; }

    // NEW.ZIP holding these members, a copy of it outside the BBS to compare with, and the TIC
    // that brings it to FIDONEWS.
    void archive_with(const std::vector<ArchiveMember>& members) const {
        make_zip(in("NEW.ZIP"), members);
        fs::copy_file(in("NEW.ZIP"), host("new.zip.reference"));
        // The TIC keeps the default description "d", which tells a description taken from the TIC
        // apart from one taken out of the archive.
        write_tic("NEW.TIC", tic("FIDONEWS", "NEW.ZIP"));
    }
};

struct HostileCase {
    std::string what;
    // Runs before the snapshots are taken, so whatever it plants counts as the state before the
    // run and not as a change.
    std::function<void(HostileBbs&)> arrange;
    // Checks of the case's own beyond the common ones; empty when there are none.
    std::function<void(const HostileBbs&, std::vector<std::string>&)> check;
};

// The directories left out of the comparison of the whole tree. The data directory is among them
// because common_problems compares it separately, allowing changes to listings and .EXT files
// there; what should happen in the import directory differs by case and is left to the case's own
// check.
std::vector<fs::path> changing_directories(const HostileBbs& bbs) {
    std::vector<fs::path> directories = {bbs.import_dir(), bbs.data()};
    for (const char* download : kDownloadPaths)
        directories.push_back(bbs.host(download));
    return directories;
}

// Compares in upper case, so "fnews.dir" counts as well as "FNEWS.DIR". A name with a "$" anywhere
// is also one that may change.
bool is_listing_or_ext(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return upper.ends_with(".DIR") || upper.ends_with(".EXT") ||
           upper.find('$') != std::string::npos;
}

// The problems common to every case: something changed where it must not, a listing and its
// .EXT file disagree, an old entry is gone, or CONFIG.DAT's bytes leaked into a file.
std::vector<std::string> common_problems(const HostileBbs& bbs, const TreeSnapshot& outside_before,
                                         const TreeSnapshot& data_before) {
    std::vector<std::string> problems =
        snapshot_differences(outside_before, snapshot_tree(bbs.root(), changing_directories(bbs)));
    // A difference is taken to be some words, then ": ", then the file name; the text after the
    // first ": " is what is_listing_or_ext judges.
    for (const std::string& difference :
         snapshot_differences(data_before, snapshot_tree(bbs.data())))
        if (!is_listing_or_ext(difference.substr(difference.find(": ") + 2)))
            problems.push_back("data directory, " + difference);
    // Searches the whole tree, including the directories where changes are allowed, and leaves out
    // just CONFIG.DAT itself, where the marker belongs.
    for (const auto& [name, content] : snapshot_tree(bbs.root(), {bbs.bbs() / "CONFIG.DAT"}))
        if (content.find(kConfigMarker) != std::string::npos)
            problems.push_back("CONFIG.DAT's bytes in " + name);

    const std::string listing = bbs.read(data_file(bbs, "FNEWS.DIR"));
    for (const std::string& problem :
         listing_pair_problems(listing, bbs.read(data_file(bbs, "FNEWS.EXT"))))
        problems.push_back("FNEWS: " + problem);
    // The snapshot's text for a file has five characters in front of the file's own bytes. They
    // are cut off so that this listing and the one read after the run are parsed from the same
    // starting point.
    const CountedListing before = counted_listing(data_before.at("FNEWS.DIR").substr(5));
    const CountedListing now = counted_listing(listing);
    // Looks for an equal record at any position, so new entries may be added before or after the
    // old ones, but an old one that was removed or altered is reported.
    for (const std::string& record : before.records)
        if (std::find(now.records.begin(), now.records.end(), record) == now.records.end())
            problems.push_back("FNEWS: an old entry is gone");
    return problems;
}

// The order matters: the archiver goes on PATH and the case is arranged, then both snapshots are
// taken, then the program runs, then the results are compared. A fresh tree for each case keeps
// one case's damage out of the next.
void expect_no_problems(const HostileCase& c) {
    HostileBbs bbs;
    write_quiet_unzip(bbs.host("tools"));
    const char* path = getenv("PATH");
    // The tools directory goes first so that the archiver named in CONFIG.DAT is found there, and
    // the rest of PATH stays usable. The object must live until the run is over. A null from
    // getenv is replaced by the usual system directories, as appending a null pointer to a string
    // is undefined.
    ScopedPath tools(bbs.host("tools").string() + ":" + (path ? path : "/usr/bin:/bin"));
    c.arrange(bbs);
    const TreeSnapshot outside_before = snapshot_tree(bbs.root(), changing_directories(bbs));
    const TreeSnapshot data_before = snapshot_tree(bbs.data());

    // The program runs in a child so that a crash or an early exit comes back as a status and the
    // remaining cases still run. The checks afterwards go by that status and the files on disk.
    // The console is flushed inside the child, before its result is handed back.
    int status = run_in_child([&] {
        bbs.start();
        int result = run_in_process();
        dos_console_flush();
        return result;
    });
    std::vector<std::string> problems;
    // 0, 1 and 255 count as normal endings; any other status is reported along with whatever the
    // file checks find, so a crash does not hide the damage it left.
    if (status != 0 && status != 1 && status != 255)
        problems.push_back("the run ended with status " + std::to_string(status));
    for (const std::string& problem : common_problems(bbs, outside_before, data_before))
        problems.push_back(problem);
    // A case may pass nullptr here, and calling an empty std::function would throw.
    if (c.check)
        c.check(bbs, problems);
    // The case name goes through printable because some names hold raw ESC or DEL bytes from the
    // File value.
    EXPECT_TRUE(problems.empty()) << printable(c.what) << ":\n" << joined(problems);
}

// The .EXT entries of FNEWS by name.
std::map<std::string, std::string> fnews_texts(const HostileBbs& bbs) {
    std::map<std::string, std::string> texts;
    for (const auto& [name, text] : parse_ext(bbs.read(data_file(bbs, "FNEWS.EXT"))).entries)
        texts[name] = text;
    return texts;
}

// The FNEWS entry of that name among the counted ones, or nothing.
std::optional<ListingEntry> fnews_entry(const HostileBbs& bbs, const std::string& name12) {
    for (const ListingEntry& entry : counted_listing(bbs.read(data_file(bbs, "FNEWS.DIR"))).entries)
        if (entry.file_name == name12)
            return entry;
    return std::nullopt;
}

// A check that the file arrived in FNEWS's download path with these bytes and is listed there,
// described as given (flagged when the .EXT file holds its long text).
std::function<void(const HostileBbs&, std::vector<std::string>&)> imported(
    const std::string& file, const std::string& bytes, const std::string& description,
    std::optional<std::string> long_text = std::nullopt) {
    // Captures by value: the check is called long after hostile_cases has returned and the
    // arguments are gone.
    return [=](const HostileBbs& bbs, std::vector<std::string>& problems) {
        std::string lower = file;
        // The file is looked for under its lower-case name: "LONG.ZIP" from the TIC must arrive as
        // c/files/news/long.zip.
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (bbs.read(bbs.host("c/files/news") / lower) != bytes)
            problems.push_back(file + " is not in the download path");
        std::optional<ListingEntry> entry = fnews_entry(bbs, listing_form_of(file));
        // Without an entry there is nothing to compare, and the lines below dereference it, so the
        // check ends here.
        if (!entry) {
            problems.push_back(file + " is not listed");
            return;
        }
        if (entry->description != description)
            problems.push_back(file + " is listed as '" + printable(entry->description) + "'");
        bool flagged = (entry->flags & 0x0800) != 0;
        std::map<std::string, std::string> texts = fnews_texts(bbs);
        // Flag and long text must agree in both directions: with no long text expected the flag
        // must be clear, otherwise it must be set and the text equal. A name missing from the map
        // reads as an empty text, which differs from the long text expected.
        if (flagged != long_text.has_value() ||
            (long_text && texts[listing_form_of(file)] != *long_text))
            problems.push_back(file + " has the wrong extended description");
    };
}

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> cases;
    // File values that are no plain file name in the import directory: refused, whatever the area.
    const std::vector<std::string> names = {
        "..\\KEEP.ZIP", "../KEEP.ZIP",   "..\\..\\C\\BBS\\CONFIG.DAT",
        "..",           "SUB\\KEEP.ZIP", "SUB/KEEP.ZIP",
        "\\KEEP.ZIP",   "C:\\KEEP.ZIP",  "C:KEEP.ZIP",
        "*.ZIP",        "KEEP?.ZIP",     "-d.ZIP",
        "KEEP\x1b.ZIP", "KEEP\x7f.ZIP",  std::string(300, 'A'),
    };
    // Each name is tried in a carried area, where the file would be imported, and in UNKNOWN,
    // where the file of a TIC that is not carried can be deleted. A hostile name must lead to
    // neither.
    for (const std::string& name : names)
        cases.push_back({"File " + name,
                         [name](HostileBbs& bbs) {
                             // The file exists, so a TIC naming "-d.ZIP" cannot be turned down
                             // merely because its file is missing; the name itself has to be
                             // refused.
                             bbs.write(bbs.in("-d.ZIP"), "dash");
                             bbs.write_tic("A.TIC", tic("FIDONEWS", name));
                             bbs.write_tic("B.TIC", tic("UNKNOWN", name));
                         },
                         [](const HostileBbs& bbs, std::vector<std::string>& problems) {
                             // Compares the contents, not just that the files exist, so a replaced
                             // file is noticed too. "*.ZIP" would match both files if it were
                             // taken as a pattern.
                             if (bbs.read(bbs.in("KEEP.ZIP")) != "inside" ||
                                 bbs.read(bbs.in("-d.ZIP")) != "dash")
                                 problems.push_back("a file in the import directory was acted on");
                         }});

    // 300 characters, of which the listing is expected to keep the first 58 as the description,
    // ending in the digit 7.
    const std::string long_line = repeated("0123456789", 30);
    cases.push_back({"300-character lines",
                     [=](HostileBbs& bbs) {
                         // "Path " and 74 letters make 79 characters, so a reader that cut lines
                         // there and took the rest as a new line would see "File ..\KEEP.ZIP",
                         // after the real File line.
                         bbs.write(bbs.in("LONG.ZIP"), "long");
                         // A continuation is never read as a line, here one that would name a file
                         // outside.
                         bbs.write_tic("LONG.TIC",
                                       "Area FIDONEWS\r\nOrigin " + long_line +
                                           "\r\nFile LONG.ZIP\r\n" + "Path " +
                                           std::string(74, 'p') + "File ..\\KEEP.ZIP\r\n" +
                                           "Desc " + long_line + "\r\nFrom " + long_line + "\r\n");
                     },
                     imported("LONG.ZIP", "long", long_line.substr(0, 58))});
    cases.push_back({"NUL bytes",
                     [](HostileBbs& bbs) {
                         // Not NUL.ZIP: that is a DOS device name, which no TIC may bring.
                         bbs.write(bbs.in("NULS.ZIP"), "nul");
                         // Kept as an array because a std::string made from the bare literal would
                         // end at the first NUL. sizeof less one drops the closing NUL and keeps
                         // the inner ones. Both values are expected to end at their NUL: the file
                         // is NULS.ZIP and the description "a".
                         const char text[] =
                             "Area FIDONEWS\r\nFile NULS.ZIP\0..\\KEEP.ZIP\r\nDesc a\0b\r\n";
                         bbs.write_tic("NULS.TIC", std::string(text, sizeof text - 1));
                     },
                     imported("NULS.ZIP", "nul", "a")});
    cases.push_back({"no line end",
                     [](HostileBbs& bbs) {
                         bbs.write(bbs.in("END.ZIP"), "end");
                         // File is the last line and has no line end; if the unfinished line were
                         // dropped, the TIC would name no file and END.ZIP would not be imported.
                         bbs.write_tic("END.TIC",
                                       "Area FIDONEWS\r\nDesc at the end\r\nFile END.ZIP");
                     },
                     imported("END.ZIP", "end", "at the end")});
    cases.push_back({"Desc of 10,000 bytes",
                     [](HostileBbs& bbs) {
                         bbs.write(bbs.in("DESC.ZIP"), "desc");
                         bbs.write_tic("DESC.TIC",
                                       tic("FIDONEWS", "DESC.ZIP", std::string(10000, 'x')));
                     },
                     imported("DESC.ZIP", "desc", std::string(58, 'x'))});
    // The four control bytes in Desc each become one blank and nothing is trimmed: \003 E \004
    // 0101 \033 ]0;x \007 is listed as " E 0101 ]0;x ", with the blanks at both ends kept.
    cases.push_back({"control bytes in every value",
                     [](HostileBbs& bbs) {
                         bbs.write(bbs.in("CTL.ZIP"), "ctl");
                         bbs.write_tic("CTL.TIC",
                                       "Area FIDONEWS\r\nOrigin \033[2J\r\nFrom \006\r\n"
                                       "File CTL.ZIP\r\nDesc \003E\004"
                                       "0101\033]0;x\007\r\n");
                     },
                     // Callers read the description on their terminals: control bytes are blanks.
                     imported("CTL.ZIP", "ctl", " E 0101 ]0;x ")});

    // Link passwords, CRCs and sizes that are no such thing: the file is never imported.
    auto never_imported = [](const std::string& file) {
        // Not acted on means both that the file is still in the import directory and that FNEWS
        // has no entry for it. The name is captured by value because the check outlives this call.
        return [file](const HostileBbs& bbs, std::vector<std::string>& problems) {
            if (!bbs.exists(bbs.in(file)) || fnews_entry(bbs, listing_form_of(file)))
                problems.push_back(file + " was acted on");
        };
    };
    cases.push_back({"Pw, Crc and Size values out of every range",
                     [](HostileBbs& bbs) {
                         // The password is set for 2:280/5, the From address that tic writes. Pw
                         // begins with the right password and goes on for 300 more characters, so
                         // comparing just the first six would accept it. Crc has sixteen hex
                         // digits where a 32-bit value has eight, and Size is more than 64 bits
                         // hold.
                         bbs.write_settings("PASSWORD=2:280/5 SECRET\r\n" + kSettings);
                         bbs.write(bbs.in("PW.ZIP"), "pw");
                         bbs.write_tic("PW.TIC", tic("FIDONEWS", "PW.ZIP") +
                                                     "Crc 1234567890ABCDEF\r\n" +
                                                     "Size 99999999999999999999\r\nPw SECRET" +
                                                     std::string(300, 'S') + "\r\n");
                     },
                     never_imported("PW.ZIP")});
    // No password is set here, so the refusal has to come from Size and Crc. If unreadable values
    // were treated like missing lines, the file would be imported.
    cases.push_back({"a negative Size and a Crc without digits",
                     [](HostileBbs& bbs) {
                         bbs.write(bbs.in("CRC.ZIP"), "crc");
                         bbs.write_tic("CRC.TIC",
                                       tic("FIDONEWS", "CRC.ZIP") + "Size -5\r\nCrc xyz\r\n");
                     },
                     never_imported("CRC.ZIP")});

    // Archives.
    cases.push_back({"FILE_ID.DIZ a symbolic link to CONFIG.DAT",
                     [](HostileBbs& bbs) {
                         // The third field is the link's target. If the link were followed, the
                         // description would come from CONFIG.DAT and its marker would turn up in
                         // the listing or .EXT file, where the common checks look for it.
                         bbs.archive_with({{"FILE_ID.DIZ", "", (bbs.bbs() / "CONFIG.DAT").string()},
                                           {"A.TXT", "a", ""}});
                     },
                     [](const HostileBbs& bbs, std::vector<std::string>& problems) {
                         // Built here and not when the case is defined, because the reference copy
                         // exists only once the case has been arranged.
                         imported("NEW.ZIP", bbs.read(bbs.host("new.zip.reference")), "d")(
                             bbs, problems);
                         // Both spellings are tried because the host's file system may tell upper
                         // and lower case apart.
                         if (bbs.exists(bbs.in("FILE_ID.DIZ")) || bbs.exists(bbs.in("file_id.diz")))
                             problems.push_back("the link is still in the import directory");
                     }});
    cases.push_back(
        {"FILE_ID.DIZ of almost 1 MiB",
         [](HostileBbs& bbs) {
             // The text is 4,096 bytes short of 1 MiB plus the four bytes of "Big\n". The first
             // line becomes the description and the rest the long text, expected to be cut to
             // 2,556 characters: 2,560 less the four of "Big\n".
             bbs.archive_with({{"FILE_ID.DIZ", "Big\n" + std::string((1 << 20) - 4096, 'b'), ""}});
         },
         [](const HostileBbs& bbs, std::vector<std::string>& problems) {
             imported("NEW.ZIP", bbs.read(bbs.host("new.zip.reference")), "Big",
                      std::string(2560 - 4, 'b'))(bbs, problems);
         }});
    // Past the archiver's limit on what it may write (an archive bomb): the archiver is stopped
    // and the file imported with the TIC's own description.
    cases.push_back(
        {"FILE_ID.DIZ past 1 MiB",
         [](HostileBbs& bbs) {
             // Four bytes of "Big\n" and 1,048,576 of filler: just four bytes past 1 MiB, so this
             // case and the one before it lie on either side of the limit.
             bbs.archive_with({{"FILE_ID.DIZ", "Big\n" + std::string(1 << 20, 'b'), ""}});
         },
         [](const HostileBbs& bbs, std::vector<std::string>& problems) {
             imported("NEW.ZIP", bbs.read(bbs.host("new.zip.reference")), "d")(bbs, problems);
         }});
    cases.push_back(
        {"FILE_ID.DIZ under a directory",
         [](HostileBbs& bbs) {
             // If the directory part were ignored when unpacking, "Hidden" would be listed; the
             // TIC's own "d" shows that the member was not used.
             bbs.archive_with({{"SUB/FILE_ID.DIZ", "Hidden\nlong", ""}, {"A.TXT", "a", ""}});
         },
         [](const HostileBbs& bbs, std::vector<std::string>& problems) {
             imported("NEW.ZIP", bbs.read(bbs.host("new.zip.reference")), "d")(bbs, problems);
         }});

    // Damaged host and settings files.
    // A damaged listing or .EXT file is left as it is, its TICs kept: DamagedHostFiles.*.
    cases.push_back({"DIRS.DAT cut inside its last record",
                     [](HostileBbs& bbs) {
                         std::string dirs = bbs.read(bbs.data() / "DIRS.DAT");
                         // Takes 40 bytes off the end, which damages SYSOP's record and leaves
                         // FNEWS whole. CUT1.ZIP must therefore still be imported, while for
                         // CUT2.ZIP the common checks alone apply.
                         bbs.write(bbs.data() / "DIRS.DAT", dirs.substr(0, dirs.size() - 40));
                         bbs.write(bbs.in("CUT1.ZIP"), "cut1");
                         bbs.write(bbs.in("CUT2.ZIP"), "cut2");
                         bbs.write_tic("CUT1.TIC", tic("FIDONEWS", "CUT1.ZIP"));
                         bbs.write_tic("CUT2.TIC", tic("SYSOP", "CUT2.ZIP"));
                     },
                     imported("CUT1.ZIP", "cut1", "d")});
    cases.push_back({"CONFIG.DAT of 100 bytes, and a DIRS.DAT among the incoming files",
                     [](HostileBbs& bbs) {
                         bbs.write(bbs.bbs() / "CONFIG.DAT",
                                   bbs.read(bbs.bbs() / "CONFIG.DAT").substr(0, 100));
                         // This planted DIRS.DAT sends FNEWS to C:\BBS\. Were it read in place of
                         // the host's own, PLANT.ZIP would land there, outside the directories
                         // that may change, and the common checks would report it.
                         bbs.write(bbs.in("DIRS.DAT"), directory_record("FNEWS", "C:\\BBS\\"));
                         bbs.write(bbs.in("PLANT.ZIP"), "plant");
                         bbs.write_tic("PLANT.TIC", tic("FIDONEWS", "PLANT.ZIP"));
                     },
                     nullptr});
    // More area lines than the table holds are a settings error: the TICs of the areas past the
    // 100th would otherwise be deleted as not carried.
    cases.push_back({"KESTRAN.INI of 10,000 lines",
                     [](HostileBbs& bbs) {
                         std::string settings = kSettings;
                         // The FIDONEWS line comes before these, so that area would fit in the
                         // table by itself; the file is still expected to stay, because the
                         // settings error holds up the whole import.
                         for (int i = 0; i < 10000; ++i)
                             settings += "AREA" + std::to_string(i) + "=FNEWS /1/0/0\r\n";
                         bbs.write_settings(settings);
                         bbs.write(bbs.in("MANY.ZIP"), "many");
                         bbs.write_tic("MANY.TIC", tic("FIDONEWS", "MANY.ZIP"));
                     },
                     [never_imported](const HostileBbs& bbs, std::vector<std::string>& problems) {
                         never_imported("MANY.ZIP")(bbs, problems);
                         if (!bbs.exists(bbs.in("MANY.TIC")))
                             problems.push_back("MANY.TIC is gone");
                     }});
    cases.push_back({"KESTRAN.INI with a 5,000-character line",
                     [](HostileBbs& bbs) {
                         // "; " and 420 times twelve characters make a line of 5,042. It stands
                         // first, so if its tail were misread or the reader gave up on it, the
                         // settings below would suffer and WIDE.ZIP would not be imported.
                         bbs.write_settings("; " + repeated("A long note ", 420) + "\r\n" +
                                            kSettings);
                         bbs.write(bbs.in("WIDE.ZIP"), "wide");
                         bbs.write_tic("WIDE.TIC", tic("FIDONEWS", "WIDE.ZIP"));
                     },
                     imported("WIDE.ZIP", "wide", "d")});

    // Symbolic links in the import directory are never visited.
    cases.push_back({"a TIC and an incoming file that are symbolic links",
                     [](HostileBbs& bbs) {
                         fs::create_symlink(bbs.bbs() / "KESTRAN.INI", bbs.in("LINK.TIC"));
                         fs::create_symlink(bbs.bbs() / "CONFIG.DAT", bbs.in("LINK.ZIP"));
                         // A.TIC is an ordinary file naming the linked one, so links are tried
                         // both as the TIC itself and as the file that a valid TIC brings.
                         bbs.write_tic("A.TIC", tic("FIDONEWS", "LINK.ZIP"));
                     },
                     [](const HostileBbs& bbs, std::vector<std::string>& problems) {
                         // is_symlink looks at the link and not at its target, so this also
                         // notices a link that was replaced by a copy of the file it points to.
                         if (!fs::is_symlink(bbs.in("LINK.TIC")) ||
                             !fs::is_symlink(bbs.in("LINK.ZIP")))
                             problems.push_back("a link in the import directory was acted on");
                         if (fnews_entry(bbs, listing_form("LINK", "ZIP")))
                             problems.push_back("the linked file was listed");
                     }});
    return cases;
}

}  // namespace

// Needs the zip tool because the archive cases build real archives. The cases report through a
// non-fatal expectation, so one failing case does not stop those after it.
TEST(HostileInput, WholeRunsOverHostileAndDamagedInput) {
    require_tool("zip");
    const std::vector<HostileCase> cases = hostile_cases();
    for (const HostileCase& c : cases)
        expect_no_problems(c);
    std::printf("[ figures  ] %zu hostile cases\n", cases.size());
}
