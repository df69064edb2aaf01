// A host directory's listing file (.DIR): record 0 is the header, then the file entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/block_file.h"
#include "host/in_place.h"
#include "host/listing_index.h"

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
    char file_name[kUploadFileNameSize];  // listing form, 12 characters, or "!"
    char description[kUploadDescriptionSize];
    char date[kUploadDateSize];  // MM/DD/YY
    char origin[kUploadOriginSize];
    uint16_t flags;
    uint32_t upload_time;  // seconds since 1970
    uint32_t size;         // bytes; all bits set when the file could not be opened
};

// Encodes every field into a zeroed 144-byte record.
void encode_upload_record(const UploadRecord& record, unsigned char* bytes);
UploadRecord decode_upload_record(const unsigned char* bytes);

// Today's date as MM/DD/YY in a buffer the next call overwrites.
const char* listing_date();

// What can be wrong with a listing's shape. Each is found at a byte offset of the file.
enum class ListingDamageKind {
    cut_off_header,      // the file is shorter than one record (offset 0): it reads as empty
    count_past_records,  // the header counts more entries than the whole records present (offset:
                         // the end of those records, where the first missing entry would start)
    records_past_count,  // whole records follow the counted entries (offset: the first of them);
                         // they are no entries, as an append cut short before its header leaves
    cut_off_record,      // the file ends inside a record (offset: the start of that record)
};

struct ListingDamage {
    ListingDamageKind kind;
    int64_t offset;
};

// What a walk of a listing finds besides the entries.
struct ListingWalk {
    unsigned char header[kUploadRecordSize] = {};  // record 0 as stored; all zero when cut off
    uint32_t stored_count = 0;                     // the header's count field as stored
    uint32_t header_time = 0;                      // the header's upload time field
    int64_t records = 0;                           // whole records after the header
    int64_t count = 0;  // the entries: the stored count capped at the whole records present
    std::vector<ListingDamage> damage;  // in the order of their offsets
};

// The one reading of a listing: fills walk from the header and the length (all of it before the
// first visit, so a visitor may look at it), then visits entries 1..count in order with their
// 144 bytes (valid during the call). Without a visit only the header is read. False on a read
// error.
bool walk_listing(BlockReader& reader, ListingWalk& walk,
                  const std::function<void(int64_t number, const unsigned char* record)>& visit);

// Visits each entry's name as callers compare it (up to its terminator, at most 12 characters) in
// order, holding the listing's exclusive flock (waited for up to lock_wait_seconds); count gets
// the entries' number and before, when given, that number ahead of the first name (to make room
// at once). A missing file is an empty listing. False on a read error or when the lock is not had
// (failure, when given, then says so). With index, the read is what the index learns, sized to
// the entries: known afterwards when the listing was read whole and sound (emptied when not).
bool scan_listing_names(const std::string& path,
                        const std::function<void(const char* name12)>& visit, int64_t& count,
                        const std::function<void(int64_t)>& before = {},
                        int lock_wait_seconds = kDefaultHostLockWaitSeconds,
                        std::string* failure = nullptr, ListingIndex* index = nullptr);

// Counts the counted entries of the listing at path whose name matches confirms, among those the
// index gives the indexed_hash hash: their records are read under the listing's flock, so that two
// names of one hash are never taken for each other. 0 without a read when the index gives no entry
// that hash. False when the index does not stand for the file as it is now, the lock is not had or
// a read fails (count is then 0, and the caller reads the listing itself).
bool count_indexed_entries(const std::string& path, const ListingIndex& index, uint32_t hash,
                           const std::function<bool(const char* name12)>& matches, int64_t& count,
                           int lock_wait_seconds = kDefaultHostLockWaitSeconds);

// Whether the listing's own rules mend the damage a walk found, so that an update may go on over
// it: a file shorter than a record reads as empty, a count past the records is capped at them, and
// whatever follows the counted entries (whole records or a cut-off one, as an append cut short
// before its header leaves them) is no entry. A cut-off record that the header counts is not
// mended: the file has lost bytes of an entry the host lists, and is left to the sysop.
bool listing_mends(const ListingWalk& walk, const ListingDamage& damage);

// What the damage is, in a few words for the sysop ("the file ends inside entry 3, which the
// header counts").
std::string listing_damage_reason(const ListingWalk& walk, const ListingDamage& damage);

// The first damage of the listing at path that its rules do not mend, as damaged_file_message
// gives it, or "" when there is none (also when the file is missing or cannot be read: an update
// then tells). Reads the header and the length only, under the listing's flock; a lock not had
// within lock_wait_seconds gives the reason it was not. A caller that changes another file along
// with the listing asks first, so that a refused listing leaves both as they were.
std::string unmended_listing_damage(const std::string& path,
                                    int lock_wait_seconds = kDefaultHostLockWaitSeconds);

// How an update takes the listing: how long it waits for the host's lock, and where new entries go.
struct ListingUpdateOptions {
    int lock_wait_seconds = kDefaultHostLockWaitSeconds;
    bool new_first = false;  // at record 1, the last added first, as the host lists its uploads
    // What the run knows of the listing, used while it holds and kept true by the update; with it,
    // removal_hashes holds the listing_key_hash of every name remove may take out, so that only
    // the entries of those hashes are read.
    ListingIndex* index = nullptr;
    const std::unordered_set<uint64_t>* removal_hashes = nullptr;
    // Where a caller that updates several listings keeps what it knows of each (and of each .EXT).
    ListingIndexes* indexes = nullptr;
};

// One batch of changes, all under the listing's exclusive flock (a lock not had within the wait
// fails the update with damage saying so): every counted entry whose name satisfies remove is
// taken out, then the added records are appended in order (or, with new_first, put at record 1,
// the last added first); the header's count is set and its upload time becomes the latest of its
// own and the added records' (unchanged when none is added); its other 136 bytes and any bytes
// after the counted entries survive. When nothing is taken out (and nothing goes first): the
// records are written after the last counted entry in whole records and flushed, then the header
// is written and flushed (a cut anywhere leaves the old listing: the count rules); an append that
// fails is cut back to the old length with the old header. Otherwise the listing is rewritten in
// place from the first entry that changes on, and its header (rewrite_in_place: a cut anywhere is
// finished by the next update or read). A missing file is created when something is added (a
// batch that changes nothing writes nothing). A listing with damage its rules do not mend
// (listing_mends) is not changed at all: the update fails and, when damage is given, sets it to the
// reason. remove sees each name as a NUL-terminated string of at most 12 characters, once per
// entry. removed receives the entries taken out, in order. False on any failure; the listing then
// reads as before (or, when the rewrite could not be finished once begun, as the next opening
// finishes it).
bool update_listing(const std::string& path, const std::function<bool(const char* name12)>& remove,
                    const std::vector<UploadRecord>& added, std::vector<UploadRecord>& removed,
                    std::string* damage = nullptr, const ListingUpdateOptions& options = {});
