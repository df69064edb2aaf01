// kestran --check: the settings and the host files they lead to, checked without importing.
#pragma once

#include <string>
#include <vector>

// One line per problem found in the current directory's CONFIG.DAT and KESTRAN.INI and what they
// name: the import directory, each area's DIRS.DAT record, download path, listing and .EXT file,
// the archivers, and PASSWORD lines without a usable password beside ones with, read and looked up
// as the import does. Loads settings. Empty when all is well. Never shows a password.
std::vector<std::string> settings_problems();

// Shows the problems (as warnings, so also in quiet mode) or that there are none. Returns 0 when
// there were none, 1 otherwise.
int run_settings_check();
