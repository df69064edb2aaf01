#include "host/listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/block_file.h"
#include "host/bytes.h"
#include "host/ext_desc.h"
#include "host/listing_names.h"
#include "import/area_lookup.h"
#include "import/extract.h"
#include "import/tic_reader.h"
#include "platform/dos.h"
#include "run/host_config.h"
#include "run/settings.h"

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
    get_string_field(bytes + kUploadFileNameOffset, kUploadFileNameSize, record.file_name, kUploadFileNameSize);
    get_string_field(bytes + kUploadDescriptionOffset, kUploadDescriptionSize, record.description,
                     kUploadDescriptionSize);
    get_string_field(bytes + kUploadDateOffset, kUploadDateSize, record.date, kUploadDateSize);
    get_string_field(bytes + kUploadOriginOffset, kUploadOriginSize, record.origin, kUploadOriginSize);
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

std::string listing_path() {
    return std::string(host_config.data_directory) + current_directory_record.file_name + ".DIR";
}

// Where a rewrite builds the new listing; the host never uses this extension.
std::string listing_temporary_path() {
    return std::string(host_config.data_directory) + current_directory_record.file_name + ".$$D";
}

int64_t record_offset(int64_t index) { return static_cast<int64_t>(kUploadRecordSize) * index; }

// The listing form of a TIC value, in a name field of the record.
void listing_form_of(const char* value, char* name) {
    std::vector<char> buffer(std::max(std::strlen(value) + 1, static_cast<size_t>(kListingNameSize)));
    std::memcpy(buffer.data(), value, std::strlen(value) + 1);
    listing_name(buffer.data());
    copy_text(name, kUploadFileNameSize, buffer.data());
}

uint32_t incoming_file_size(const char* file) {
    DosFile incoming = dos_open_read(std::string(settings.import_directory) + file);
    if (incoming == kNoFile) return kUnknownUploadSize;
    int64_t length = dos_file_length(incoming);
    dos_close(incoming);
    return length < 0 ? kUnknownUploadSize : static_cast<uint32_t>(length);
}

UploadRecord build_upload_record(const char* file, const char* desc) {
    UploadRecord record{};
    listing_form_of(file, record.file_name);
    record.size = incoming_file_size(file);
    copy_text(record.origin, sizeof record.origin, tic.origin);
    copy_text(record.date, sizeof record.date, listing_date());
    copy_text(record.description, sizeof record.description, desc);  // cut to 58 characters
    record.upload_time = static_cast<uint32_t>(dos_time());
    return record;
}

bool names_equal(const char* stored, const char* name) {
    return std::strncmp(stored, name, kUploadFileNameSize) == 0;
}

struct ListingHeader {
    unsigned char bytes[kUploadRecordSize];  // record 0 as stored, patched in count and time only
    int64_t count;                           // entries, never more than the whole records present
};

// Reads record 0; a file shorter than a record has an all-zero header. False on a read error.
bool read_listing_header(DosFile file, ListingHeader& header) {
    std::memset(header.bytes, 0, sizeof header.bytes);
    int64_t length = dos_file_length(file);
    if (length < 0) return false;
    int64_t present = 0;
    if (length >= static_cast<int64_t>(kUploadRecordSize)) {
        if (!dos_seek(file, 0) ||
            dos_read(file, header.bytes, kUploadRecordSize) != static_cast<long>(kUploadRecordSize))
            return false;
        present = length / static_cast<int64_t>(kUploadRecordSize) - 1;
    }
    // The whole 32-bit count, so that listings past 32767 entries stay intact. A count beyond the
    // records present would make the program act on records that are not there.
    header.count = std::min<int64_t>(get_u32le(header.bytes + kUploadSizeOffset), present);
    return true;
}

void set_header_count(ListingHeader& header, int64_t count) {
    header.count = count;
    put_u32le(header.bytes + kUploadSizeOffset, static_cast<uint32_t>(count));
}

// Writes the record after the last entry and then the header that counts it. Cut short at any
// point, the listing still reads as before: the count rules.
bool append_entry(DosFile file, ListingHeader& header, const UploadRecord& record) {
    unsigned char bytes[kUploadRecordSize];
    encode_upload_record(record, bytes);
    int64_t count = header.count + 1;
    if (!dos_seek(file, record_offset(count)) ||
        dos_write(file, bytes, sizeof bytes) != static_cast<long>(sizeof bytes))
        return false;
    // On disk the record must come before the header that counts it.
    if (!dos_flush(file)) return false;
    set_header_count(header, count);
    put_u32le(header.bytes + kUploadTimeOffset, record.upload_time);
    return dos_seek(file, 0) &&
           dos_write(file, header.bytes, sizeof header.bytes) == static_cast<long>(sizeof header.bytes);
}

