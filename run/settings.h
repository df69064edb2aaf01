// The program's settings file KESTRAN.INI: import directory, replace setting, area table.
#pragma once

#include <cstdint>

constexpr int kAreaSlots = 100;
constexpr int kImportDirectorySize = 80;  // 79 characters and NUL
constexpr int kSettingsPieceSize = 32;    // a key or value: 31 characters and NUL
constexpr int kTagSize = 32;              // 31 characters: the longest key a line can carry
constexpr int kDirectoryNameSize = 80;

struct AreaEntry {
    char tag[kTagSize];
    char directory_name[kDirectoryNameSize];
    int16_t ok_to_replace;
    int16_t file_or_dir;
    int16_t send_ssm;
};

struct Settings {
    char import_directory[kImportDirectorySize];  // always ends in a backslash once loaded
    int16_t replace_setting;
    AreaEntry areas[kAreaSlots];
    int area_count;
};

// The process-wide settings record.
extern Settings settings;

// Sets the defaults: import directory "C:\", replace setting 0, every area slot empty.
void reset_settings();

// Reads "KESTRAN.INI" from the current directory into settings. False when it cannot be opened or
// a read error cut it short.
bool load_settings();
