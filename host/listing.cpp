#include "host/listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/block_file.h"
#include "host/bytes.h"
#include "host/in_place.h"
#include "platform/dos.h"

static_assert(kUploadFileNameOffset + kUploadFileNameSize == kUploadDescriptionOffset);
static_assert(kUploadDescriptionOffset + kUploadDescriptionSize == kUploadDateOffset);
static_assert(kUploadDateOffset + kUploadDateSize == kUploadOriginOffset);
static_assert(kUploadFlagsOffset + 2 == kUploadTimeOffset);
static_assert(kUploadTimeOffset + 4 == kUploadSizeOffset);

namespace {

// A record's char arrays need not hold a terminator; the field never takes more than size - 1.
template <size_t N>
void put_text_field(unsigned char* field, const char (&text)[N]) {
    char terminated[N + 1];
    std::memcpy(terminated, text, N);
    terminated[N] = '\0';
    put_string_field(field, N, terminated);
}

}  // namespace

void encode_upload_record(const UploadRecord& record, unsigned char* bytes) {
    std::memset(bytes, 0, kUploadRecordSize);
    put_text_field(bytes + kUploadFileNameOffset, record.file_name);
    put_text_field(bytes + kUploadDescriptionOffset, record.description);
    put_text_field(bytes + kUploadDateOffset, record.date);
    put_text_field(bytes + kUploadOriginOffset, record.origin);
    put_u16le(bytes + kUploadFlagsOffset, record.flags);
    put_u32le(bytes + kUploadTimeOffset, record.upload_time);
    put_u32le(bytes + kUploadSizeOffset, record.size);
}

UploadRecord decode_upload_record(const unsigned char* bytes) {
    UploadRecord record;
    get_string_field(bytes + kUploadFileNameOffset, kUploadFileNameSize, record.file_name,
                     kUploadFileNameSize);
    get_string_field(bytes + kUploadDescriptionOffset, kUploadDescriptionSize, record.description,
                     kUploadDescriptionSize);
    get_string_field(bytes + kUploadDateOffset, kUploadDateSize, record.date, kUploadDateSize);
    get_string_field(bytes + kUploadOriginOffset, kUploadOriginSize, record.origin,
                     kUploadOriginSize);
    record.flags = get_u16le(bytes + kUploadFlagsOffset);
    record.upload_time = get_u32le(bytes + kUploadTimeOffset);
    record.size = get_u32le(bytes + kUploadSizeOffset);
    return record;
}

const char* listing_date() {
    static char date[kUploadDateSize];
    DosDate today = dos_today();
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", today.month, today.day, today.year % 100);
    copy_text(date, sizeof date, text);
    return date;
}

