/*
 * Builds a scratch BBS whose TICs have known outcomes, and compares copies of it with that
 * original after a run that was cut short or finished. The constructor writes settings, old
 * listings, archives and TICs, fills in tics_ and takes a snapshot last; the checks then use tree_
 * as the state before the run and tics_ as the expected result. They return one text for each
 * deviation found, so an empty list means agreement. problems holds rules meant for a stop at an
 * arbitrary moment, while completion_problems judges the TICs named in a set such as tics_left
 * returns.
 */
#include "testsupport/reference_tree.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "platform/names.h"
#include "testsupport/archives.h"
#include "testsupport/host_files.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kExtendedBit = 0x0800;  // the host's flag of an entry with a long description
// directory_problems accepts this value in a new entry beside the true size of the file.
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
// This is 14 November 2023, 22:13:20 UTC, which agrees with the date text "11/14/23" in old_entry.
constexpr uint32_t kOldTime = 1700000000;

// The file name makes the text different for each TIC, and consumed_tic_problems searches the
// console for it to learn which TICs were read.
std::string tic_desc(const ReferenceTic& tic) {
    return tic.file + " from the TIC";
}

// The checks rebuild this text to compare it with files on disk, so it must depend on nothing but
// the TIC's fields. The Crc and Size lines have to be filled in before the first call.
std::string tic_text(const ReferenceTic& tic) {
    std::string text =
        "Area " + tic.area + "\r\nOrigin 2:280/1\r\nFrom 2:280/5\r\nFile " + tic.file + "\r\n";
    if (!tic.replaces.empty())
        text += "Replaces " + tic.replaces + "\r\n";
    return text + "Desc " + tic_desc(tic) + "\r\nSeenby 2:280/5\r\nPath 2:280/1\r\n" + tic.checks;
}

// The name a refused or damaged TIC is renamed to, or "" for the others.
std::string set_aside_name(const ReferenceTic& tic) {
    // The cut is at the last point, so X.TIC gives X and then X.BAD. A name such as R.TIC.1 would
    // give R.TIC, but that TIC is imported and ends at the empty result.
    std::string base = tic.tic_name.substr(0, tic.tic_name.rfind('.'));
    if (tic.outcome == TicOutcome::refused)
        return base + ".SEC";
    if (tic.outcome == TicOutcome::damaged)
        return base + ".BAD";
    if (tic.outcome == TicOutcome::duplicate)
        return base + ".DUP";
    return "";
}

// Fills in the Crc and Size lines: "Crc =" and "Size =" take the file's own, "Size +" one larger.
std::string checks_for(const std::string& checks, const std::string& bytes) {
    // Only the sign at the end of a token is replaced, at its first occurrence, and an absent
    // token changes nothing. The 14 bytes of H.TIC's file turn "Size +" into "Size 1014", so the
    // file looks incomplete, while the fixed "Crc 12345678" of X.TIC stays as written.
    std::string filled = checks;
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", bitwise_crc32(bytes));
    auto fill = [&](const std::string& token, const std::string& value) {
        size_t at = filled.find(token);
        if (at != std::string::npos)
            filled.replace(at + token.size() - 1, 1, value);
    };
    fill("Crc =", crc);
    fill("Size =", std::to_string(bytes.size()));
    fill("Size +", std::to_string(bytes.size() + 1000));
    return filled;
}

