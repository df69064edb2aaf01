/*
 * Builds a small BBS with an import directory full of TICs in temporary directories, and checks
 * what a run of the program made of it. The constructor writes the "base" tree once and notes its
 * contents in old_entries_ and tics_. A test takes a copy, runs the program on it as run_on
 * describes, and passes the copy's drives to expected_state_problems, which works out the right
 * end state from those notes. The base must stay as built, because copies and the directory check
 * both start from it. Differences are returned as lines of text, so one check can report several.
 */
#include "testsupport/echo_tree.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "platform/names.h"
#include "testsupport/archives.h"
#include "testsupport/host_files.h"
#include "testsupport/reference_tree.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kExtendedBit = 0x0800;  // the host's flag of an entry with a long description
// Upload time of the older entries, which go with the date 11/14/23. Being nonzero, it also tells
// listing_problems to compare time and date.
constexpr uint32_t kOldTime = 1700000000;

// The settings and DIRS.DAT are written from tag, listing and dos_path, while the checks look in
// drive and host_directory. Both must name the same place, or imported files would be reported
// missing.
struct Area {
    const char* tag;
    const char* listing;
    const char* dos_path;
    char drive;
    const char* host_directory;  // relative to the drive
};

// The order counts: TIC number i goes to entry i % 4, and the name prefixes and the replacement
// numbers in the constructor are laid out to match.
const Area kAreas[] = {
    {"FIDONEWS", "FNEWS", "C:\\FILES\\NEWS\\", 'C', "files/news"},
    {"NODELIST", "NODES", "D:\\NODES\\", 'D', "nodes"},
    {"UTILS", "UTILS", "C:\\FILES\\UTILS\\", 'C', "files/utils"},
    {"GAMES", "GAMES", "D:\\GAMES\\", 'D', "games"},
};
// Kept out of kAreas so that the turn of four stays as it is; it takes part only when a big file
// is asked for.
const Area kBigArea = {"BIGFILES", "BIG", "E:\\BIG\\", 'E', "big"};

// Anything not in kAreas is taken for the big area. The constructor asks only for the listings of
// older entries, which are all in kAreas.
const Area& area_of(const std::string& listing) {
    for (const Area& area : kAreas)
        if (listing == area.listing)
            return area;
    return kBigArea;
}

// The pattern must take exactly one int. Text beyond 63 characters would be cut off; the longest
// pattern used here, the second description line, stays below 50 for four-digit numbers.
std::string numbered(const char* pattern, int n) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

// mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy of the
// pattern.
fs::path make_temporary_directory(const fs::path& parent) {
    std::string pattern = (parent / "kestran-echo-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed under " + parent.string());
    return fs::path(name.data());
}

// An empty TMPDIR counts as unset.
fs::path temporary_parent() {
    const char* base = getenv("TMPDIR");
    return base && *base ? fs::path(base) : fs::path("/tmp");
}

// Always eight hexadecimal digits, padded with zeros: 0x1A2B becomes "Crc 00001A2B".
std::string crc_line_of(const std::string& bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "Crc %08X\r\n", bitwise_crc32(bytes));
    return text;
}

// Bytes zip cannot shrink, so that the archive is as big as asked.
std::string noise(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    // This xorshift generator would stay at zero for ever if it started there, so the lowest bit
    // is set. Seeds 2 and 3 thus give the same stream; the TICs' archives still differ, as their
    // sizes depend on the number too.
    uint64_t state = seed | 1;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 56);
    }
    return bytes;
}

// Creates missing parent directories and replaces an existing file. A short write throws, so a
// tree is not built on half a file.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw std::runtime_error("cannot write " + path.string());
    std::fclose(file);
}