namespace {

int64_t record_offset(int64_t index) {
    return static_cast<int64_t>(kUploadRecordSize) * index;
}

struct ListingHeader {
    unsigned char bytes[kUploadRecordSize];  // record 0 as stored, patched in count and time only
    int64_t count;                           // entries, never more than the whole records present
};

ListingHeader header_of(const ListingWalk& walk) {
    ListingHeader header;
    std::memcpy(header.bytes, walk.header, sizeof header.bytes);
    header.count = walk.count;
    return header;
}

// The damage that the header's count and the file's length show, in the order of their offsets.
void note_shape_damage(int64_t length, ListingWalk& walk) {
    if (length < static_cast<int64_t>(kUploadRecordSize)) {
        if (length > 0)
            walk.damage.push_back({ListingDamageKind::cut_off_header, 0});
        return;
    }
    const int64_t records_end = record_offset(walk.records + 1);
    if (walk.stored_count > walk.records)
        walk.damage.push_back({ListingDamageKind::count_past_records, records_end});
    if (walk.stored_count < walk.records)
        walk.damage.push_back(
            {ListingDamageKind::records_past_count, record_offset(walk.stored_count + 1)});
    if (records_end < length)
        walk.damage.push_back({ListingDamageKind::cut_off_record, records_end});
}

// An entry's name as callers compare it: the field up to its terminator, at most 12 characters
// (a damaged field without one still gives a terminated name).
void entry_name(const unsigned char* record, char (&name)[kUploadFileNameSize]) {
    get_string_field(record + kUploadFileNameOffset, kUploadFileNameSize, name,
                     kUploadFileNameSize);
}

// The header's time is the listing's date for the host's new-file scans: it never goes back, so a
// listing whose header a later upload dated stays as new as that.
void set_header_fields(ListingHeader& header, int64_t count,
                       const std::vector<UploadRecord>& added) {
    header.count = count;
    put_u32le(header.bytes + kUploadSizeOffset, static_cast<uint32_t>(count));
    uint32_t time = get_u32le(header.bytes + kUploadTimeOffset);
    for (const UploadRecord& record : added)
        time = std::max(time, record.upload_time);
    put_u32le(header.bytes + kUploadTimeOffset, time);
}

bool write_header(DosFile file, const ListingHeader& header) {
    return dos_seek(file, 0) && dos_write(file, header.bytes, sizeof header.bytes) ==
                                    static_cast<long>(sizeof header.bytes);
}

void write_records(BlockWriter& writer, const std::vector<UploadRecord>& records) {
    unsigned char bytes[kUploadRecordSize];
    for (const UploadRecord& record : records) {
        encode_upload_record(record, bytes);
        write_block_bytes(writer, bytes, sizeof bytes);
    }
}

// Notes the entry of that number, whose name is name and record bytes, when taken_out takes it.
void note_if_taken(const std::function<bool(const char*)>& taken_out, int64_t number,
                   const char* name, const unsigned char* bytes, std::vector<int64_t>& taken,
                   std::vector<UploadRecord>& removed) {
    if (!taken_out || !taken_out(name))
        return;
    taken.push_back(number);
    removed.push_back(decode_upload_record(bytes));
}

// The visit that finds the entries to take out: their numbers, and their records for the caller.
// None without a rule, so that the walk reads only the header.
// With an index, every name is also noted in it.
std::function<void(int64_t, const unsigned char*)> find_removals(
    const std::function<bool(const char*)>& taken_out, std::vector<int64_t>& taken,
    std::vector<UploadRecord>& removed, ListingIndex* index) {
    if (!taken_out && index == nullptr)
        return {};
    return [&taken_out, &taken, &removed, index](int64_t number, const unsigned char* bytes) {
        char name[kUploadFileNameSize];
        entry_name(bytes, name);
        if (index != nullptr)
            index->names.push_back(indexed_hash(name));
        note_if_taken(taken_out, number, name, bytes, taken, removed);
    };
}

// Whether the index stands for the file as the reader sees it: it holds, its length is the file's,
// and the header, read into walk, counts as many entries as it names in a file without damage.
bool index_stands_for(BlockReader& reader, const ListingIndex& index, ListingWalk& walk) {
    return index_holds(index) && reader.length == index.length && walk_listing(reader, walk, {}) &&
           walk.damage.empty() && walk.count == static_cast<int64_t>(index.names.size());
}

// Visits each entry the index gives a hash that wanted may hold, with its number and its record
// read from the file, so that the visit confirms the name itself; false when a read fails.
template <typename Wanted, typename Visit>
bool visit_indexed(BlockReader& reader, const ListingIndex& index, Wanted wanted, Visit visit) {
    for (size_t i = 0; i < index.names.size(); ++i) {
        if (!wanted(index.names[i]))
            continue;
        const int64_t number = static_cast<int64_t>(i) + 1;
        const unsigned char* bytes =
            read_block_bytes(reader, record_offset(number), kUploadRecordSize);
        if (bytes == nullptr)
            return false;
        visit(number, bytes);
    }
    return true;
}

// The entries to take out found by the index alone, reading only the header and the entries whose
// names have a hash remove may take: false (nothing found) when the index does not stand for the
// file as the reader sees it.
bool take_indexed(BlockReader& reader, const ListingIndex& index,
                  const std::unordered_set<uint64_t>& removal_hashes,
                  const std::function<bool(const char*)>& taken_out, ListingWalk& walk,
                  std::vector<int64_t>& taken, std::vector<UploadRecord>& removed) {
    if (!index_stands_for(reader, index, walk))
        return false;
    if (!taken_out || removal_hashes.empty())
        return true;
    char name[kUploadFileNameSize];
    const WantedNames wanted = wanted_names(removal_hashes);
    return visit_indexed(
        reader, index, [&](uint32_t hash) { return may_be_wanted(wanted, hash); },
        [&](int64_t number, const unsigned char* bytes) {
            entry_name(bytes, name);
            note_if_taken(taken_out, number, name, bytes, taken, removed);
        });
}

// The index after the update: the taken entries out, the added ones in their place in the order,
// and the file's new length; not known when the update failed, the file was not sound before or
// no watch vouches for it.
// The update's own changes are marked seen while the lock is still held.
void learn_update(ListingIndex& index, DosFile file, bool updated,
                  const std::vector<int64_t>& taken, const std::vector<UploadRecord>& added,
                  bool new_first) {
    const int64_t length = updated ? dos_file_length(file) : -1;
    index.known = index.watch != kNoWatch && length >= 0;
    if (!index.known) {
        index.names.clear();
        index.names.shrink_to_fit();
        index.filter.clear();
        return;
    }
    // In place: the index is the run's largest record of a listing, and is not to be held twice.
    std::vector<uint32_t>& names = index.names;
    size_t kept = 0;
    size_t next_taken = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (next_taken < taken.size() && taken[next_taken] == static_cast<int64_t>(i) + 1) {
            ++next_taken;
            continue;
        }
        names[kept++] = names[i];
    }
    names.resize(kept);
    std::vector<uint32_t> added_names;
    for (const UploadRecord& record : added)
        added_names.push_back(indexed_hash(
            std::string_view(record.file_name, strnlen(record.file_name, kUploadFileNameSize))));
    make_room(names, added_names.size());
    if (new_first)
        names.insert(names.begin(), added_names.rbegin(), added_names.rend());
    else
        names.insert(names.end(), added_names.begin(), added_names.end());
    note_listed(index, added_names);
    index.length = length;
    dos_mark_file_seen(index.watch);
}