// The entry of that name in a directory, found without regard to case.
std::optional<fs::path> find_entry(const fs::path& directory, const std::string& name) {
    // With the error code a directory that cannot be opened yields no items instead of an
    // exception. Where two names differ only in case, the first one the iteration meets is
    // returned.
    std::error_code error;
    for (const auto& item : fs::directory_iterator(directory, error))
        if (equal_ignoring_case(item.path().filename().string(), name))
            return item.path();
    return std::nullopt;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A missing file reads like an empty one. This lets directory_problems treat NODES, which starts
// without a listing, as a listing with no entries.
std::string read_if_present(const fs::path& directory, const std::string& name) {
    std::optional<fs::path> found = find_entry(directory, name);
    return found ? read_file(*found) : "";
}

void add(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The old time is what sets these entries apart from imported ones, which carry
// ScratchBbs::kClock, even where both have the same name.
ListingEntry old_entry(const std::string& base, const std::string& extension, uint16_t flags,
                       uint32_t size) {
    return {listing_form(base, extension),
            base + " as listed",
            "11/14/23",
            "2:280/1",
            flags,
            kOldTime,
            size};
}

}  // namespace

std::vector<std::string> undisturbed_differences(const ScratchBbs& undisturbed,
                                                 const ScratchBbs& tree) {
    // Both trees keep drive C under c and drive D under d, so files are compared by their DOS
    // place and not by the differing host roots.
    auto drives = [](const ScratchBbs& bbs) {
        return DriveRoots{{'C', bbs.host("c")}, {'D', bbs.host("d")}};
    };
    return end_state_differences(drives(undisturbed), drives(tree), "C:/bbs/data",
                                 static_cast<uint32_t>(ScratchBbs::kClock));
}

// Listing entries are looked up by this form, so names from a TIC have to pass through it first.
// README2.TXT is split into README2 and TXT; without a point the extension is empty.
std::string listing_form_of(const std::string& file) {
    size_t point = file.find('.');
    return listing_form(file.substr(0, point),
                        point == std::string::npos ? "" : file.substr(point + 1));
}

ReferenceTree::ReferenceTree(bool replace) : replace_(replace) {
    // The tools directory goes in front of the existing PATH, so that unzip-quiet from the ZIP
    // line of the configuration is found there. path_ is a member because the changed PATH is
    // needed beyond the constructor.
    const fs::path tools = tree_.host("tools");
    write_quiet_unzip(tools);
    const char* path = getenv("PATH");
    path_ = std::make_unique<ScopedPath>(tools.string() + ":" + (path ? path : "/usr/bin:/bin"));
    tree_.write_config({{"ZIP", "unzip-quiet -qq -o -C %1"}});
    // The areas come after a long block of notes, in the second block the program reads.
    std::string notes;
    for (int line = 0; notes.size() < 70000; ++line)
        notes += "; note " + std::to_string(line) + ": " + std::string(60, '-') + "\r\n";
    tree_.write_settings(
        std::string("IMPORTDIR=D:\\FIDO\\IN\r\nREPLACE=") + (replace ? "1" : "0") +
        "\r\nPASSWORD=2:280/5 SECRET\r\n" + notes +
        "FIDONEWS=FNEWS /1/0/0\r\nNODELIST=NODES /1/0/0\r\nSYSOP=SYSOP /0/0/0\r\n");
    // Two download paths are on C and one on D. As the import directory is on D, the imports move
    // files both between drives and within one.
    tree_.write_dirs({{"SYSOP", "C:\\FILES\\SYSOP\\"},
                      {"FNEWS", "C:\\FILES\\NEWS\\"},
                      {"NODES", "D:\\NODES\\"}});
    for (const char* download : {"c/files/sysop", "c/files/news", "d/nodes"})
        fs::create_directories(tree_.host(download));
    // FNEWS49 and OLDTOOL are named by a Replaces line below, while FNEWS48 and README must come
    // through unchanged. README has no flag and so gets no .EXT entry.
    tree_.write(tree_.data() / "FNEWS.DIR",
                listing_file({old_entry("FNEWS48", "ZIP", kExtendedBit, 41000),
                              old_entry("FNEWS49", "ZIP", kExtendedBit, 42000),
                              old_entry("README", "TXT", 0, 900),
                              old_entry("OLDTOOL", "ZIP", kExtendedBit, 5000)},
                             kOldTime));
    // The three flagged entries get one text each, so listing and .EXT file agree before a run
    // starts.
    tree_.write(tree_.data() / "FNEWS.EXT",
                ext_entry(listing_form("FNEWS48", "ZIP"), "Issue 48, long part\r\n") +
                    ext_entry(listing_form("FNEWS49", "ZIP"), "Issue 49, long part\r\n") +
                    ext_entry(listing_form("OLDTOOL", "ZIP"), "Version 1 of the old tool\r\n"));
    tree_.write(tree_.data() / "SYSOP.DIR", listing_file({old_entry("TOOLKIT", "ZIP", 0, 700)}));
    // A replaced entry's file leaves; a file of the name an import lists again is replaced.
    old_files_ = {{"c/files/news/FNEWS49.ZIP", "FidoNews 49, as published"},
                  {"c/files/news/OLDTOOL.ZIP", "the old tool, version 1"}};
    // The keys have the form download path, slash, file name, the same form incoming_file_problems
    // puts together for its lookup.
    for (const auto& [path, bytes] : old_files_)
        tree_.write(tree_.host(path), bytes);
    directories_ = {"FNEWS", "NODES", "SYSOP"};

    const std::string news = "c/files/news";
    const std::string pw = "Pw SECRET\r\n";
    using enum TicOutcome;
    // A present file with empty bytes is one of the archives made below, whose bytes are read back
    // later. E.TIC has neither directory nor download path, which makes the placement checks pass
    // over it. B.TIC gives its password in lower case and is still imported. The last field of
    // R.TIC.1 is the name under which its file arrives, which differs from the name in its File
    // line.
    tics_ = {
        {"A.TIC", imported, "FIDONEWS", "FNEWS50.ZIP", "FNEWS49.ZIP", "", true, "FNEWS", news,
         "The weekly news of Fidonet.\r\nIssue 50.\r\n", "Crc =\r\nSize =\r\n" + pw},
        {"B.TIC", imported, "FIDONEWS", "OLDTOOL.ZIP", "OLDTOOL.ZIP", "", true, "FNEWS", news,
         "Now with more.\n", "Pw secret\r\n"},
        {"C.TIC", imported, "NODELIST", "NODELIST.Z12", "NODELIST.Z05", std::string(30000, 'N'),
         true, "NODES", "d/nodes", "", pw + "Crc =\r\n"},
        {"D.TIC", imported, "SYSOP", "TOOLS.ZIP", "", "", true, "SYSOP", "c/files/sysop",
         "for the sysop\n", pw},
        {"E.TIC", unknown_area, "WEATHER", "WX0101.ZIP", "", "weather maps", true, "", "", "", pw},
        {"F.TIC", held, "FIDONEWS", "MISSING.ZIP", "", "", false, "FNEWS", news, "", pw},
        {"G.TIC", imported, "FIDONEWS", "README2.TXT", "", "read me too\r\n", true, "FNEWS", news,
         "", pw},
        {"H.TIC", held, "FIDONEWS", "SHORT.ZIP", "", "the first half", true, "FNEWS", news, "",
         pw + "Size +\r\n"},
        {"S.TIC", refused, "FIDONEWS", "SEC.ZIP", "", "from a stranger", true, "FNEWS", news, "",
         "Pw WRONG\r\n"},
        {"X.TIC", damaged, "FIDONEWS", "BAD.ZIP", "", "damaged on the way", true, "FNEWS", news, "",
         pw + "Crc 12345678\r\n"},
        {"R.TIC.1", imported, "FIDONEWS", "NEWS51.TXT", "", "renamed by the mailer\r\n", true,
         "FNEWS", news, "", pw + "Crc =\r\nSize =\r\n", "NEWS51.TXT.1"},
    };
    // Index 1 is B.TIC, so the order of the table matters here. The outcome decides the name its
    // TIC is set aside under and takes it out of imports_into.
    if (!replace)
        tics_[1].outcome = duplicate;  // OLDTOOL.ZIP, listed already
    const fs::path in = tree_.import_dir();
    // The description_rest of a TIC is the archive's description without its first line: here
    // "FidoNews volume 50" is dropped and the two lines after it remain. The texts here and in the
    // table must be changed together.
    make_zip(
        in / "FNEWS50.ZIP",
        {{"FILE_ID.DIZ", "FidoNews volume 50\r\nThe weekly news of Fidonet.\r\nIssue 50.\r\n", ""},
         {"NEWS50.TXT", std::string(50000, 'f'), ""}});
    make_zip(in / "OLDTOOL.ZIP",
             {{"FILE_ID.DIZ", "Old tool 2.0\nNow with more.\n", ""}, {"TOOL.EXE", "MZ tool", ""}});
    make_zip(in / "TOOLS.ZIP",
             {{"DESC.SDI", "Sysop tools\nfor the sysop\n", ""}, {"TOOLS.DOC", "docs", ""}});
    // The order within the loop matters: the bytes must be known before their CRC and size are
    // filled in, and the checks must be complete before the TIC is written. F.TIC has no file, so
    // nothing but its TIC is written.
    for (ReferenceTic& tic : tics_) {
        if (tic.file_present && tic.bytes.empty())
            tic.bytes = read_file(in / inbound_name(tic));
        else if (tic.file_present)
            tree_.write(in / inbound_name(tic), tic.bytes);
        tic.checks = checks_for(tic.checks, tic.bytes);
        tree_.write_tic(tic.tic_name, tic_text(tic));
    }
    // Taken last, when the tree is complete, because outside_problems reports what differs from
    // it. changing_directories reads tics_, so the table has to be filled by now.
    outside_snapshot_ = snapshot_tree(tree_.root(), changing_directories(tree_));
}

// The run under test works on the copy, since tree_ must stay as built: the checks read its
// listings again as the old state.
void ReferenceTree::copy_into(const ScratchBbs& bbs) const {
    copy_tree(tree_.root(), bbs.root());
}

// The result is for the given tree, so that the same set of directories can be left out of the
// snapshots of both trees. A download path shared by several TICs appears several times.
std::vector<fs::path> ReferenceTree::changing_directories(const ScratchBbs& bbs) const {
    std::vector<fs::path> directories = {bbs.import_dir(), bbs.data()};
    for (const ReferenceTic& tic : tics_)
        if (!tic.download.empty())
            directories.push_back(bbs.host(tic.download));
    return directories;
}

std::vector<std::string> ReferenceTree::problems(const ScratchBbs& bbs) const {
    // The listings as the next run reads them: a rewrite in place that was cut short is finished
    // from its redo record before anything else looks at the file.
    const FinishedRewrites finished(bbs);
    // The findings of all checks are joined, so a fault in one place does not hide those in
    // another.
    std::vector<std::string> found = outside_problems(bbs);
    add(found, import_directory_problems(bbs));
    add(found, incoming_file_problems(bbs));
    for (const std::string& directory : directories_)
        add(found, directory_problems(bbs, directory));
    return found;
}

// Nothing but the import directory, the download paths and the data directory's listings, .EXT
// files and temporary files may change.
std::vector<std::string> ReferenceTree::outside_problems(const ScratchBbs& bbs) const {
    std::vector<std::string> found = snapshot_differences(
        outside_snapshot_, snapshot_tree(bbs.root(), changing_directories(bbs)));
    auto may_change = [&](const std::string& name) {
        if (is_run_leftover(name))
            return true;
        for (const std::string& directory : directories_)
            if (equal_ignoring_case(name, directory + ".DIR") ||
                equal_ignoring_case(name, directory + ".EXT"))
                return true;
        return false;
    };
    // The data directory is compared on its own because some of its files may change. The listings
    // and .EXT files let through here are examined by directory_problems.
    TreeSnapshot data_before = snapshot_tree(tree_.data());
    TreeSnapshot data_after = snapshot_tree(bbs.data());
    // The name is what follows the first colon and space of a difference, so this filter depends
    // on how snapshot_differences words its lines.
    for (const std::string& difference : snapshot_differences(data_before, data_after))
        if (!may_change(difference.substr(difference.find(": ") + 2)))
            found.push_back("data directory, " + difference);
    return found;
}

// The import directory holds only TICs and incoming files as they arrived, and perhaps a
// description file that an extraction cut short left behind.
std::vector<std::string> ReferenceTree::import_directory_problems(const ScratchBbs& bbs) const {
    std::vector<std::string> found;
    // An absent file is no problem here, because a run may have consumed or moved it.
    // incoming_file_problems and kept_tic_problems look for losses.
    for (const auto& item : fs::directory_iterator(bbs.import_dir())) {
        std::string name = item.path().filename().string();
        if (equal_ignoring_case(name, "FILE_ID.DIZ") || equal_ignoring_case(name, "DESC.SDI"))
            continue;
        bool known = false;
        for (const ReferenceTic& tic : tics_) {
            // A TIC may be there under its own name or under the one it is set aside with. Its
            // text must be the same in both cases, since setting aside is a rename.
            if (equal_ignoring_case(name, tic.tic_name) ||
                (!set_aside_name(tic).empty() && equal_ignoring_case(name, set_aside_name(tic)))) {
                known = true;
                if (read_file(item.path()) != tic_text(tic))
                    found.push_back("import directory: " + name + " changed");
            } else if (tic.file_present && equal_ignoring_case(name, inbound_name(tic))) {
                // Incoming files are known by the name they arrived under, so R.TIC.1's file is
                // expected as NEWS51.TXT.1 and would be unexpected here as NEWS51.TXT.
                known = true;
                if (read_file(item.path()) != tic.bytes)
                    found.push_back("import directory: " + name + " is not whole");
            }
        }
        if (!known)
            found.push_back("import directory: unexpected " + name);
    }
    return found;
}

// Every incoming file of a known area lies whole in the import directory or its download path;
// a download path holds nothing but whole incoming files.
std::vector<std::string> ReferenceTree::incoming_file_problems(const ScratchBbs& bbs) const {
    std::vector<std::string> found;
    for (const ReferenceTic& tic : tics_) {
        if (!tic.file_present)
            continue;
        // The file waits under its arrival name but is placed under the name from the TIC. Both
        // may exist at once, as after a stop between copying and deleting, and this is not
        // reported.
        std::optional<fs::path> waiting = find_entry(bbs.import_dir(), inbound_name(tic));
        std::optional<fs::path> moved;
        if (!tic.download.empty())
            moved = find_entry(bbs.host(tic.download), tic.file);
        auto old_file = old_files_.find(tic.download + "/" + tic.file);
        // The old OLDTOOL.ZIP lies in the download path from the start under the name of B.TIC's
        // file. Without the comparison of bytes it would count as a new file that is not whole.
        bool old_bytes =
            moved && old_file != old_files_.end() && read_file(*moved) == old_file->second;
        if (old_bytes)
            moved.reset();  // the import has not replaced it yet
        if (moved && read_file(*moved) != tic.bytes)
            found.push_back(tic.download + ": " + tic.file + " is not whole");
        // E.TIC has no directory, and the file of an unknown area may be gone. For the others one
        // whole copy has to exist, waiting or moved.
        if (!tic.directory.empty() && !waiting && !moved)
            found.push_back(tic.file + " is lost");
        // This covers held, refused, damaged and duplicate TICs, whose files must not reach a
        // download path even when they are whole.
        if (moved && tic.outcome != TicOutcome::imported)
            found.push_back(tic.file + " was moved although it must wait or was refused");
    }
    // The second pass starts from what is on disk and so finds files that no TIC accounts for. It
    // goes through a directory once for each TIC that names it, so one stray file can be reported
    // several times.
    for (const ReferenceTic& tic : tics_) {
        if (tic.download.empty())
            continue;
        for (const auto& item : fs::directory_iterator(bbs.host(tic.download))) {
            bool incoming = false;
            // The TICs' files are compared within the same download path only: a file meant for
            // NODES would be unexpected among the news.
            for (const ReferenceTic& other : tics_)
                incoming |= other.download == tic.download &&
                            equal_ignoring_case(item.path().filename().string(), other.file);
            const std::string relative = tic.download + "/" + item.path().filename().string();
            auto old_file = old_files_.find(relative);
            // An old file with its old bytes is accepted even when its entry has been replaced,
            // because a run may stop before removing it.
            if (old_file != old_files_.end() && read_file(item.path()) == old_file->second)
                continue;
            // A placement cut short leaves its temporary; the rerun must clear it (checked there).
            if (!incoming && !is_run_leftover(item.path().filename().string()))
                found.push_back(tic.download + ": unexpected " + item.path().filename().string());
        }
    }
    return found;
}

// The pointers lead into tics_ and hold as long as that vector is unchanged. A held or refused TIC
// is left out, so an entry for its file counts as unexpected in directory_problems.
std::vector<const ReferenceTic*> ReferenceTree::imports_into(const std::string& directory) const {
    std::vector<const ReferenceTic*> imports;
    for (const ReferenceTic& tic : tics_)
        if (tic.directory == directory && tic.outcome == TicOutcome::imported)
            imports.push_back(&tic);
    return imports;
}

// The listing holds its old entries in their order, less replaced ones, followed by new entries
// of this directory's imports, each at most once; an entry is replaced exactly when the new one is
// there. Flags and .EXT entries agree: a flagged entry always has its .EXT entry (a new one its
// new text); an .EXT entry without a flagged entry is left only where an import or a replacement
// stopped between the two files; every other .EXT entry is as it was.
std::vector<std::string> ReferenceTree::directory_problems(const ScratchBbs& bbs,
                                                           const std::string& directory) const {
    const std::string listing_bytes = read_if_present(bbs.data(), directory + ".DIR");
    const std::string ext_bytes = read_if_present(bbs.data(), directory + ".EXT");
    std::vector<std::string> found;
    for (const std::string& problem : listing_pair_problems(listing_bytes, ext_bytes))
        found.push_back(directory + ": " + problem);
    const std::vector<const ReferenceTic*> imports = imports_into(directory);
    // targets are the names that may vanish from the listing, import_of those that may be added.
    // With replacement on, OLDTOOL.ZIP can be in both, so the code below tells old from new by
    // position and upload time, not by name.
    std::set<std::string> targets;
    std::map<std::string, const ReferenceTic*> import_of;
    for (const ReferenceTic* tic : imports) {
        import_of[listing_form_of(tic->file)] = tic;
        if (!replaced_by(*tic).empty())
            targets.insert(listing_form_of(replaced_by(*tic)));
    }

    const CountedListing old = counted_listing(read_if_present(tree_.data(), directory + ".DIR"));
    const CountedListing now = counted_listing(listing_bytes);
    // position counts the old records found at the head of the new listing. With 48, 49, README,
    // OLDTOOL before and 48, README, OLDTOOL, FNEWS50 now, 48 matches, 49 is passed over as a
    // target, and the next two match; position ends at 3, where the new entries start. Whole
    // records are compared, so an old entry that was altered or moved counts as lost unless it is
    // a target.
    size_t position = 0;
    std::set<std::string> old_kept;
    for (size_t i = 0; i < old.records.size(); ++i) {
        if (position < now.records.size() && now.records[position] == old.records[i]) {
            old_kept.insert(old.entries[i].file_name);
            ++position;
        } else if (targets.count(old.entries[i].file_name) == 0) {
            found.push_back(directory + ": old entry '" + old.entries[i].file_name + "' lost");
        }
    }
    std::set<std::string> names;
    std::set<std::string> added;
    for (size_t i = 0; i < now.entries.size(); ++i) {
        const ListingEntry& entry = now.entries[i];
        // Old and new entries share this set, so an old OLDTOOL left beside its new one is found
        // here as well.
        if (!names.insert(entry.file_name).second)
            found.push_back(directory + ": '" + entry.file_name + "' listed twice");
        if (i < position)
            continue;
        // The time is needed besides the name: an old OLDTOOL out of its place has the name of an
        // import but kOldTime, and must not pass as the new entry.
        auto import = import_of.find(entry.file_name);
        if (import == import_of.end() ||
            entry.upload_time != static_cast<uint32_t>(ScratchBbs::kClock)) {
            found.push_back(directory + ": unexpected entry '" + entry.file_name + "'");
            continue;
        }
        added.insert(entry.file_name);
        // The size is checked against the bytes that arrived; the unknown size is let through as
        // well.
        if (entry.size != import->second->bytes.size() && entry.size != kUnknownSize)
            found.push_back(directory + ": '" + entry.file_name + "' has a wrong size");
    }
    for (const ReferenceTic* tic : imports) {
        if (replaced_by(*tic).empty())
            continue;
        std::string target = listing_form_of(replaced_by(*tic));
        // A target that was not listed before cannot be kept or lost. NODELIST.Z05 is such a case:
        // without this test its absence would be reported as long as NODELIST.Z12 is not listed
        // yet.
        bool listed_before = false;
        for (const ListingEntry& entry : old.entries)
            listed_before |= entry.file_name == target;
        bool kept = old_kept.count(target) != 0;
        bool is_added = added.count(listing_form_of(tic->file)) != 0;
        // The two must be opposite. Both true means the old entry stands beside the new one, both
        // false that it went before the new one came; one of each is the state before or after the
        // replacement.
        if (listed_before && kept == is_added)
            found.push_back(directory + ": '" + target +
                            (kept ? "' kept beside " : "' gone without ") + "its replacement");
    }

    // The flags and the .EXT file.
    std::map<std::string, std::string> old_texts;
    for (const auto& [name, text] :
         parse_ext(read_if_present(tree_.data(), directory + ".EXT")).entries)
        old_texts[name] = text;
    std::map<std::string, std::string> texts;
    // emplace keeps the first text of a name and reports the second, whereas a plain assignment
    // would hide the duplicate.
    for (const auto& [name, text] : parse_ext(ext_bytes).entries)
        if (!texts.emplace(name, text).second)
            found.push_back(directory + ": two .EXT entries for '" + name + "'");
    std::set<std::string> flagged;
    for (const ListingEntry& entry : now.entries) {
        if ((entry.flags & kExtendedBit) == 0)
            continue;
        flagged.insert(entry.file_name);
        // The counts come before the lookups because operator[] would insert an empty text, which
        // the loop over texts below would then examine. A name in added is known to be in
        // import_of.
        if (added.count(entry.file_name) != 0 && texts.count(entry.file_name) != 0 &&
            texts[entry.file_name] != import_of[entry.file_name]->description_rest)
            found.push_back(directory + ": new '" + entry.file_name +
                            "' shows the wrong description");
    }
    for (const auto& [name, text] : texts) {
        // A touched name is one that an import adds or replaces. For these the listing and the
        // .EXT file may disagree after a stop between the two writes; for FNEWS48 they may not.
        bool touched = import_of.count(name) != 0 || targets.count(name) != 0;
        if (flagged.count(name) == 0 && !touched)
            found.push_back(directory + ": .EXT entry '" + name + "' without a flagged entry");
        // A text must be the old one or the import's, whole. OLDTOOL may show "Version 1 of the
        // old tool" or "Now with more.", but a mixture or a part of either is reported.
        bool as_before = old_texts.count(name) != 0 && old_texts[name] == text;
        bool as_new = import_of.count(name) != 0 && import_of[name]->description_rest == text;
        if (!as_before && !as_new)
            found.push_back(directory + ": .EXT entry '" + name + "' holds a text from nowhere");
    }
    // The opposite direction: an old text may be missing only where its name is touched, so the
    // entry of FNEWS48 has to be there.
    for (const auto& [name, text] : old_texts) {
        bool touched = import_of.count(name) != 0 || targets.count(name) != 0;
        if (!touched && texts.count(name) == 0)
            found.push_back(directory + ": .EXT entry '" + name + "' lost");
    }
    return found;
}

std::vector<std::string> ReferenceTree::consumed_tic_problems(const ScratchBbs& bbs) const {
    std::vector<std::string> found;
    const std::set<std::string> left = tics_left(bbs);
    // A TIC counts as consumed when it is no longer whole under its own name, which includes one
    // that was set aside. Its description must then have appeared in bbs.console, which therefore
    // has to hold the output of the run that consumed it. No file name in the table is the ending
    // of another, so one TIC's text cannot stand in for another's.
    for (const ReferenceTic& tic : tics_)
        if (left.count(tic.tic_name) == 0 && bbs.console.find(tic_desc(tic)) == std::string::npos)
            found.push_back(tic.tic_name + " consumed without being read whole");
    return found;
}

std::vector<std::string> ReferenceTree::kept_tic_problems(const ScratchBbs& bbs) const {
    std::vector<std::string> found;
    for (const ReferenceTic& tic : tics_) {
        // The remaining outcomes are held, refused, damaged and duplicate, whose TICs have to
        // survive a run under one of two names.
        if (tic.outcome == TicOutcome::imported || tic.outcome == TicOutcome::unknown_area)
            continue;
        bool whole = false;
        // It is enough that one of the two names holds the full text. A held TIC has no second
        // name, and the empty string is turned into "not found" without a search.
        for (const std::string& name : {tic.tic_name, set_aside_name(tic)}) {
            std::optional<fs::path> found_tic =
                name.empty() ? std::nullopt : find_entry(bbs.import_dir(), name);
            whole |= found_tic && read_file(*found_tic) == tic_text(tic);
        }
        if (!whole)
            found.push_back(tic.tic_name + " consumed, although a clean run does not consume it");
    }
    return found;
}

std::set<std::string> ReferenceTree::tics_left(const ScratchBbs& bbs) const {
    std::set<std::string> left;
    for (const ReferenceTic& tic : tics_) {
        std::optional<fs::path> found = find_entry(bbs.import_dir(), tic.tic_name);
        // A TIC cut short or changed does not count as left, even though a file of its name is
        // there.
        if (found && read_file(*found) == tic_text(tic))
            left.insert(tic.tic_name);
    }
    return left;
}

std::vector<std::string> ReferenceTree::completion_problems(
    const ScratchBbs& bbs, const std::set<std::string>& tics_left) const {
    std::vector<std::string> found;
    // The parameter hides the method of the same name, hence this->. The parameter says which TICs
    // to judge, left_now which of them are still there.
    const std::set<std::string> left_now = this->tics_left(bbs);
    for (const ReferenceTic& tic : tics_) {
        // TICs outside the set are passed over, since their work may have been broken off in an
        // earlier run that had already consumed them.
        if (tics_left.count(tic.tic_name) == 0)
            continue;
        const std::string what = tic.tic_name + " (" + tic.file + "): ";
        bool waiting =
            tic.file_present && find_entry(bbs.import_dir(), inbound_name(tic)).has_value();
        bool still_there = left_now.count(tic.tic_name) != 0;
        switch (tic.outcome) {
            case TicOutcome::held:
                if (!still_there)
                    found.push_back(what + "the TIC did not wait for its file");
                // F.TIC has no file and needs only its TIC to remain; for H.TIC the incomplete
                // file has to stay too.
                if (tic.file_present && !waiting)
                    found.push_back(what + "the file did not wait");
                // continue goes on to the next TIC. Only an imported one leaves the switch by
                // break and reaches the checks below it.
                continue;
            case TicOutcome::refused:
            case TicOutcome::duplicate:
            case TicOutcome::damaged: {
                std::optional<fs::path> aside = find_entry(bbs.import_dir(), set_aside_name(tic));
                // The old name must be gone and the new one must hold the same text, so a copy
                // left under both names is reported.
                if (still_there || !aside || read_file(*aside) != tic_text(tic))
                    found.push_back(what + "not renamed to " + set_aside_name(tic));
                if (!waiting)
                    found.push_back(what + "the file did not stay");
                continue;
            }
            case TicOutcome::unknown_area:
                if (still_there || waiting)
                    found.push_back(what + "the TIC or file of an unknown area is still there");
                continue;
            case TicOutcome::imported:
                break;
        }
        if (still_there)
            found.push_back(what + "the TIC is still there");
        // Stricter than incoming_file_problems: once the import is complete, the file must have
        // left the import directory as well as reached its download path.
        if (waiting || !find_entry(bbs.host(tic.download), tic.file))
            found.push_back(what + "not moved to its download path");
        bool listed = false;
        bool flagged = false;
        for (const ListingEntry& entry :
             counted_listing(read_if_present(bbs.data(), tic.directory + ".DIR")).entries) {
            // The time keeps the old OLDTOOL entry from passing for the new one when B.TIC was not
            // imported.
            if (entry.file_name == listing_form_of(tic.file) &&
                entry.upload_time == static_cast<uint32_t>(ScratchBbs::kClock)) {
                listed = true;
                flagged = (entry.flags & kExtendedBit) != 0;
            }
        }
        // The flag must be set exactly when the description goes beyond its first line: A.TIC's
        // entry needs it, while G.TIC's, with an empty description_rest, must not have it.
        if (!listed)
            found.push_back(what + "not listed");
        else if (flagged != !tic.description_rest.empty())
            found.push_back(what + "the extended description flag is wrong");
    }
    return found;
}
