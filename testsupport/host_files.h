// Test helpers for the host's data files: point the process-wide records at a scratch tree's
// data directory, and find the files the program leaves there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/scratch_bbs.h"

// The file of that name in the data directory, found case-insensitively (the program creates a
// missing file under its lower-case name); the upper-case spelling when there is none.
std::filesystem::path data_file(const ScratchBbs& bbs, const std::string& name);

// Whether a name (relative to the data directory, or a bare file name elsewhere) is something a run
// that was cut short may leave: a rewrite's or a placement's temporary, the journal, the archiver's
// scratch directories (the fixed one of earlier versions, "kestran-XXXXXX" now) and what lies in
// them.
bool is_run_leftover(const std::string& relative_name);

// Every such leftover anywhere in the tree, by host path.
std::vector<std::string> temporary_files(const ScratchBbs& bbs);

// Opens the host file at the DOS path as the program's next reader does (which finishes a rewrite
// cut short) and closes it again, with no faults injected.
void finish_as_next_opening(const std::string& dos_path);

// For as long as it lives, every rewrite of a data directory file that a run cut short (a redo
// record beside it) is finished as the program's next opening does, so that checks read the
// listings as the next run takes them; at its end the files and records are put back as they
// were, so that the next run meets them itself. Maps the tree's drives again when there is such a
// record (the clock, console and fault rules are reset).
class FinishedRewrites {
  public:
    explicit FinishedRewrites(const ScratchBbs& bbs);
    ~FinishedRewrites();
    FinishedRewrites(const FinishedRewrites&) = delete;
    FinishedRewrites& operator=(const FinishedRewrites&) = delete;

  private:
    const ScratchBbs& bbs_;
    std::vector<std::pair<std::filesystem::path, std::string>> saved_;
};

// The CRC-32 a TIC carries, bit by bit without a table: a reference independent of the program's.
uint32_t bitwise_crc32(const std::string& bytes);