// Each write of an append ends on a record boundary: cut short at any write, it leaves whole
// records past the count, which the count rules mend, and never a cut-off record.
constexpr size_t kWholeRecordsBlockSize = kFileBlockSize / kUploadRecordSize * kUploadRecordSize;

// The file as an append found it, to put back when the append fails.
struct ListingStart {
    int64_t length = 0;
    std::string first_bytes;  // the header as stored, or all of a file shorter than one
};

// Puts back the start and the length of the listing after a failed append. The header goes first:
// cut short in between, the old header still counts only records that are there.
void cut_back(DosFile file, const ListingStart& start, bool header_written) {
    if (header_written && !start.first_bytes.empty()) {
        if (!dos_seek(file, 0) ||
            dos_write(file, start.first_bytes.data(), start.first_bytes.size()) !=
                static_cast<long>(start.first_bytes.size()))
            return;
    }
    if (dos_set_length(file, start.length))
        dos_flush(file);
}

// Writes the records after the last counted entry and then the header that counts them, each
// flushed: on disk the records must come before the header, and the header before the caller
// deletes anything the new entries stand for. Cut short at any point, the listing still reads as
// before: the count rules. A failure puts the old bytes back.
bool append_records(DosFile file, ListingHeader& header, const std::vector<UploadRecord>& added,
                    const ListingStart& start) {
    bool written = dos_seek(file, record_offset(header.count + 1));
    if (written) {
        BlockWriter writer;
        start_block_writer(writer, file, kWholeRecordsBlockSize);
        write_records(writer, added);
        written = finish_block_writer(writer) && dos_flush(file);
    }
    if (!written) {
        cut_back(file, start, false);
        return false;
    }
    set_header_fields(header, header.count + static_cast<int64_t>(added.size()), added);
    if (write_header(file, header) && dos_flush(file))
        return true;
    // The new header may sit in the cache although it could not be made durable: the caller is told
    // the entries are not listed, so the listing must not count them either.
    cut_back(file, start, true);
    return false;
}

