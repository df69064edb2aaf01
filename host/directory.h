// The host's directory table DIRS.DAT: one record per file directory, read only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The host's on-disk layout of one DIRS.DAT record (only these fields are interpreted).
constexpr size_t kDirectoryRecordSize = 141;
constexpr size_t kDirectoryTitleOffset = 0;
constexpr size_t kDirectoryTitleSize = 41;
constexpr size_t kDirectoryFileNameOffset = 41;
constexpr size_t kDirectoryFileNameSize = 9;
constexpr size_t kDirectoryDownloadPathOffset = 50;
constexpr size_t kDirectoryDownloadPathSize = 81;
constexpr size_t kDirectoryMaxFilesOffset = 135;
constexpr size_t kDirectoryMaxFilesSize = 2;
constexpr size_t kDirectoryMaskOffset = 137;
constexpr size_t kDirectoryMaskSize = 2;
static_assert(kDirectoryTitleOffset + kDirectoryTitleSize == kDirectoryFileNameOffset);
static_assert(kDirectoryFileNameOffset + kDirectoryFileNameSize == kDirectoryDownloadPathOffset);
static_assert(kDirectoryDownloadPathOffset + kDirectoryDownloadPathSize <=
              kDirectoryMaxFilesOffset);
static_assert(kDirectoryMaxFilesOffset + kDirectoryMaxFilesSize == kDirectoryMaskOffset);
static_assert(kDirectoryMaskOffset + kDirectoryMaskSize <= kDirectoryRecordSize);

// One directory of the host's table, from DIRS.DAT or from the dirs.json that WWIV 5.5 and later
// keep as the master copy.
struct DirectoryRecord {
    char title[kDirectoryTitleSize];                 // the name callers see
    char file_name[kDirectoryFileNameSize];          // base name of the .DIR and .EXT files
    char download_path[kDirectoryDownloadPathSize];  // as stored: any separator, any form
    uint16_t max_files;                              // 0: no limit
    uint16_t mask;                                   // the host's directory flags, not interpreted
    // The file-echo tags the sysop gave the directory in the host's own editor (dirs.json only),
    // upper case.
    std::vector<std::string> area_tags;
};

DirectoryRecord decode_directory_record(const unsigned char* bytes);

// Reads the whole table into records (a record cut short at the end of the file is not one).
// False when the file cannot be opened or read: the caller reports it.
bool read_directory_table(const std::string& path, std::vector<DirectoryRecord>& records);

// The first record whose file name equals name ignoring ASCII case, or null. An empty name matches
// nothing, not even a record without a name.
const DirectoryRecord* find_directory(const std::vector<DirectoryRecord>& records,
                                      const char* name);
