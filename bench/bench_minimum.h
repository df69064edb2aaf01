// The in-process minimum: the least an importer must do for each TIC, done in one process with the
// description read from the archive by libarchive (no archiver, no checks, no journal), so that the
// program's time can be set against what the file work itself costs.
#pragma once

#include <filesystem>

// Imports what the move list names (lines "archive download-directory tic", as the shell loops
// read it) from import_directory: each TIC read, the archive's root FILE_ID.DIZ or DESC.SDI read,
// the archive renamed into its download directory, a record appended to its area's listing and
// .EXT file in data_directory, the TIC deleted; every 100 TICs the listings flushed, one flush of
// the file system and one of each directory that changed. The exit status: 0, or 1 on an error.
int run_minimum(const std::filesystem::path& import_directory, const std::filesystem::path& list,
                const std::filesystem::path& data_directory);