// tic.bytes must be filled before the call, as the Size line is taken from it; crc_line brings its
// own line end. The Desc text differs from the title inside the archives, so the listing shows
// which of the two was imported.
std::string tic_text(const EchoTic& tic, const std::string& password, const std::string& crc_line) {
    std::string text = "Area " + tic.area + "\r\nAreadesc Files of " + tic.area +
                       "\r\nOrigin 2:280/1\r\nFrom 2:280/5\r\nTo 2:280/9\r\nFile " + tic.file +
                       "\r\n";
    if (!tic.replaces.empty())
        text += "Replaces " + tic.replaces + "\r\n";
    text += "Desc " + tic.file + " as the TIC says\r\n";
    text += crc_line;
    text += "Size " + std::to_string(tic.bytes.size()) + "\r\n";
    text += "Path 2:280/1 1766400000 Mon Dec 22 10:40:00 2025 UTC\r\n";
    text += "Seenby 2:280/1\r\nSeenby 2:280/9\r\n";
    return text + "Pw " + password + "\r\n";
}

// The entries of a host directory by upper-case name, with their bytes ("<directory>" for one).
std::map<std::string, std::string> directory_contents(const fs::path& directory) {
    std::map<std::string, std::string> contents;
    std::error_code error;
    // A directory that cannot be opened gives an empty map, so the caller reports each expected
    // name as missing instead of an exception ending the check.
    for (const auto& item : fs::directory_iterator(directory, error)) {
        std::string name = ascii_upper(item.path().filename().string());
        if (item.is_directory())
            contents[name] = "<directory>";
        else
            contents[name] = file_text(item.path());
    }
    return contents;
}

// Reports missing names, names with other bytes, and names found but not expected. A name in
// may_stay is tolerated whatever its bytes are; to have the bytes compared as well, a caller puts
// it in expected.
void compare_contents(const std::string& where, const std::map<std::string, std::string>& expected,
                      const std::map<std::string, std::string>& found,
                      const std::set<std::string>& may_stay, std::vector<std::string>& problems) {
    for (const auto& [name, bytes] : expected) {
        auto it = found.find(name);
        if (it == found.end())
            problems.push_back(where + ": " + name + " missing");
        else if (it->second != bytes)
            problems.push_back(where + ": " + name + " has other bytes (" +
                               std::to_string(it->second.size()) + " of " +
                               std::to_string(bytes.size()) + ")");
    }
    for (const auto& [name, bytes] : found)
        if (expected.count(name) == 0 && may_stay.count(name) == 0)
            problems.push_back(where + ": stray " + name);
}

}  // namespace