// The entries from number first on as they are to stand: the old ones without the taken (later
// ones move up) and the added records, newest first at record 1 or last, then the bytes that
// followed the counted entries, as they were.
struct ListingTail {
    int64_t first = 1;
    int64_t new_count = 0;
    int64_t trailing = 0;  // bytes after the counted entries
};

bool write_listing_tail(BlockReader& source, int64_t old_count, const std::vector<int64_t>& taken,
                        const std::vector<UploadRecord>& added, bool new_first,
                        const ListingTail& tail, BlockWriter& writer) {
    if (new_first)
        write_records(writer, std::vector<UploadRecord>(added.rbegin(), added.rend()));
    int64_t next = tail.first;
    for (int64_t index : taken) {
        if (!copy_block_range(source, record_offset(next), record_offset(index - next), writer))
            return false;
        next = index + 1;
    }
    const int64_t entries_end = record_offset(old_count + 1);
    if (!copy_block_range(source, record_offset(next), entries_end - record_offset(next), writer))
        return false;
    if (!new_first)
        write_records(writer, added);
    return copy_block_range(source, entries_end, tail.trailing, writer);
}

// Rewrites the listing in place from the first entry that changes on: the first taken one, or
// record 1 when new entries go first; the header too. The old entries before it are not touched.
bool rewrite_listing(const std::string& path, DosFile file, BlockReader& source,
                     ListingHeader header, const std::vector<int64_t>& taken,
                     const std::vector<UploadRecord>& added, bool new_first) {
    const int64_t old_count = header.count;
    ListingTail tail;
    tail.first = (new_first && !added.empty()) || taken.empty() ? 1 : taken.front();
    tail.new_count =
        old_count - static_cast<int64_t>(taken.size()) + static_cast<int64_t>(added.size());
    tail.trailing = std::max<int64_t>(source.length - record_offset(old_count + 1), 0);
    set_header_fields(header, tail.new_count, added);
    std::vector<RewritePiece> pieces;
    pieces.push_back({0, static_cast<int64_t>(kUploadRecordSize), [&](BlockWriter& writer) {
                          write_block_bytes(writer, header.bytes, sizeof header.bytes);
                          return true;
                      }});
    pieces.push_back(
        {record_offset(tail.first), record_offset(tail.new_count - tail.first + 1) + tail.trailing,
         [&](BlockWriter& writer) {
             return write_listing_tail(source, old_count, taken, added, new_first, tail, writer);
         }});
    return rewrite_in_place(path, file, pieces, record_offset(tail.new_count + 1) + tail.trailing);
}

}  // namespace

bool walk_listing(BlockReader& reader, ListingWalk& walk,
                  const std::function<void(int64_t number, const unsigned char* record)>& visit) {
    walk = ListingWalk{};
    if (reader.length >= static_cast<int64_t>(kUploadRecordSize)) {
        const unsigned char* bytes = read_block_bytes(reader, 0, kUploadRecordSize);
        if (bytes == nullptr)
            return false;
        std::memcpy(walk.header, bytes, kUploadRecordSize);
        walk.records = reader.length / static_cast<int64_t>(kUploadRecordSize) - 1;
    }
    walk.stored_count = get_u32le(walk.header + kUploadSizeOffset);
    walk.header_time = get_u32le(walk.header + kUploadTimeOffset);
    // The whole 32-bit count, so that listings past 32767 entries stay intact. A count beyond the
    // records present would make the program act on records that are not there.
    walk.count = std::min<int64_t>(walk.stored_count, walk.records);
    note_shape_damage(reader.length, walk);
    for (int64_t entry = 1; visit && entry <= walk.count; ++entry) {
        const unsigned char* bytes =
            read_held_bytes(reader, record_offset(entry), kUploadRecordSize);
        if (bytes == nullptr)
            return false;
        visit(entry, bytes);
    }
    return true;
}

