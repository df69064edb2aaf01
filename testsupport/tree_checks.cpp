#include "testsupport/tree_checks.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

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

bool is_under(const fs::path& path, const std::vector<fs::path>& directories) {
    for (const fs::path& directory : directories) {
        auto mismatch = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
        if (mismatch.first == directory.end())
            return true;
    }
    return false;
}

}  // namespace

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
            if (it->is_directory() && !it->is_symlink())
                it.disable_recursion_pending();
            continue;
        }
        std::string name = fs::relative(path, root).string();
        if (it->is_symlink()) {
            snapshot[name] = "link:" + fs::read_symlink(path).string();
        } else if (it->is_directory()) {
            snapshot[name] = "directory";
        } else {
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            snapshot[name] = "file:" + bytes;
        }
    }
    return snapshot;
}

std::vector<std::string> snapshot_differences(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::vector<std::string> differences;
    for (const auto& [name, content] : before) {
        auto found = after.find(name);
        if (found == after.end())
            differences.push_back("removed: " + name);
        else if (found->second != content)
            differences.push_back("changed: " + name);
    }
    for (const auto& [name, content] : after)
        if (before.count(name) == 0)
            differences.push_back("added: " + name);
    return differences;
}

CountedListing counted_listing(const std::string& bytes) {
    CountedListing listing;
    if (bytes.size() < kRecordSize)
        return listing;
    listing.count = u32_at(bytes, 140);
    size_t present = bytes.size() / kRecordSize - 1;
    listing.count_fits = listing.count <= present;
    ParsedListing parsed = parse_listing(bytes);
    for (size_t i = 0; i < listing.count && i < present; ++i) {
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
    for (const ListingEntry& entry : listing.entries)
        if ((entry.flags & kHostExtendedDescriptionBit) != 0 && described.count(entry.file_name) == 0)
            problems.push_back("'" + entry.file_name + "' is flagged but has no .EXT entry");
    return problems;
}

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
    std::ofstream(program) << "#!/bin/sh\nexec unzip \"$@\" 2>/dev/null\n";
    fs::permissions(program, fs::perms::owner_all);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