EchoTree::EchoTree(const EchoTreeOptions& options) : options_(options) {
    work_ = make_temporary_directory(temporary_parent());
    // Drive E gets its own directory under a parent the test chooses, so it can lie on another
    // file system than C and D. An empty e_work_ means everywhere else that there is no drive E.
    if (options_.big_file_bytes != 0)
        e_work_ = make_temporary_directory(options_.drive_e_parent);
    tools_ = work_ / "tools";
    fs::create_directories(tools_);
    const DriveMap base = drives_of("base");
    for (const auto& [letter, directory] : base)
        fs::create_directories(directory);
    const fs::path bbs = base.at('C') / "bbs";
    const fs::path data = bbs / "data";
    const fs::path in = base.at('D') / "fido/in";
    fs::create_directories(in);

    std::vector<Area> areas(std::begin(kAreas), std::end(kAreas));
    if (options_.big_file_bytes != 0)
        areas.push_back(kBigArea);
    // The configured archiver is unzip, which run_on's PATH finds in the system directories unless
    // tools_ holds one.
    write_file(bbs / "CONFIG.DAT", config_dat("C:\\BBS\\DATA\\", {{"ZIP", "unzip -qq -o -C %1"}}));
    // The password belongs to 2:280/5, the From address that tic_text writes, so "SECRET" is
    // accepted and "WRONG" is not.
    std::string settings =
        "; KESTRAN settings of the test BBS\r\nIMPORTDIR = D:\\FIDO\\IN\r\nREPLACE = 1\r\n"
        "PASSWORD=2:280/5 SECRET\r\n";
    std::string dirs;
    for (const Area& area : areas) {
        settings += std::string(area.tag) + "=" + area.listing + " /1/0/0\r\n";
        dirs += directory_record(area.listing, area.dos_path);
        fs::create_directories(base.at(area.drive) / area.host_directory);
    }
    write_file(bbs / "KESTRAN.INI", settings);
    write_file(data / "DIRS.DAT", dirs);

    // Older entries: FNEWS and UTILS with .EXT texts, NODES without, GAMES without a listing.
    auto add_old = [&](const std::string& listing, const std::string& file, bool flagged) {
        std::string text = flagged ? "The long part of " + file + ".\r\nSecond line.\r\n" : "";
        // download_problems rebuilds these bytes from the file name, so the wording must be the
        // same there.
        old_entries_.push_back({listing, file, text, "old bytes of " + file});
    };
    for (int n = 1; n <= 6; ++n)
        add_old("FNEWS", numbered("OLDNEWS%d.ZIP", n), true);
    // OLDUTIL3.ZIP has no long text, so UTILS.EXT starts with three texts for four entries.
    for (int n = 1; n <= 4; ++n)
        add_old("UTILS", numbered("OLDUTIL%d.ZIP", n), n != 3);
    add_old("NODES", "NODELIST.Z01", false);
    std::map<std::string, std::vector<ListingEntry>> old_listings;
    std::map<std::string, std::string> old_ext;
    for (const EchoOldEntry& old : old_entries_) {
        size_t point = old.file.find('.');
        std::string name12 = listing_form(old.file.substr(0, point), old.file.substr(point + 1));
        // Entries keep the order in which they were added, and listing_problems expects that order
        // again. The flag is set just when a long text exists.
        old_listings[old.listing].push_back(
            {name12, old.file + " as listed", "11/14/23", "2:280/1",
             static_cast<uint16_t>(old.ext_text.empty() ? 0 : kExtendedBit), kOldTime,
             static_cast<uint32_t>(old.bytes.size())});
        // Only listings with a text get a key here, so NODES starts without an .EXT file.
        if (!old.ext_text.empty())
            old_ext[old.listing] += ext_entry(name12, old.ext_text);
        const Area& area = area_of(old.listing);
        write_file(base.at(area.drive) / area.host_directory / old.file, old.bytes);
    }
    for (const auto& [listing, entries] : old_listings)
        write_file(data / (listing + ".DIR"), listing_file(entries, kOldTime));
    for (const auto& [listing, bytes] : old_ext)
        write_file(data / (listing + ".EXT"), bytes);

    // The TICs: four areas in turn, every few a replacement of an older entry.
    const char* prefixes[] = {"NEWS", "NODE", "UTIL", "GAME"};
    // Keys are TIC numbers, written as 4 * turn + area: 4 * 8 + 2 is 34, and 34 % 4 is 2, the
    // UTILS area that holds OLDUTIL3.ZIP. Number 10 is also the TIC with the wrong password, so
    // OLDUTIL1.ZIP must survive its replacement.
    std::map<int, std::string> replacements = {
        {4 * 1, "OLDNEWS1.ZIP"},    {4 * 5, "OLDNEWS2.ZIP"},     {4 * 9, "OLDNEWS4.ZIP"},
        {4 * 13, "OLDNEWS5.ZIP"},   {4 * 2 + 2, "OLDUTIL1.ZIP"}, {4 * 8 + 2, "OLDUTIL3.ZIP"},
        {4 * 3 + 1, "NODELIST.Z01"}};
    for (int i = 0; i < options_.tics; ++i) {
        const Area& area = kAreas[i % 4];
        EchoTic tic;
        // Four digits keep the order of the names equal to the order of the numbers up to 9999;
        // the checks expect imports in that order.
        tic.tic_name = numbered("TK%04d.TIC", i);
        tic.area = area.tag;
        tic.listing = area.listing;
        tic.file = std::string(prefixes[i % 4]) + numbered("%04d.ZIP", i);
        if (replacements.count(i) != 0)
            tic.replaces = replacements[i];
        std::string member = "FILE_ID.DIZ";
        std::string password = "SECRET";
        std::string crc_line;
        // Special cases come once in every hundred TICs, so 10, 110 and 210 all have a wrong
        // password. A tree of fewer than 86 TICs lacks some of them.
        switch (i % 100) {
            case 10:
                tic.outcome = EchoOutcome::wrong_password;
                password = "WRONG";
                break;
            case 25:
                tic.outcome = EchoOutcome::damaged;
                // A fixed value in place of the archive's own CRC, so the file looks damaged
                // although it is whole.
                crc_line = "Crc 12345678\r\n";
                break;
            case 40:
                tic.outcome = EchoOutcome::waiting;
                break;
            case 55:
                tic.outcome = EchoOutcome::unknown_area;
                tic.area = "WEATHER";
                // With no listing the TIC matches none of the areas in the checks, so a trace of
                // its file anywhere is reported as stray.
                tic.listing = "";
                break;
            case 70:
                tic.file = numbered("READ%04d.TXT", i);
                break;
            case 85:
                member = "DESC.SDI";
                break;
            default:
                break;
        }
        // A text file has no description inside, so the TIC's Desc line is expected, with no long
        // text and no flag.
        if (tic.file.ends_with(".TXT")) {
            tic.bytes = "Read me, file " + std::to_string(i) + "\r\n";
            tic.description = tic.file + " as the TIC says";
        } else {
            tic.description =
                std::string(prefixes[i % 4]) + numbered(" %04d - the archive's title", i);
            tic.rest = numbered("Second line of the description of file %d.\r\n", i) +
                       "A third line, as archives carry them.\r\n";
            // The title is the first line of the description file and the rest becomes the long
            // text. The noise grows by 37 bytes per number, from 2000 for TIC 0 to 5700 for TIC
            // 100, so sizes tell the files apart.
            make_zip(in / tic.file,
                     {{member, tic.description + "\r\n" + tic.rest, ""},
                      {"DATA.BIN", noise(2000 + 37 * static_cast<size_t>(i), i), ""}});
            // Read back from disk because only zip decides the final bytes; the CRC, the size and
            // the later comparison depend on them.
            tic.bytes = file_text(in / tic.file);
        }
        if (crc_line.empty())
            crc_line = crc_line_of(tic.bytes);
        tic.tic_text = tic_text(tic, password, crc_line);
        // The waiting TIC's archive is built first and then removed, so its TIC still carries the
        // true CRC and size of a file that has not arrived.
        if (tic.outcome == EchoOutcome::waiting)
            fs::remove(in / tic.file);
        else if (!fs::exists(in / tic.file))
            write_file(in / tic.file, tic.bytes);
        write_file(in / tic.tic_name, tic.tic_text);
        tics_.push_back(tic);
    }

    if (options_.big_file_bytes != 0) {
        // The big archive is imported after the small ones; one more file follows it.
        for (const char* name : {"TKBIG.TIC", "TL0001.TIC"}) {
            EchoTic tic;
            tic.tic_name = name;
            tic.area = kBigArea.tag;
            tic.listing = kBigArea.listing;
            bool big = tic.tic_name == "TKBIG.TIC";
            tic.file = big ? "BIGDATA.ZIP" : "AFTERBIG.ZIP";
            tic.description =
                big ? "A big archive for another drive" : "The file after the big one";
            tic.rest = "Its long description.\r\nOn two lines.\r\n";
            make_zip(in / tic.file,
                     {{"FILE_ID.DIZ", tic.description + "\r\n" + tic.rest, ""},
                      {"DISK.IMG", noise(big ? options_.big_file_bytes : 3000, 99), ""}});
            tic.bytes = file_text(in / tic.file);
            tic.tic_text = tic_text(tic, "SECRET", crc_line_of(tic.bytes));
            write_file(in / tic.tic_name, tic.tic_text);
            tics_.push_back(tic);
        }
        big_file_ = "BIGDATA.ZIP";
    }
}