bool scan_listing_names(const std::string& path,
                        const std::function<void(const char* name12)>& visit, int64_t& count,
                        const std::function<void(int64_t)>& before, int lock_wait_seconds,
                        std::string* failure, ListingIndex* index) {
    count = 0;
    std::string reason;
    DosFile file = open_locked_for_reading(path, lock_wait_seconds, reason);
    if (failure != nullptr)
        *failure = reason;
    if (file == kNoFile)
        return reason.empty() && dos_file_time(path) < 0;  // a missing file is an empty listing
    if (index != nullptr)
        start_index_read(*index, file);
    BlockReader reader;
    ListingWalk walk;
    char name[kUploadFileNameSize];
    bool read = start_block_reader(reader, file) &&
                walk_listing(reader, walk, [&](int64_t number, const unsigned char* record) {
                    if (number == 1 && before)
                        before(walk.count);
                    if (number == 1 && index != nullptr)
                        index->names.reserve(static_cast<size_t>(walk.count));
                    entry_name(record, name);
                    if (index != nullptr)
                        index->names.push_back(indexed_hash(name));
                    visit(name);
                });
    if (index != nullptr) {
        index->known = index->watch != kNoWatch && read && walk.damage.empty();
        index->length = reader.length;
        if (!index->known) {
            index->names.clear();
            index->names.shrink_to_fit();
        } else
            note_listed(*index, {});
    }
    dos_close(file);
    if (read)
        count = walk.count;
    return read;
}

bool count_indexed_entries(const std::string& path, const ListingIndex& index, uint32_t hash,
                           const std::function<bool(const char* name12)>& matches, int64_t& count,
                           int lock_wait_seconds) {
    count = 0;
    if (std::find(index.names.begin(), index.names.end(), hash) == index.names.end())
        return true;
    std::string failure;
    DosFile file = open_locked_for_reading(path, lock_wait_seconds, failure);
    if (file == kNoFile)
        return false;
    // A lookup reads a record or two: each on its own rather than in blocks. The index was known
    // only of a sound file, and the watch vouches for its bytes while its length stays.
    bool read = index_holds(index) && dos_file_length(file) == index.length;
    unsigned char bytes[kUploadRecordSize];
    char name[kUploadFileNameSize];
    int64_t confirmed = 0;
    for (size_t i = 0; read && i < index.names.size(); ++i) {
        if (index.names[i] != hash)
            continue;
        read = dos_read_at(file, record_offset(static_cast<int64_t>(i) + 1), bytes, sizeof bytes) ==
               static_cast<long>(sizeof bytes);
        if (!read)
            break;
        entry_name(bytes, name);
        confirmed += matches(name) ? 1 : 0;
    }
    dos_close(file);
    if (read)
        count = confirmed;
    return read;
}

namespace {

// The entry that a cut-off record at offset would be, when the header counts it; 0 when not.
int64_t counted_entry_at(const ListingWalk& walk, int64_t offset) {
    const int64_t entry = offset / static_cast<int64_t>(kUploadRecordSize);
    return entry >= 1 && entry <= static_cast<int64_t>(walk.stored_count) ? entry : 0;
}

}  // namespace

bool listing_mends(const ListingWalk& walk, const ListingDamage& damage) {
    return damage.kind != ListingDamageKind::cut_off_record ||
           counted_entry_at(walk, damage.offset) == 0;
}

std::string listing_damage_reason(const ListingWalk& walk, const ListingDamage& damage) {
    switch (damage.kind) {
        case ListingDamageKind::cut_off_header:
            return "the header is cut off";
        case ListingDamageKind::count_past_records:
            return "the header counts more entries than the file holds";
        case ListingDamageKind::records_past_count:
            return "records follow the entries the header counts";
        case ListingDamageKind::cut_off_record:
            break;
    }
    const int64_t entry = counted_entry_at(walk, damage.offset);
    if (entry == 0)
        return "the file ends in a cut-off record past the entries the header counts";
    return "the file ends inside entry " + std::to_string(entry) + ", which the header counts";
}