struct ListingScan {
    int64_t target = 0;  // the first entry of the name to replace, 0 when none is met
    int64_t stop = 0;    // the first entry of the new name (other than the target): nothing is added
};

// Walks the entries in large blocks as far as the first entry of the new record's name.
bool scan_listing(BlockReader& reader, int64_t count, const char* new_name, const char* target,
                  ListingScan& scan) {
    for (int64_t index = 1; index <= count; ++index) {
        const unsigned char* bytes = read_held_bytes(reader, record_offset(index), kUploadRecordSize);
        if (bytes == nullptr) return false;
        const char* name = reinterpret_cast<const char*>(bytes + kUploadFileNameOffset);
        if (names_equal(name, new_name) && !names_equal(name, target)) {
            scan.stop = index;
            return true;
        }
        if (scan.target == 0 && names_equal(name, target)) scan.target = index;
    }
    return true;
}

// Writes the listing with entry `removed` taken out (the later entries move up over it) and, when
// added is given, that record after the last entry. Bytes after the counted entries follow as they
// were.
bool write_listing_without(BlockReader& source, ListingHeader header, int64_t removed,
                           const UploadRecord* added, DosFile destination) {
    int64_t old_count = header.count;
    set_header_count(header, old_count - 1 + (added != nullptr ? 1 : 0));
    if (added != nullptr) put_u32le(header.bytes + kUploadTimeOffset, added->upload_time);

    BlockWriter writer;
    start_block_writer(writer, destination);
    write_block_bytes(writer, header.bytes, sizeof header.bytes);
    int64_t entries_end = record_offset(old_count + 1);
    if (!copy_block_range(source, record_offset(1), record_offset(removed - 1), writer) ||
        !copy_block_range(source, record_offset(removed + 1), entries_end - record_offset(removed + 1),
                          writer))
        return false;
    if (added != nullptr) {
        unsigned char bytes[kUploadRecordSize];
        encode_upload_record(*added, bytes);
        write_block_bytes(writer, bytes, sizeof bytes);
    }
    if (!copy_block_range(source, entries_end, std::max<int64_t>(source.length - entries_end, 0), writer))
        return false;
    return finish_block_writer(writer);
}

// Replace mode: takes the target's entry out and adds the record, unless an entry of the record's
// name comes first (then nothing changes) or after the target (then only the target goes).
// Returns whether the target's entry was taken out.
bool replace_in_listing(DosFile file, ListingHeader& header, const UploadRecord& record,
                        const char* target) {
    BlockReader reader;
    ListingScan scan;
    if (!start_block_reader(reader, file) ||
        !scan_listing(reader, header.count, record.file_name, target, scan))
        return false;
    if (scan.target == 0) {
        if (scan.stop == 0) append_entry(file, header, record);
        return false;
    }
    const UploadRecord* added = scan.stop == 0 ? &record : nullptr;
    return replace_file_contents(listing_path(), listing_temporary_path(), [&](DosFile destination) {
        return write_listing_without(reader, header, scan.target, added, destination);
    });
}

}  // namespace

void add_to_listing(const char* file, const char* replaces, const char* desc) {
    // A Replaces value that did not fit its field names some other file: nothing is replaced.
    bool replacing = std::strcmp(replaces, "0") != 0 && settings.replace_setting != 0 &&
                     !tic.replaces_too_long;
    char target[kUploadFileNameSize] = "";
    if (replacing) listing_form_of(replaces, target);

    UploadRecord record = build_upload_record(file, desc);
    extract_description(record);

    DosFile listing = dos_open_or_create(listing_path());
    if (listing == kNoFile) return;
    ListingHeader header;
    bool target_removed = false;
    if (read_listing_header(listing, header)) {
        if (replacing)
            target_removed = replace_in_listing(listing, header, record, target);
        else
            append_entry(listing, header, record);
    }
    dos_close(listing);
    if (target_removed && !names_equal(target, record.file_name)) ext_remove(target);
}
