// The program's settings file KESTRAN.INI: import directory, replace setting, area table, link
// passwords.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kAreaSlots = 100;
constexpr int kImportDirectorySize = 80;  // 79 characters and NUL
constexpr int kSettingsPieceSize = 32;    // a key or value: 31 characters and NUL
constexpr int kTagSize = 32;              // 31 characters: the longest key a line can carry
constexpr int kDirectoryNameSize = 80;
constexpr int kLinkSlots = kAreaSlots;
constexpr int kLinkFieldSize = 32;  // an address or a password: 31 characters and NUL

struct AreaEntry {
    char tag[kTagSize];
    char directory_name[kDirectoryNameSize];
    int16_t ok_to_replace;
    int16_t file_or_dir;
    int16_t send_ssm;
};

// A link whose TICs must carry its password. A line that gave no password, or one that may have
// been cut, still takes its slot but accepts nothing.
struct LinkEntry {
    char address[kLinkFieldSize];
    char password[kLinkFieldSize];
    bool usable;
};

struct Settings {
    char import_directory[kImportDirectorySize];  // always ends in a backslash once loaded
    int16_t replace_setting;
    AreaEntry areas[kAreaSlots];
    int area_count;
    LinkEntry links[kLinkSlots];  // while empty, TICs are not checked
    int link_count;
    std::string log_file;  // DOS or Linux path as written (case kept); empty: no log
    // Values refused rather than cut, one line each for the sysop; while there is one, no run
    // may go ahead on these settings.
    std::vector<std::string> errors;
};

// The process-wide settings record.
extern Settings settings;

constexpr const char* kDefaultLogFile = "KESTRAN.LOG";

// Sets the defaults: import directory "C:\", replace setting 0, every area and link slot empty,
// the log KESTRAN.LOG in the start directory.
void reset_settings();

// Reads "KESTRAN.INI" from the current directory into settings. False when it cannot be opened or
// a read error cut it short. A UTF-8 byte-order mark at the start and white space (blank, tab,
// vertical tab, form feed) before a key are skipped, as editors write them. Each area line is
// echoed (with its pause) unless show_areas is false. An IMPORTDIR value longer than the import
// directory holds is refused (settings.errors), never cut to some other directory.
bool load_settings(bool show_areas = true);
