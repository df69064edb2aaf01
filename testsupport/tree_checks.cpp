/*
 * Compares directory trees and the host's listing and .EXT files, and reports differences as lines
 * of text, an empty list meaning none. Snapshots turn a tree into a map from relative path to a
 * tagged content string, which snapshot_differences compares strictly. end_state_differences takes
 * snapshots of whole drives instead and hands unequal listings and .EXT files to comparisons that
 * know their records, so that clock values and the order of texts may vary. listing_pair_problems
 * checks one listing against its .EXT file without any reference, and the remaining helpers copy
 * trees, run code in a child process and write a script.
 */
#include "testsupport/tree_checks.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/names.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kRecordSize = 144;
// The bit of a listing entry's flags that says the .EXT file holds its long description.
constexpr uint16_t kHostExtendedDescriptionBit = 0x0800;

uint32_t u32_at(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// Compares whole path components, so /a/bc is not under /a/b, while /a/b counts as under itself.
// Both paths must be written the same way, since neither is made absolute or normalized.
bool is_under(const fs::path& path, const std::vector<fs::path>& directories) {
    for (const fs::path& directory : directories) {
        auto mismatch = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
        if (mismatch.first == directory.end())
            return true;
    }
    return false;
}

}  // namespace

// Links are copied as links, not as what they point to. Files already in the target are
// overwritten, and others there stay.
void copy_tree(const fs::path& from, const fs::path& to) {
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                 fs::copy_options::overwrite_existing);
}

TreeSnapshot snapshot_tree(const fs::path& root, const std::vector<fs::path>& skipped) {
    TreeSnapshot snapshot;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& path = it->path();
        if (is_under(path, skipped)) {
            // Without this the walk would still enter the skipped directory and test everything
            // below it. The iterator does not follow links to directories, so those need no such
            // stop.
            if (it->is_directory() && !it->is_symlink())
                it.disable_recursion_pending();
            continue;
        }
        std::string name = fs::relative(path, root).string();
        // Links are tested first because is_directory follows them and would record a link to a
        // directory as a directory. The "link:" and "file:" tags keep kinds apart: a file holding
        // the word "directory" becomes "file:directory".
        if (it->is_symlink()) {
            snapshot[name] = "link:" + fs::read_symlink(path).string();
        } else if (it->is_directory()) {
            snapshot[name] = "directory";
        } else {
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            snapshot[name] = "file:" + bytes;
        }
    }
    return snapshot;
}

std::vector<std::string> snapshot_differences(const TreeSnapshot& before,
                                              const TreeSnapshot& after) {
    std::vector<std::string> differences;
    for (const auto& [name, content] : before) {
        auto found = after.find(name);
        if (found == after.end())
            differences.push_back("removed: " + name);
        else if (found->second != content)
            differences.push_back("changed: " + name);
    }
    // The first loop cannot see names that exist only afterwards. A renamed file therefore shows
    // twice, as removed and as added.
    for (const auto& [name, content] : after)
        if (before.count(name) == 0)
            differences.push_back("added: " + name);
    return differences;
}

CountedListing counted_listing(const std::string& bytes) {
    CountedListing listing;
    if (bytes.size() < kRecordSize)
        return listing;
    // Takes all 32 bits of the count, whereas parse_listing keeps only the low 16 as a signed
    // number, so a damaged high half shows up here.
    listing.count = u32_at(bytes, 140);
    size_t present = bytes.size() / kRecordSize - 1;
    // A file of 432 bytes holds a header and two records. A header count of 3 does not fit and
    // both records are still returned; a count of 1 fits and the second record is left out.
    listing.count_fits = listing.count <= present;
    ParsedListing parsed = parse_listing(bytes);
    for (size_t i = 0; i < listing.count && i < present; ++i) {
        // records and entries grow together, so the same index names the raw bytes and the decoded
        // fields of one record.
        listing.records.push_back(bytes.substr(kRecordSize * (i + 1), kRecordSize));
        listing.entries.push_back(parsed.entries[i]);
    }
    return listing;
}

std::vector<std::string> listing_pair_problems(const std::string& listing_bytes,
                                               const std::string& ext_bytes) {
    std::vector<std::string> problems;
    CountedListing listing = counted_listing(listing_bytes);
    if (!listing.count_fits)
        problems.push_back("the header counts " + std::to_string(listing.count) +
                           " entries, more than the file holds");
    ParsedExt ext = parse_ext(ext_bytes);
    if (!ext.well_formed)
        problems.push_back("the .EXT file is no whole chain of entries");
    std::set<std::string> described;
    for (const auto& [name, text] : ext.entries)
        described.insert(name);
    // Checks one direction only: a flagged entry needs a text of exactly the same name, but a text
    // that no flagged entry asks for is not reported. Records beyond the header's count are not
    // looked at.
    for (const ListingEntry& entry : listing.entries)
        if ((entry.flags & kHostExtendedDescriptionBit) != 0 &&
            described.count(entry.file_name) == 0)
            problems.push_back("'" + entry.file_name + "' is flagged but has no .EXT entry");
    return problems;
}