namespace {

// The first damage the listing's rules do not mend, as the update reports it; "" when none.
std::string unmended_damage(const std::string& path, const ListingWalk& walk) {
    for (const ListingDamage& found : walk.damage)
        if (!listing_mends(walk, found))
            return damaged_file_message(path, found.offset, listing_damage_reason(walk, found));
    return "";
}

}  // namespace

std::string unmended_listing_damage(const std::string& path, int lock_wait_seconds) {
    std::string failure;
    DosFile file = open_locked_for_reading(path, lock_wait_seconds, failure);
    if (file == kNoFile)
        return failure;
    BlockReader reader;
    ListingWalk walk;
    const bool read = start_block_reader(reader, file) && walk_listing(reader, walk, {});
    dos_close(file);
    return read ? unmended_damage(path, walk) : "";
}

bool update_listing(const std::string& path, const std::function<bool(const char* name12)>& remove,
                    const std::vector<UploadRecord>& added, std::vector<UploadRecord>& removed,
                    std::string* damage, const ListingUpdateOptions& options) {
    removed.clear();
    DosFile file = kNoFile;
    std::string failure;
    const UpdateOpening opening =
        open_locked_for_update(path, !added.empty(), options.lock_wait_seconds, file, failure);
    if (opening == UpdateOpening::failed && damage != nullptr)
        *damage = failure;
    if (opening == UpdateOpening::nothing_to_do || opening == UpdateOpening::failed)
        return opening == UpdateOpening::nothing_to_do;
    const bool created = opening == UpdateOpening::created;
    BlockReader reader;
    ListingWalk walk;
    std::vector<int64_t> taken;
    bool done = start_block_reader(reader, file);
    ListingIndex* index = options.index;
    const bool indexed =
        done && index != nullptr && options.removal_hashes != nullptr &&
        take_indexed(reader, *index, *options.removal_hashes, remove, walk, taken, removed);
    if (done && !indexed) {
        taken.clear();
        removed.clear();
        if (index != nullptr) {
            start_index_read(*index, file);
            index->names.reserve(static_cast<size_t>(
                std::max<int64_t>(reader.length / static_cast<int64_t>(kUploadRecordSize) - 1, 0)));
        }
        done = walk_listing(reader, walk, find_removals(remove, taken, removed, index));
    }
    const bool clean_before = done && walk.damage.empty();
    const std::string refusal = done ? unmended_damage(path, walk) : "";
    ListingHeader header = header_of(walk);
    if (!refusal.empty()) {
        if (damage != nullptr)
            *damage = refusal;
        done = false;
    } else if (done && taken.empty() && (!options.new_first || added.empty())) {
        ListingStart start;
        start.length = reader.length;
        const size_t first =
            static_cast<size_t>(std::min<int64_t>(reader.length, kUploadRecordSize));
        const unsigned char* bytes = first == 0 ? nullptr : read_block_bytes(reader, 0, first);
        if (bytes != nullptr)
            start.first_bytes.assign(reinterpret_cast<const char*>(bytes), first);
        done = (first == 0 || bytes != nullptr) &&
               (added.empty() || append_records(file, header, added, start));
        // A new file's name must be as durable as the entries in it (as after a rename, a failed
        // directory flush leaves the entries written and is not a failure of the update).
        if (done && created)
            dos_flush_directory_of(path);
    } else if (done) {
        done = rewrite_listing(path, file, reader, header, taken, added, options.new_first);
        if (done && created)
            dos_flush_directory_of(path);
    }
    if (index != nullptr)
        learn_update(*index, file, done && clean_before, taken, added, options.new_first);
    // Everything written was flushed before: an error on closing cannot lose any of it.
    dos_close(file);
    if (!done)
        removed.clear();
    return done;
}
