// A BBS tree with about a hundred TICs waiting in its import directory, for whole runs of the real
// program: four areas (one without a listing yet), real zip archives whose FILE_ID.DIZ or DESC.SDI
// has several lines, older entries with .EXT texts that some TICs replace, Crc, Size and link
// password lines, and a few TICs a run must not import (wrong password, damaged file, file still
// on the way, unknown area). Optionally a big archive for an area on a drive of its own, so that
// the file is copied rather than linked. The base tree is built once; each run works on a copy.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/process_runs.h"

struct EchoTreeOptions {
    int tics = 100;
    // When not zero: an area on drive E (a directory under drive_e_parent) and an archive of
    // about that many bytes for it.
    size_t big_file_bytes = 0;
    std::filesystem::path drive_e_parent;
};

enum class EchoOutcome { imported, wrong_password, damaged, waiting, unknown_area };

// One TIC and what one undisturbed run makes of it.
struct EchoTic {
    std::string tic_name;
    EchoOutcome outcome = EchoOutcome::imported;
    std::string area;
    std::string file;
    std::string replaces;     // "" for none
    std::string bytes;        // the incoming file
    std::string description;  // the listing's description
    std::string rest;         // the .EXT text ("" for none)
    std::string tic_text;
    std::string listing;  // listing base name, "" for an unknown area
};

// A file of the base tree's download paths or listings, before any run.
struct EchoOldEntry {
    std::string listing;
    std::string file;
    std::string ext_text;  // "" when not flagged
    std::string bytes;     // the file in the download path
};

class EchoTree {
  public:
    // Builds the base tree in a fresh directory under TMPDIR (needs zip on PATH).
    explicit EchoTree(const EchoTreeOptions& options = {});
    ~EchoTree();
    EchoTree(const EchoTree&) = delete;
    EchoTree& operator=(const EchoTree&) = delete;

    // A fresh copy of the base tree under its own name; its drives.
    DriveMap copy(const std::string& name) const;
    // Removes a copy.
    void remove(const DriveMap& drives) const;

    // A run of the real program on a copy, its output in a file of that name beside the trees.
    ProgramRun run_on(const DriveMap& drives, const std::string& output_name) const;
    std::filesystem::path output_path(const std::string& output_name) const;

    // What differs in a tree from what one undisturbed run must leave, judged from the TICs alone:
    // each file once in its download path and listed once with its description and .EXT text,
    // replaced entries and their texts gone, sources and TICs gone, the TICs that must stay still
    // there, and nothing else anywhere.
    std::vector<std::string> expected_state_problems(const DriveMap& drives) const;

    // The download paths of a copy, as host directories.
    std::vector<std::filesystem::path> download_directories(const DriveMap& drives) const;

    const std::vector<EchoTic>& tics() const { return tics_; }
    // The big archive's name and the host directory of its download path in a copy.
    std::string big_file() const { return big_file_; }
    static std::filesystem::path big_download(const DriveMap& drives);
    static constexpr const char* kDataDirectory = "C:/bbs/data";

  private:
    DriveMap drives_of(const std::string& name) const;
    std::vector<std::string> import_directory_problems(const DriveMap& drives) const;
    std::vector<std::string> download_problems(const DriveMap& drives) const;
    std::vector<std::string> listing_problems(const DriveMap& drives) const;
    std::vector<std::string> layout_problems(const DriveMap& drives) const;

    EchoTreeOptions options_;
    std::filesystem::path work_;    // the trees and outputs
    std::filesystem::path e_work_;  // drive E of each tree, when there is one
    std::filesystem::path tools_;
    std::vector<EchoTic> tics_;
    std::vector<EchoOldEntry> old_entries_;
    std::string big_file_;
};