// Gives -1 when the fork or the wait fails or when a signal ended the child. Otherwise only the
// low 8 bits of body's result come back, so body should return 0 to 255: a -1 from it arrives as
// 255.
int run_in_child(const std::function<int()>& body) {
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int status = body();
        // No exit handlers: the child must not write the parent's test reports or leak checks.
        _exit(status);
    }
    int wait_status = 0;
    if (waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status))
        return -1;
    return WEXITSTATUS(wait_status);
}

void write_quiet_unzip(const fs::path& directory) {
    fs::create_directories(directory);
    const fs::path program = directory / "unzip-quiet";
    // The temporary stream closes at the end of this statement, so the script is complete, and no
    // longer open for writing, before it is made executable. exec puts unzip in the shell's place,
    // so its exit status reaches the caller, and "$@" keeps arguments with spaces whole.
    std::ofstream(program) << "#!/bin/sh\nexec unzip \"$@\" 2>/dev/null\n";
    fs::permissions(program, fs::perms::owner_all);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

namespace {

constexpr size_t kDateOffset = 72;
constexpr size_t kDateSize = 9;
// The offset holds for the header record too, where compare_listings blanks the header's own time.
constexpr size_t kTimeOffset = 136;

// Every entry of every drive, keyed "C:/" + path under the drive.
TreeSnapshot snapshot_drives(const DriveRoots& drives) {
    TreeSnapshot snapshot;
    // The root's own path is left out of the keys, so the same drive letter in two trees gives
    // names that can be compared.
    for (const auto& [letter, root] : drives)
        for (auto& [name, content] : snapshot_tree(root))
            snapshot[std::string(1, letter) + ":/" + name] = std::move(content);
    return snapshot;
}

// The record with its upload time and date blanked when both copies come from a run.
std::string without_clock(std::string record, const std::string& other, uint32_t run_clock_start) {
    // Both times must lie at or after the start. With a start of 1000, times 1200 and 1500 are
    // blanked in both copies, but 900 against 1200 stays as it is and shows that an older entry
    // was rewritten.
    bool from_runs = u32_at(record, kTimeOffset) >= run_clock_start &&
                     u32_at(other, kTimeOffset) >= run_clock_start;
    if (from_runs) {
        record.replace(kTimeOffset, 4, 4, '\0');
        record.replace(kDateOffset, kDateSize, kDateSize, '\0');
    }
    return record;
}

std::string listed_names(const std::vector<std::string>& records) {
    std::string names;
    // A name ends at its first zero or after 12 characters; when there is no zero, find gives
    // npos, which is above 12.
    for (const std::string& record : records)
        names += " '" + record.substr(0, record.find('\0') < 12 ? record.find('\0') : 12) + "'";
    return names;
}

void compare_listings(const std::string& name, const std::string& reference,
                      const std::string& tree, uint32_t run_clock_start,
                      std::vector<std::string>& differences) {
    auto records = [](const std::string& bytes) {
        std::vector<std::string> split;
        for (size_t offset = 0; offset + kRecordSize <= bytes.size(); offset += kRecordSize)
            split.push_back(bytes.substr(offset, kRecordSize));
        return split;
    };
    std::vector<std::string> want = records(reference);
    std::vector<std::string> got = records(tree);
    // Compares the leftover tails, which the split into records drops: 300 bytes are two records
    // and a tail of 12.
    if (reference.size() % kRecordSize != tree.size() % kRecordSize ||
        reference.substr(reference.size() - reference.size() % kRecordSize) !=
            tree.substr(tree.size() - tree.size() % kRecordSize))
        differences.push_back(name + ": the bytes after the last whole record differ");
    // Two files without a whole record agree here; if just one lacks its header, there is nothing
    // further to compare.
    if (want.empty() || got.empty()) {
        if (want.size() != got.size())
            differences.push_back(name + ": no header in one of the two");
        return;
    }
    std::string want_header = want.front();
    std::string got_header = got.front();
    // As with entries, the time is ignored only when both headers were written by runs. The rest
    // of the header, the count included, must match byte for byte.
    if (u32_at(want_header, kTimeOffset) >= run_clock_start &&
        u32_at(got_header, kTimeOffset) >= run_clock_start) {
        want_header.replace(kTimeOffset, 4, 4, '\0');
        got_header.replace(kTimeOffset, 4, 4, '\0');
    }
    if (want_header != got_header)
        differences.push_back(name + ": the header differs (count " +
                              std::to_string(u32_at(got.front(), 140)) + ", reference " +
                              std::to_string(u32_at(want.front(), 140)) + ")");
    // With the headers gone, index 0 is the first entry, which the messages below call record 1.
    want.erase(want.begin());
    got.erase(got.begin());
    if (want.size() != got.size()) {
        differences.push_back(name + ": " + std::to_string(got.size()) + " records, reference " +
                              std::to_string(want.size()) + "\n  tree:     " + listed_names(got) +
                              "\n  reference:" + listed_names(want));
        // After a missing or extra record the indexes no longer line up, and each later pair could
        // be reported as different; the two name lists say more.
        return;
    }
    for (size_t i = 0; i < want.size(); ++i)
        if (without_clock(got[i], want[i], run_clock_start) !=
            without_clock(want[i], got[i], run_clock_start))
            differences.push_back(name + ": record " + std::to_string(i + 1) +
                                  listed_names({got[i]}) + " differs from the reference's" +
                                  listed_names({want[i]}));
}

void compare_ext_files(const std::string& name, const std::string& reference,
                       const std::string& tree, std::vector<std::string>& differences) {
    // Groups texts by entry name, so the order of different names in the chain does not matter,
    // while several texts under one name must agree in number and order. A damaged chain is
    // reported and the entries before the damage are still compared.
    auto texts = [&](const std::string& bytes, const char* which) {
        ParsedExt parsed = parse_ext(bytes);
        if (!parsed.well_formed)
            differences.push_back(name + ": the " + std::string(which) + "'s chain is damaged");
        std::map<std::string, std::vector<std::string>> by_name;
        for (const auto& [entry_name, text] : parsed.entries)
            by_name[entry_name].push_back(text);
        return by_name;
    };
    auto want = texts(reference, "reference");
    auto got = texts(tree, "tree");
    for (const auto& [entry_name, entry_texts] : got) {
        auto found = want.find(entry_name);
        if (found == want.end())
            differences.push_back(name + ": stray text for '" + entry_name + "'");
        else if (found->second.size() != entry_texts.size())
            differences.push_back(name + ": '" + entry_name + "' has " +
                                  std::to_string(entry_texts.size()) + " texts, reference " +
                                  std::to_string(found->second.size()));
        else if (found->second != entry_texts)
            differences.push_back(name + ": '" + entry_name + "' holds '" + entry_texts.front() +
                                  "', reference '" + found->second.front() + "'");
    }
    // The loop above starts from the tree's names and so cannot notice a name that only the
    // reference has.
    for (const auto& [entry_name, entry_texts] : want)
        if (got.count(entry_name) == 0)
            differences.push_back(name + ": no text for '" + entry_name + "'");
}

}  // namespace

std::vector<std::string> end_state_differences(const DriveRoots& reference, const DriveRoots& tree,
                                               const std::string& data_directory,
                                               uint32_t run_clock_start) {
    const TreeSnapshot want = snapshot_drives(reference);
    const TreeSnapshot got = snapshot_drives(tree);
    // data_directory has to use the form of the snapshot keys, drive letter included and without a
    // closing slash, such as "C:/bbs/data".
    const std::string data_prefix = data_directory + "/";
    std::vector<std::string> differences;
    for (const auto& [name, content] : want)
        if (got.count(name) == 0)
            differences.push_back("missing: " + name);
    for (const auto& [name, content] : got) {
        auto found = want.find(name);
        if (found == want.end()) {
            differences.push_back("stray: " + name +
                                  (content == "directory" ? " (a directory)" : ""));
            continue;
        }
        // Identical content needs no parsing; only unequal entries go on to the comparisons by
        // kind.
        if (found->second == content)
            continue;
        const std::string lower = ascii_lower(name);
        // Accepts only names directly in the data directory: "C:/bbs/data/NEWS.DIR" passes, but
        // "C:/bbs/data/old/NEWS.DIR" has a further slash and is compared by its bytes.
        const bool in_data = name.rfind(data_prefix, 0) == 0 &&
                             name.find('/', data_prefix.size()) == std::string::npos;
        const bool files = content.rfind("file:", 0) == 0 && found->second.rfind("file:", 0) == 0;
        // substr(5) takes off the "file:" tag. Leaving it on would shift every record offset by
        // five bytes.
        if (in_data && files && lower.ends_with(".dir"))
            compare_listings(name, found->second.substr(5), content.substr(5), run_clock_start,
                             differences);
        else if (in_data && files && lower.ends_with(".ext"))
            compare_ext_files(name, found->second.substr(5), content.substr(5), differences);
        else if (lower.ends_with("/kestran.log"))
            continue;  // the runs' log: its lines carry their times, and each run adds its own
        else
            differences.push_back("other bytes: " + name + " (" +
                                  std::to_string(content.size() - 5) + " bytes, reference " +
                                  std::to_string(found->second.size() - 5) + ")");
    }
    return differences;
}
