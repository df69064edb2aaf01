// A host directory's listing file (.DIR): record 0 is the header, then the file entries.
#pragma once

#include <cstddef>
#include <cstdint>

// The host's on-disk layout of one listing record.
constexpr size_t kUploadRecordSize = 144;
constexpr size_t kUploadFileNameOffset = 0;
constexpr size_t kUploadFileNameSize = 13;
constexpr size_t kUploadDescriptionOffset = 13;
constexpr size_t kUploadDescriptionSize = 59;
constexpr size_t kUploadDateOffset = 72;
constexpr size_t kUploadDateSize = 9;
constexpr size_t kUploadOriginOffset = 81;
constexpr size_t kUploadOriginSize = 37;
constexpr size_t kUploadFlagsOffset = 134;
constexpr size_t kUploadTimeOffset = 136;
constexpr size_t kUploadSizeOffset = 140;
static_assert(kUploadOriginOffset + kUploadOriginSize == 118);
static_assert(kUploadSizeOffset + 4 == kUploadRecordSize);

// The host marks an entry that has an extended description with this bit of the flags.
constexpr uint16_t kExtendedDescriptionFlag = 0x0800;

// The size field of an entry whose file could not be opened (-1 as the host reads it).
constexpr uint32_t kUnknownUploadSize = 0xFFFFFFFF;

struct UploadRecord {
    char file_name[kUploadFileNameSize];      // listing form, 12 characters, or "!"
    char description[kUploadDescriptionSize];
    char date[kUploadDateSize];               // MM/DD/YY
    char origin[kUploadOriginSize];
    uint16_t flags;
    uint32_t upload_time;                     // seconds since 1970
    uint32_t size;                            // bytes; all bits set when the file could not be opened
};

// Encodes every field into a zeroed 144-byte record.
void encode_upload_record(const UploadRecord& record, unsigned char* bytes);
UploadRecord decode_upload_record(const unsigned char* bytes);

// Today's date as MM/DD/YY in a buffer the next call overwrites.
const char* listing_date();

// Builds the incoming file's record (with its description from the archive) and adds it to the
// current directory's listing, taking the replaced file's entry out when replace mode is on. An
// append writes the record and then the header in place; a change that moves entries writes the
// new listing beside the old one and renames it into place. Failures are not reported.
void add_to_listing(const char* file, const char* replaces, const char* desc);
