// kestran --check: the settings and the host files they lead to, checked without importing.
#pragma once

#include <string>
#include <vector>

#include "host/directory.h"
#include "import/area_lookup.h"
#include "import/import_inputs.h"
#include "run/settings.h"

// One line per problem found in the current directory's CONFIG.DAT and KESTRAN.INI and what they
// name: the import directory, each area's DIRS.DAT record, download path, listing and .EXT file,
// the archivers, PASSWORD lines whose address cannot be read, and PASSWORD lines of an address
// without a usable password beside ones with, read and looked up
// as the import does. Loads settings. Empty when all is well. Never shows a password.
// When areas is given it receives the areas as the import takes them, dirs.json's among them.
std::vector<std::string> settings_problems(std::vector<AreaEntry>* areas = nullptr);

// The settings errors DIRS.DAT shows for the areas of inputs, each a line for the sysop: a download
// path that is empty, the BBS's main directory, or the import or data directory or inside one
// (files placed there would be deleted as incoming ones or overwrite the host's own), and a
// directory name that two DIRS.DAT records share (the first is the one used).
std::vector<std::string> area_directory_errors(const ImportInputs& inputs,
                                               const std::vector<DirectoryRecord>& records);

// Why a run does not go ahead on a dirs.json (in data_directory) or a config.json that exists and
// cannot be used, for the sysop.
std::string unusable_dirs_json_text(const std::string& data_directory);
extern const char* const kUnusableConfigJsonText;

// Why the TICs of an area tag that several directories carry are kept, for the sysop.
std::string area_tag_conflict_text(const AreaTagConflict& conflict);

// Where each area comes from, a line each in table order ("area FIDONEWS: directory fnews, from
// dirs.json"), when some area comes from dirs.json; empty otherwise.
std::vector<std::string> area_origin_lines(const std::vector<AreaEntry>& areas);

// What the loaded settings leave out on purpose, one line each for the sysop, none a problem: no
// ADDRESS line (To and Path are then not checked).
std::vector<std::string> settings_notes(const Settings& loaded);

// Shows the problems (as warnings, so also in quiet mode), then the notes, then that there are no
// problems when there are none. Returns 0 when there were none, 1 otherwise: a note alone is none.
int run_settings_check();

// kestran --journal: shows what the journal an earlier run left in the data directory holds, one
// line per import (its TIC, file, download directory and listing), or that there is none. Returns
// 0, or 1 when CONFIG.DAT or the journal cannot be read. The sysop deletes the journal to discard
// it.
int run_journal_report();
