// The in-process minimum: the least an importer must do for each TIC, done in one process with the
// description read from the archive by libarchive (no archiver, no checks, no journal), so that the
// program's time can be set against what the file work itself costs.
#pragma once

#include <filesystem>

// Imports what the list names (lines "archive download-directory tic replaced", the last "-" for
// none) from import_directory: each TIC read, the archive's root FILE_ID.DIZ or DESC.SDI read, the
// archive renamed into its download directory, the replaced entry taken out of its area's listing
// and .EXT file in data_directory (and the older file deleted where it is), a record appended to
// both, the TIC deleted. The listings are held in memory; every 100 TICs each one that changed is
// written from its first changed byte on and flushed, then one flush of the file system and one of
// each directory that changed. The exit status: 0, or 1 on an error.
int run_minimum(const std::filesystem::path& import_directory, const std::filesystem::path& list,
                const std::filesystem::path& data_directory);
