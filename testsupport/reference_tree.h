// The reference BBS of the fault-injection and crash tests: three areas, a listing with entries
// to replace (two of whose files lie in the download path), real zip archives with FILE_ID.DIZ or
// DESC.SDI, an existing .EXT file, link passwords and CRCs, a TIC for an area the BBS does not
// carry, two that wait for their files, one with a wrong password, one whose file is damaged and a
// TIC and its file that the mailer renamed (binkd's ".1"). It
// is built once; each run gets a fresh copy. The checks say what must hold after any run on a copy,
// however it ended.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testsupport/archives.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

// What a clean run does with a TIC.
enum class TicOutcome {
    imported,
    unknown_area,  // TIC and file deleted
    held,          // its file is not (wholly) there: the TIC waits, the file stays
    refused,       // wrong password: the TIC becomes .SEC, the file stays
    damaged,       // CRC mismatch: the TIC becomes .BAD, the file stays
    duplicate,     // its name is listed and REPLACE is off: the TIC becomes .DUP, the file stays
};

// One TIC of the inbound and the file it announces.
struct ReferenceTic {
    std::string tic_name;
    TicOutcome outcome;
    std::string area;
    std::string file;      // the File value
    std::string replaces;  // the Replaces value, "" for none
    std::string bytes;     // the incoming file
    bool file_present = true;
    std::string directory;         // listing base name, "" for an area the BBS does not carry
    std::string download;          // the download directory, relative to the tree's root
    std::string description_rest;  // what the archive's description file holds after its first line
    std::string checks;            // Pw, Crc and Size lines
    std::string arrived_as{};      // the name the mailer stored the file under, "" for its File
};

// The name the TIC's file has in the import directory.
inline const std::string& inbound_name(const ReferenceTic& tic) {
    return tic.arrived_as.empty() ? tic.file : tic.arrived_as;
}

class ReferenceTree {
  public:
    // Builds the tree (needs zip on PATH) and notes what lies outside the directories a run
    // changes. With replace off (REPLACE=0) no TIC replaces anything, and one whose name is listed
    // is set aside as a duplicate.
    explicit ReferenceTree(bool replace = true);

    // Lays the reference tree into bbs's root (whose own directories may exist already).
    void copy_into(const ScratchBbs& bbs) const;

    const std::vector<ReferenceTic>& tics() const { return tics_; }

    // What is wrong with the tree after a run that may have failed or been cut short at any point.
    std::vector<std::string> problems(const ScratchBbs& bbs) const;

    // What is wrong with the TICs a run consumed, given its console: each must have been read
    // whole (its summary shows its Desc value), never taken for an empty or shorter TIC.
    std::vector<std::string> consumed_tic_problems(const ScratchBbs& bbs) const;

    // What is wrong with the TICs after a run that may have been cut short: every TIC a clean run
    // keeps, sets aside or refuses is still there whole, under its own name or its set-aside one.
    // Unlike consumed_tic_problems this needs no console, so it also holds after a power cut.
    std::vector<std::string> kept_tic_problems(const ScratchBbs& bbs) const;

    // The TICs still in the import directory, whole, after a run.
    std::set<std::string> tics_left(const ScratchBbs& bbs) const;

    // After a clean run over the tree that a previous run left: what is wrong with the import of
    // the TICs that were left for it (each must be complete).
    std::vector<std::string> completion_problems(const ScratchBbs& bbs,
                                                 const std::set<std::string>& tics_left) const;

  private:
    std::vector<std::string> outside_problems(const ScratchBbs& bbs) const;
    std::vector<std::string> import_directory_problems(const ScratchBbs& bbs) const;
    std::vector<std::string> incoming_file_problems(const ScratchBbs& bbs) const;
    std::vector<std::string> directory_problems(const ScratchBbs& bbs,
                                                const std::string& directory) const;
    std::vector<const ReferenceTic*> imports_into(const std::string& directory) const;
    std::vector<std::filesystem::path> changing_directories(const ScratchBbs& bbs) const;

    ScratchBbs tree_;
    std::unique_ptr<ScopedPath> path_;  // the tools directory first, for the archiver
    std::vector<ReferenceTic> tics_;
    // What the TIC's Replaces line takes out: nothing with REPLACE off.
    std::string replaced_by(const ReferenceTic& tic) const { return replace_ ? tic.replaces : ""; }

    bool replace_ = true;
    std::vector<std::string> directories_;          // listing base names
    std::map<std::string, std::string> old_files_;  // the download paths' files, by relative path
    TreeSnapshot outside_snapshot_;  // everything outside the directories a run may change
};

// What differs between tree and undisturbed (a copy of the same tree after one undisturbed run),
// over both drives: exactly, entry by entry, with only the clock fields of entries from runs set
// aside (see end_state_differences).
std::vector<std::string> undisturbed_differences(const ScratchBbs& undisturbed,
                                                 const ScratchBbs& tree);

// The listing form of a TIC's File value ("FNEWS50.ZIP" -> "FNEWS50 .ZIP").
std::string listing_form_of(const std::string& file);
