// Test helpers for the host's data files: point the process-wide records at a scratch tree's
// data directory, and find the files the program leaves there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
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

// The CRC-32 a TIC carries, bit by bit without a table: a reference independent of the program's.
uint32_t bitwise_crc32(const std::string& bytes);