// Errors are ignored because a destructor must not throw, and a directory left behind does not
// change a test's result.
EchoTree::~EchoTree() {
    std::error_code ignored;
    fs::remove_all(work_, ignored);
    if (!e_work_.empty())
        fs::remove_all(e_work_, ignored);
}

// Only works out paths and creates nothing. Tree "run1" has C at work_/run1/c and D at
// work_/run1/d, with E under e_work_ in the same way.
DriveMap EchoTree::drives_of(const std::string& name) const {
    DriveMap drives = {{'C', work_ / name / "c"}, {'D', work_ / name / "d"}};
    if (!e_work_.empty())
        drives['E'] = e_work_ / name / "e";
    return drives;
}

// The name must not be "base": the old tree of that name is removed first, which would delete the
// source of the copy.
DriveMap EchoTree::copy(const std::string& name) const {
    const DriveMap base = drives_of("base");
    DriveMap drives = drives_of(name);
    remove(drives);
    for (const auto& [letter, directory] : drives) {
        fs::create_directories(directory);
        copy_tree(base.at(letter), directory);
    }
    return drives;
}

// Removes the parent of each drive, so C and D go together with their common directory. The drives
// must therefore come from copy or drives_of; for others a directory outside the tree could go.
void EchoTree::remove(const DriveMap& drives) const {
    std::error_code ignored;
    for (const auto& [letter, directory] : drives)
        fs::remove_all(directory.parent_path(), ignored);
}

