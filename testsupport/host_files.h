// Test helpers for the host's data files: point the process-wide records at a scratch tree's
// data directory, and find the files the program leaves there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/scratch_bbs.h"

// Sets host_config's data directory to "C:\BBS\DATA\" and the current directory record's file
// name to file_name (everything else of both records zero).
void use_host_directory(const std::string& file_name);

// The file of that name in the data directory, found case-insensitively (the program creates a
// missing file under its lower-case name); the upper-case spelling when there is none.
std::filesystem::path data_file(const ScratchBbs& bbs, const std::string& name);

// Names in the data directory that hold a "$": the program's temporary files.
std::vector<std::string> temporary_files(const ScratchBbs& bbs);
