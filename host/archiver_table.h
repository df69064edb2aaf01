// The host's archiver table ARCHIVER.DAT (WWIV 4.30 and later keep their archivers there, and
// WWIV 5.6 leaves CONFIG.DAT's table empty): read only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The host's on-disk layout: up to 15 records of 336 bytes, each field NUL-terminated.
constexpr size_t kArchiverTableSlots = 15;
constexpr size_t kArchiverRecordSize = 336;
constexpr size_t kArchiverNameOffset = 0;
constexpr size_t kArchiverNameSize = 32;
constexpr size_t kArchiverRecordExtensionOffset = 32;
constexpr size_t kArchiverRecordExtensionSize = 4;
constexpr size_t kArchiverAddOffset = 36;
constexpr size_t kArchiverExtractOffset = 86;
constexpr size_t kArchiverListOffset = 136;
constexpr size_t kArchiverDeleteOffset = 186;
constexpr size_t kArchiverCommentOffset = 236;
constexpr size_t kArchiverTestOffset = 286;
constexpr size_t kArchiverRecordCommandSize = 50;
static_assert(kArchiverNameOffset + kArchiverNameSize == kArchiverRecordExtensionOffset);
static_assert(kArchiverRecordExtensionOffset + kArchiverRecordExtensionSize == kArchiverAddOffset);
static_assert(kArchiverAddOffset + kArchiverRecordCommandSize == kArchiverExtractOffset);
static_assert(kArchiverExtractOffset + kArchiverRecordCommandSize == kArchiverListOffset);
static_assert(kArchiverListOffset + kArchiverRecordCommandSize == kArchiverDeleteOffset);
static_assert(kArchiverDeleteOffset + kArchiverRecordCommandSize == kArchiverCommentOffset);
static_assert(kArchiverCommentOffset + kArchiverRecordCommandSize == kArchiverTestOffset);
static_assert(kArchiverTestOffset + kArchiverRecordCommandSize == kArchiverRecordSize);

// One archiver; each command is a template with %1 (the archive) and %2 (the members).
struct ArchiverRecord {
    char name[kArchiverNameSize];
    char extension[kArchiverRecordExtensionSize];  // such as "ZIP"
    char add[kArchiverRecordCommandSize];
    char extract[kArchiverRecordCommandSize];
    char list[kArchiverRecordCommandSize];
    char remove[kArchiverRecordCommandSize];
    char comment[kArchiverRecordCommandSize];
    char test[kArchiverRecordCommandSize];
};

ArchiverRecord decode_archiver_record(const unsigned char* bytes);

// The records of an ARCHIVER.DAT image of size bytes, in file order: at most the first 15 slots,
// a slot cut short at the end is not one, and a slot with an empty extension (unused) is skipped.
std::vector<ArchiverRecord> decode_archiver_table(const unsigned char* bytes, size_t size);

// Reads and decodes the file. False when it cannot be opened or read.
bool read_archiver_table(const std::string& path, std::vector<ArchiverRecord>& records);