fs::path EchoTree::output_path(const std::string& output_name) const {
    return work_ / (output_name + ".out");
}

// tools_ comes first in the PATH, so a program a test puts there is used before the system's own.
ProgramRun EchoTree::run_on(const DriveMap& drives, const std::string& output_name) const {
    return {KESTRAN_BINARY, drives, drives.at('C') / "bbs", tools_.string() + ":/usr/bin:/bin",
            output_path(output_name)};
}

std::vector<fs::path> EchoTree::download_directories(const DriveMap& drives) const {
    std::vector<fs::path> directories;
    for (const Area& area : kAreas)
        directories.push_back(drives.at(area.drive) / area.host_directory);
    if (!e_work_.empty())
        directories.push_back(big_download(drives));
    return directories;
}

// Requires a tree with a drive E; without one, at throws.
fs::path EchoTree::big_download(const DriveMap& drives) {
    return drives.at('E') / kBigArea.host_directory;
}

// Runs all four checks even when an early one finds something, and keeps their order in the
// result.
std::vector<std::string> EchoTree::expected_state_problems(const DriveMap& drives) const {
    std::vector<std::string> problems;
    for (const std::vector<std::string>& found :
         {import_directory_problems(drives), download_problems(drives), listing_problems(drives),
          layout_problems(drives)})
        problems.insert(problems.end(), found.begin(), found.end());
    return problems;
}

// Left in the import directory: the TIC that waits for its file, and the refused and damaged TICs
// set aside beside their files.
std::vector<std::string> EchoTree::import_directory_problems(const DriveMap& drives) const {
    std::map<std::string, std::string> expected;
    for (const EchoTic& tic : tics_) {
        // TK0010.TIC gives the base TK0010, so its refused TIC is expected as TK0010.SEC, with the
        // text unchanged and UTIL0010.ZIP beside it.
        std::string base = tic.tic_name.substr(0, tic.tic_name.find('.'));
        switch (tic.outcome) {
            case EchoOutcome::waiting:
                expected[tic.tic_name] = tic.tic_text;
                break;
            case EchoOutcome::wrong_password:
                expected[base + ".SEC"] = tic.tic_text;
                expected[tic.file] = tic.bytes;
                break;
            case EchoOutcome::damaged:
                expected[base + ".BAD"] = tic.tic_text;
                expected[tic.file] = tic.bytes;
                break;
            // For an imported TIC and one for an unknown area nothing may remain, so a leftover
            // TIC or file is reported as stray.
            default:
                break;
        }
    }
    std::vector<std::string> problems;
    compare_contents("import directory", expected, directory_contents(drives.at('D') / "fido/in"),
                     {}, problems);
    return problems;
}

