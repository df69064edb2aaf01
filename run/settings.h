// The program's settings file KESTRAN.INI: import directory, replace setting, area table, link
// passwords, this system's own addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/ftn_address.h"
#include "import/import_inputs.h"

constexpr int kAreaSlots = 100;
constexpr int kImportDirectorySize = 80;  // 79 characters and NUL
constexpr int kSettingsPieceSize = 32;    // a key or value: 31 characters and NUL
constexpr int kLinkSlots = kAreaSlots;

struct Settings {
    char import_directory[kImportDirectorySize];  // always ends in a backslash once loaded
    int16_t replace_setting;
    int16_t new_first_setting;  // NEWFIRST: non-zero puts imported entries at record 1
    AreaEntry areas[kAreaSlots];
    int area_count;
    LinkEntry links[kLinkSlots];  // while empty, TICs are not checked
    int link_count;
    // This system's addresses (its AKAs), from every ADDRESS line in file order; while empty, TICs'
    // To and Path lines are not checked.
    std::vector<FtnAddress> own_addresses;
    std::string log_file;  // DOS or Linux path as written (case kept); empty: no log
    NotCarried not_carried;
    ArchiveReading archive_reading;  // ARCHIVERS: BUILTIN (in_process, the default) or CONFIGURED
    bool areas_overflowed;           // more area lines than the table holds (one of the errors)
    // Values refused rather than cut, one line each for the sysop; while there is one, no run
    // may go ahead on these settings.
    std::vector<std::string> errors;
    // Lines that take effect, though not as the sysop meant, one line each naming the line (never
    // showing a password): a PASSWORD line whose address cannot be read, which accepts nothing;
    // values read as something other than what they say (REPLACE = YES is 0, replacing off). The
    // run goes ahead; --check reports them.
    std::vector<std::string> warnings;
    // What the run shows of each area line taken, in order (never a password line).
    std::vector<std::string> area_echoes;
};

// The process-wide settings record.
extern Settings settings;

constexpr const char* kDefaultLogFile = "KESTRAN.LOG";

// Sets the defaults: import directory "C:\", replace setting 0, every area and link slot empty,
// the log KESTRAN.LOG in the start directory.
void reset_settings();

// Reads "KESTRAN.INI" from the current directory into settings. False when it cannot be opened or
// a read error cut it short. CR LF, CR and LF end a line. UTF-8 byte-order marks, no-break spaces,
// white space and control bytes before a key are skipped, as editors write them; tabs inside an
// area line are kept. An ADDRESS line is read whole and its blank-separated words are this
// system's addresses; several ADDRESS lines add up. A line whose key is PASSWORD however hidden (or
// misspelt: PASS..., one edit from PASSWORD) is never echoed. Refused rather than cut, each a line
// of settings.errors: an IMPORTDIR value longer than the import directory holds, an area tag or
// directory name longer than 31 characters, area lines past the 100th, a misspelt PASSWORD key, a
// NOTCARRIED value other than DELETE, KEEP or SETASIDE, an ARCHIVERS value other than BUILTIN or
// CONFIGURED, and an ADDRESS word that is no Fidonet address. Shows nothing.
bool load_settings();

// Shows the echo of each area line loaded, with a second's pause after each for the sysop to read
// when pause_for_reading.
void show_area_lines(const Settings& loaded, bool pause_for_reading);
