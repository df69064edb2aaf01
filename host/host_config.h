// The host BBS's configuration record, CONFIG.DAT: read once at start, never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/archiver_table.h"

// The host's on-disk layout: the first 5660 bytes of CONFIG.DAT.
constexpr size_t kHostConfigSize = 5660;
constexpr size_t kDataDirectoryOffset = 204;
constexpr size_t kDataDirectorySize = 81;
constexpr size_t kArchiverTableOffset = 4811;
constexpr size_t kArchiverCount = 4;
constexpr size_t kArchiverEntrySize = 100;
constexpr size_t kArchiverExtensionOffset = 0;
constexpr size_t kArchiverExtensionSize = 4;
constexpr size_t kArchiverCommandOffset = 36;
constexpr size_t kArchiverCommandSize = 32;
// The layout of USER.LST's records: signed 16-bit each.
constexpr size_t kUserRecordLengthOffset = 5313;
constexpr size_t kSysstatusOffsetOffset = 5621;
static_assert(kSysstatusOffsetOffset + 2 <= kHostConfigSize);
static_assert(kArchiverTableOffset + kArchiverCount * kArchiverEntrySize <= kHostConfigSize);
static_assert(kArchiverCommandOffset + kArchiverCommandSize <= kArchiverEntrySize);
static_assert(kArchiverTableOffset + kArchiverCount * kArchiverEntrySize <=
              kUserRecordLengthOffset);

// Room for the longest extraction command of either table: CONFIG.DAT's field holds 31
// characters, ARCHIVER.DAT's 49.
constexpr size_t kArchiverCommandCapacity = 51;
constexpr size_t kMaxArchivers = kArchiverTableSlots;
static_assert(kArchiverCommandCapacity >= kArchiverRecordCommandSize);
static_assert(kMaxArchivers >= kArchiverCount);

struct ArchiverEntry {
    char extension[kArchiverExtensionSize];  // such as "ZIP"
    char command[kArchiverCommandCapacity];  // extraction template with %1 to %5
};

struct HostConfig {
    char data_directory[kDataDirectorySize];  // once loaded, a full DOS path ending in a backslash
    ArchiverEntry archivers[kMaxArchivers];   // the first archiver_count are the host's
    size_t archiver_count;
    // USER.LST's layout (800- and 1024-byte records in practice); 0 or less when none is given.
    int user_record_length;  // bytes of one USER.LST record
    int sysstatus_offset;    // where a user's sysstatus lies in the record
    // Where load_host_config found CONFIG.DAT: the host's main directory, a DOS path ending in a
    // backslash. Not part of the file.
    std::string main_directory;
};

// Decodes the interpreted fields of a CONFIG.DAT image of size bytes (a shorter image counts as
// zero-filled): the data directory as stored, the four archivers of its table, empty ones too,
// and the user-record layout.
HostConfig decode_host_config(const unsigned char* bytes, size_t size);

// Reads "CONFIG.DAT" from the current directory (the host's main directory) into config, with the
// data directory made a full DOS path by host_directory_path. A "config.json" there (WWIV 5.6 and
// later, read by read_host_json) gives the data directory and the user-record layout it holds in
// place of CONFIG.DAT's, which may then be missing. When the data directory holds an ARCHIVER.DAT
// that can be read, its archivers replace CONFIG.DAT's (an unreadable one counts as absent). 0;
// kHostConfigJsonUnusable when config.json exists and cannot be used; -1 when neither file can be
// read, or the data directory does not fit its field (the record is then all zero).
constexpr int kHostConfigJsonUnusable = -2;
int load_host_config(HostConfig& config);

// The archivers the host configures, in their table's order. An empty slot (no extension) is none:
// it would be taken for the archiver of files without an extension.
std::vector<ArchiverEntry> host_archivers(const HostConfig& config);

// The DOS path of a directory as the host's files store it (CONFIG.DAT's data directory, DIRS.DAT's
// download paths), ending in a backslash: "/" becomes "\\"; a path with a leading separator lies
// on the drive of the host's main directory (a DOS path ending in a backslash), one without drive
// or leading separator inside that directory; "L:" and "L:DIR" keep their drive.
std::string host_directory_path(const std::string& main_directory, const char* stored);