// A download path holds its older files (a replaced one may have gone) and each imported file.
std::vector<std::string> EchoTree::download_problems(const DriveMap& drives) const {
    std::vector<std::string> problems;
    std::vector<Area> areas(std::begin(kAreas), std::end(kAreas));
    if (!e_work_.empty())
        areas.push_back(kBigArea);
    for (const Area& area : areas) {
        std::map<std::string, std::string> expected;
        std::set<std::string> replaced;
        for (const EchoTic& tic : tics_)
            if (tic.listing == area.listing && tic.outcome == EchoOutcome::imported) {
                expected[tic.file] = tic.bytes;
                if (!tic.replaces.empty())
                    replaced.insert(tic.replaces);
            }
        // With 53 or more TICs, OLDNEWS1, 2, 4 and 5 are replaced and may be gone, while OLDNEWS3
        // and OLDNEWS6 must still be there unchanged.
        std::set<std::string> may_stay;
        for (const EchoOldEntry& old : old_entries_)
            if (old.listing == area.listing) {
                if (replaced.count(old.file) != 0)
                    may_stay.insert(old.file);
                else
                    expected[old.file] = old.bytes;
            }
        std::map<std::string, std::string> found =
            directory_contents(drives.at(area.drive) / area.host_directory);
        // A replaced file may stay, but only as it was.
        for (const std::string& name : may_stay)
            if (found.count(name) != 0)
                expected[name] = "old bytes of " + name;
        compare_contents(area.dos_path, expected, found, {}, problems);
    }
    return problems;
}

// Each listing: its older entries less the replaced ones, in their order, then one entry per
// import in the order of the TICs' names, with its description, size and flag; its .EXT file the
// older texts less the replaced ones and the new texts, one per name.
std::vector<std::string> EchoTree::listing_problems(const DriveMap& drives) const {
    std::vector<std::string> problems;
    const fs::path data = drives.at('C') / "bbs/data";
    // Read once for all areas; the keys are in upper case, so the lookups below work whatever case
    // the program gave the names on disk.
    const std::map<std::string, std::string> files = directory_contents(data);
    std::vector<Area> areas(std::begin(kAreas), std::end(kAreas));
    if (!e_work_.empty())
        areas.push_back(kBigArea);
    for (const Area& area : areas) {
        const std::string listing = area.listing;
        std::set<std::string> replaced;
        for (const EchoTic& tic : tics_)
            if (tic.listing == listing && tic.outcome == EchoOutcome::imported &&
                !tic.replaces.empty())
                replaced.insert(listing_form_of(tic.replaces));
        std::vector<ListingEntry> expected;
        std::map<std::string, std::string> expected_texts;
        for (const EchoOldEntry& old : old_entries_) {
            std::string name12 = listing_form_of(old.file);
            if (old.listing != listing || replaced.count(name12) != 0)
                continue;
            expected.push_back({name12, old.file + " as listed", "11/14/23", "2:280/1",
                                static_cast<uint16_t>(old.ext_text.empty() ? 0 : kExtendedBit),
                                kOldTime, static_cast<uint32_t>(old.bytes.size())});
            if (!old.ext_text.empty())
                expected_texts[name12] = old.ext_text;
        }
        for (const EchoTic& tic : tics_) {
            if (tic.listing != listing || tic.outcome != EchoOutcome::imported)
                continue;
            std::string name12 = listing_form_of(tic.file);
            // Date and upload time are left empty and zero because they depend on when the program
            // ran; the comparison below skips them for such entries.
            expected.push_back({name12, tic.description, "", "2:280/1",
                                static_cast<uint16_t>(tic.rest.empty() ? 0 : kExtendedBit), 0,
                                static_cast<uint32_t>(tic.bytes.size())});
            if (!tic.rest.empty())
                expected_texts[name12] = tic.rest;
        }
        auto dir = files.find(listing + ".DIR");
        const std::string bytes = dir == files.end() ? "" : dir->second;
        CountedListing counted = counted_listing(bytes);
        // A listing is one 144-byte record followed by one for each counted entry, so six entries
        // take 1008 bytes. Another size means that the count and the contents disagree.
        if (bytes.size() != 144 * (static_cast<size_t>(counted.count) + 1))
            problems.push_back(listing + ".DIR: " + std::to_string(bytes.size()) + " bytes for " +
                               std::to_string(counted.count) + " entries");
        // Comparing the names as one string checks number and order together, and a mismatch is
        // reported once with both lists.
        std::string expected_names;
        std::string found_names;
        for (const ListingEntry& entry : expected)
            expected_names += " " + entry.file_name;
        for (const ListingEntry& entry : counted.entries)
            found_names += " " + entry.file_name;
        if (expected_names != found_names) {
            problems.push_back(listing + ".DIR lists" + found_names + "\n  instead of" +
                               expected_names);
        } else {
            // Entries are compared by position, which relies on the two name lists having just
            // been found equal.
            for (size_t i = 0; i < expected.size(); ++i) {
                const ListingEntry& want = expected[i];
                const ListingEntry& got = counted.entries[i];
                if (got.description != want.description || got.origin != want.origin ||
                    got.flags != want.flags || got.size != want.size ||
                    (want.upload_time != 0 &&
                     (got.upload_time != want.upload_time || got.date != want.date)))
                    problems.push_back(listing + ".DIR: entry '" + got.file_name + "' is '" +
                                       got.description + "', flags " + std::to_string(got.flags) +
                                       ", size " + std::to_string(got.size) + "; expected '" +
                                       want.description + "', flags " + std::to_string(want.flags) +
                                       ", size " + std::to_string(want.size));
            }
        }
        auto ext = files.find(listing + ".EXT");
        // A missing .EXT file is treated as an empty one, so its absence shows only through texts
        // that were expected in it.
        ParsedExt parsed = parse_ext(ext == files.end() ? "" : ext->second);
        if (!parsed.well_formed)
            problems.push_back(listing + ".EXT is no whole chain of entries");
        std::map<std::string, std::string> texts;
        // emplace keeps the first text of a name and reports a second one, so an old text left
        // beside its successor is noticed.
        for (const auto& [name, text] : parsed.entries)
            if (!texts.emplace(name, text).second)
                problems.push_back(listing + ".EXT holds '" + name + "' twice");
        // Together with the loop after it this compares both ways: each expected text is present
        // and unchanged, and no others remain.
        for (const auto& [name, text] : expected_texts)
            if (texts.count(name) == 0)
                problems.push_back(listing + ".EXT: no text for '" + name + "'");
            else if (texts[name] != text)
                problems.push_back(listing + ".EXT: '" + name + "' holds '" + texts[name] + "'");
        for (const auto& [name, text] : texts)
            if (expected_texts.count(name) == 0)
                problems.push_back(listing + ".EXT: stray text for '" + name + "'");
    }
    return problems;
}

