// The host's directory table DIRS.DAT and the mapping of a TIC's area to one of its records.
#pragma once

#include <cstddef>

// The host's on-disk layout of one DIRS.DAT record.
constexpr size_t kDirectoryRecordSize = 141;
constexpr size_t kDirectoryFileNameOffset = 41;
constexpr size_t kDirectoryFileNameSize = 9;
constexpr size_t kDirectoryDownloadPathOffset = 50;
constexpr size_t kDirectoryDownloadPathSize = 81;
static_assert(kDirectoryDownloadPathOffset + kDirectoryDownloadPathSize + 10 == kDirectoryRecordSize);

struct DirectoryRecord {
    char file_name[kDirectoryFileNameSize];          // base name of the .DIR and .EXT files
    char download_path[kDirectoryDownloadPathSize];  // ends in a backslash
};

// The record the last resolve_area read; all zero at start.
extern DirectoryRecord current_directory_record;

DirectoryRecord decode_directory_record(const unsigned char* bytes);

enum class AreaResolution {
    found,             // current_directory_record holds the matching record
    no_directory,      // no area entry, or no DIRS.DAT record of its directory name
    table_unreadable,  // DIRS.DAT could not be opened or read (a message was shown)
};

AreaResolution resolve_area(const char* area);
