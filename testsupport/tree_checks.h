// Test helpers for whole runs on a scratch tree: copies and snapshots of a tree, the entries a
// listing counts, the consistency of a listing with its .EXT file, and a run in a child process.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport/scratch_bbs.h"

// Copies every file, directory and symbolic link under from into to (which may exist already).
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Every entry under root by its path relative to root: "file:" and the bytes, "link:" and the
// target, or "directory". Entries under a skipped directory (and the directory itself) are left
// out.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot_tree(const std::filesystem::path& root,
                           const std::vector<std::filesystem::path>& skipped = {});

// One line per path that was added, removed or changed between the two snapshots.
std::vector<std::string> snapshot_differences(const TreeSnapshot& before,
                                              const TreeSnapshot& after);

// The entries a listing's header counts. The count must not exceed the whole records present; a
// record written past the count (an append cut short) is no entry.
struct CountedListing {
    bool count_fits = true;
    uint32_t count = 0;
    std::vector<std::string> records;  // the 144 bytes of each counted entry
    std::vector<ListingEntry> entries;
};
CountedListing counted_listing(const std::string& bytes);

// What is wrong with one directory's listing and .EXT file (either may be ""): a count past the
// records present, a damaged .EXT chain, a flagged entry without an .EXT entry of its name.
std::vector<std::string> listing_pair_problems(const std::string& listing, const std::string& ext);

// Runs body in a forked child, which ends with body's result as its exit status. Returns that
// status, or -1 when the child died of a signal (a crash or a sanitizer abort).
int run_in_child(const std::function<int()>& body);

// Writes the program "unzip-quiet" into directory: the real unzip, its notes on members an
// archive lacks kept off the test's output.
void write_quiet_unzip(const std::filesystem::path& directory);

// A tree spread over drive directories, by drive letter.
using DriveRoots = std::map<char, std::filesystem::path>;

// What differs between a tree and the reference tree (the same drives after one undisturbed run),
// one line per difference: an entry missing, added or with other bytes anywhere. Listing files of
// the data directory (its drive letter, ":" and the path under the drive, "C:/bbs/data") are
// compared entry by entry in order, and their .EXT files as name -> text maps. Only what depends on
// the clock is set aside: the upload time and date of entries and the header's time, wherever the
// reference's and the tree's values are both from runs, that is no earlier than run_clock_start.
std::vector<std::string> end_state_differences(const DriveRoots& reference, const DriveRoots& tree,
                                               const std::string& data_directory,
                                               uint32_t run_clock_start);

// The problems joined one per line, for a failure message.
std::string joined(const std::vector<std::string>& lines);