// The data directory holds DIRS.DAT and the listings and .EXT files only; the BBS directory its
// two files; no directory was added or removed anywhere.
std::vector<std::string> EchoTree::layout_problems(const DriveMap& drives) const {
    std::vector<std::string> problems;
    // Other names count as stray, so a journal or a scratch directory left behind by the run is
    // reported.
    std::set<std::string> data_names = {"DIRS.DAT"};
    for (const Area& area : kAreas)
        data_names.insert({std::string(area.listing) + ".DIR", std::string(area.listing) + ".EXT"});
    if (!e_work_.empty())
        data_names.insert({"BIG.DIR", "BIG.EXT"});
    for (const auto& [name, bytes] : directory_contents(drives.at('C') / "bbs/data"))
        if (data_names.count(name) == 0)
            problems.push_back("data directory: stray " + name);
    // KESTRAN.LOG is not in the base tree but may appear, as a run writes it; DATA is the data
    // directory in upper case.
    std::set<std::string> bbs_names = {"CONFIG.DAT", "KESTRAN.INI", "DATA", "KESTRAN.LOG"};
    for (const auto& [name, bytes] : directory_contents(drives.at('C') / "bbs"))
        if (bbs_names.count(name) == 0)
            problems.push_back("BBS directory: stray " + name);
    const DriveMap base = drives_of("base");
    for (const auto& [letter, root] : drives) {
        // Only directories are compared, drive by drive against the base. Files are left to the
        // other checks, since a run is meant to move them.
        std::set<std::string> before;
        std::set<std::string> after;
        for (const auto& [name, content] : snapshot_tree(base.at(letter)))
            if (content == "directory")
                before.insert(name);
        for (const auto& [name, content] : snapshot_tree(root))
            if (content == "directory")
                after.insert(name);
        for (const std::string& name : after)
            if (before.count(name) == 0)
                problems.push_back(std::string(1, letter) + ": stray directory " + name);
        for (const std::string& name : before)
            if (after.count(name) == 0)
                problems.push_back(std::string(1, letter) + ": directory " + name + " removed");
    }
    return problems;
}
