/*
 * Turns a set of planned imports into one checksummed byte image, writes it through a replacement
 * file and reads it back with a verdict of absent, damaged or present. The image is the magic, a
 * version, an import count, the imports and a CRC-32 of all before it, with integers in
 * little-endian order. Writer and reader hold no description of the layout in common, so the order
 * of the put calls and the order of the reads must change together. Decoding first checks the CRC,
 * then walks the fields with a reader whose failure sticks, so one test at the end covers them
 * all.
 */
#include "import/journal.h"

#include <cstdint>
#include <cstring>

#include "host/bytes.h"
#include "import/crc32.h"
#include "platform/dos.h"

namespace {

constexpr char kMagic[] = "KESTRAN journal\x1A";
constexpr size_t kMagicSize = 16;
constexpr uint32_t kVersion = 2;
// Still accepted on reading: such a journal ends each import after its replaced names. Writing
// uses kVersion only.
constexpr uint32_t kVersionWithoutIdentities = 1;
constexpr uint32_t kStringLimit = 16u << 20;  // no field of a sound journal comes near this
constexpr int64_t kJournalSizeLimit = 256ll << 20;
// The literal is 16 characters plus its terminating zero, which is not written to the journal.
static_assert(sizeof kMagic == kMagicSize + 1);

void put_u32(std::vector<unsigned char>& out, uint32_t value) {
    unsigned char bytes[4];
    put_u32le(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// Low half first, as FieldReader::u64 reads it: 0x0000000100000002 is stored as 02 00 00 00 01 00
// 00 00.
void put_u64(std::vector<unsigned char>& out, uint64_t value) {
    put_u32(out, static_cast<uint32_t>(value & 0xFFFFFFFFu));
    put_u32(out, static_cast<uint32_t>(value >> 32));
}

void put_string(std::vector<unsigned char>& out, const std::string& text) {
    put_u32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads fields front to back; any read past the end makes the whole decode fail.
struct FieldReader {
    const unsigned char* bytes;
    size_t size;
    size_t offset = 0;
    bool failed = false;

    // Returns a pointer into the caller's buffer, valid only as long as that buffer. Since offset
    // never passes size, the subtraction cannot wrap, whereas offset + count could. After one
    // failure each later call returns null, so callers may read on and test failed once.
    const unsigned char* take(size_t count) {
        if (failed || size - offset < count) {
            failed = true;
            return nullptr;
        }
        const unsigned char* field = bytes + offset;
        offset += count;
        return field;
    }
    uint32_t u32() {
        const unsigned char* field = take(4);
        return field == nullptr ? 0 : get_u32le(field);
    }
    uint64_t u64() {
        // The low half is read in a statement of its own because C++ does not fix which operand of
        // | is evaluated first.
        uint64_t low = u32();
        return low | static_cast<uint64_t>(u32()) << 32;
    }
    // A length of 0 is valid and gives an empty string, as take(0) returns a non-null pointer
    // unless the reader has failed.
    std::string string() {
        uint32_t length = u32();
        if (length > kStringLimit)
            failed = true;
        const unsigned char* field = take(failed ? 0 : length);
        return field == nullptr ? std::string()
                                : std::string(reinterpret_cast<const char*>(field), length);
    }
};

// decode_import mirrors this field order. A field added, dropped or moved needs a new version
// number, or journals already on disk would be misread despite a correct CRC.
void encode_import(std::vector<unsigned char>& out, const PlannedImport& import) {
    for (const std::string* text :
         {&import.tic_path, &import.source_path, &import.download_directory, &import.file_name,
          &import.listing_path, &import.ext_path})
        put_string(out, *text);
    // The record has a fixed size, so no length precedes it.
    unsigned char record[kUploadRecordSize];
    encode_upload_record(import.record, record);
    out.insert(out.end(), record, record + kUploadRecordSize);
    out.push_back(import.has_ext_text ? 1 : 0);
    put_string(out, import.ext_text);
    put_u32(out, static_cast<uint32_t>(import.replaced.size()));
    for (const std::string& name : import.replaced)
        put_string(out, name);
    for (const RecordedFile* file : {&import.source, &import.tic}) {
        out.push_back(file->known ? 1 : 0);
        put_u64(out, static_cast<uint64_t>(file->size));
        put_u32(out, file->crc);
        put_u64(out, file->device);
        put_u64(out, file->inode);
    }
}

RecordedFile decode_recorded_file(FieldReader& reader) {
    RecordedFile file;
    const unsigned char* known = reader.take(1);
    file.known = known != nullptr && *known == 1;
    file.size = static_cast<int64_t>(reader.u64());
    file.crc = reader.u32();
    file.device = reader.u64();
    file.inode = reader.u64();
    return file;
}

// After a failed read the result is only partly filled; decode_journal discards it.
PlannedImport decode_import(FieldReader& reader, uint32_t version) {
    PlannedImport import;
    for (std::string* text : {&import.tic_path, &import.source_path, &import.download_directory,
                              &import.file_name, &import.listing_path, &import.ext_path})
        *text = reader.string();
    if (const unsigned char* record = reader.take(kUploadRecordSize))
        import.record = decode_upload_record(record);
    const unsigned char* flag = reader.take(1);
    import.has_ext_text = flag != nullptr && *flag == 1;
    import.ext_text = reader.string();
    uint32_t replaced = reader.u32();
    // Testing failed here stops a false count, which could be as high as 4294967295, from adding
    // empty names long after the bytes ran out.
    for (uint32_t i = 0; i < replaced && !reader.failed; ++i)
        import.replaced.push_back(reader.string());
    // For version 1 both identities keep their default values; reading them would consume bytes of
    // the next import.
    if (version != kVersionWithoutIdentities) {
        import.source = decode_recorded_file(reader);
        import.tic = decode_recorded_file(reader);
    }
    return import;
}

}  // namespace

std::string journal_path(const std::string& data_directory) {
    return data_directory + "KESTRAN.JNL";
}

std::vector<unsigned char> encode_journal(const Journal& journal) {
    std::vector<unsigned char> out(kMagic, kMagic + kMagicSize);
    put_u32(out, kVersion);
    put_u32(out, static_cast<uint32_t>(journal.imports.size()));
    for (const PlannedImport& import : journal.imports)
        encode_import(out, import);
    // The CRC is computed before put_u32 appends it, so it covers everything but itself.
    put_u32(out, crc32_update(0, out.data(), out.size()));
    return out;
}

std::optional<Journal> decode_journal(const unsigned char* bytes, size_t size) {
    // The smallest journal is 28 bytes: 16 of magic and 4 each for version, count and CRC. This
    // test also keeps size - 4 below from wrapping.
    if (size < kMagicSize + 12 || std::memcmp(bytes, kMagic, kMagicSize) != 0)
        return std::nullopt;
    if (crc32_update(0, bytes, size - 4) != get_u32le(bytes + size - 4))
        return std::nullopt;
    // The reader ends before the CRC, so no field can run into it.
    FieldReader reader{bytes, size - 4};
    reader.take(kMagicSize);
    const uint32_t version = reader.u32();
    if (version != kVersion && version != kVersionWithoutIdentities)
        return std::nullopt;
    uint32_t count = reader.u32();
    Journal journal;
    for (uint32_t i = 0; i < count && !reader.failed; ++i)
        journal.imports.push_back(decode_import(reader, version));
    // Bytes left over after the last import are refused too: the count and the contents must agree
    // exactly.
    if (reader.failed || reader.offset != reader.size)
        return std::nullopt;
    return journal;
}

// Once the replacement is begun, each path ends it by either abandoning or committing, and a short
// write counts as a failure. True means the commit succeeded.
bool write_journal(const std::string& path, const Journal& journal) {
    const std::vector<unsigned char> bytes = encode_journal(journal);
    DosFile file = dos_begin_replacement(path);
    if (file == kNoFile)
        return false;
    if (dos_write(file, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
        dos_abandon_replacement(file);
        return false;
    }
    return dos_commit_replacement(file);
}

// journal is assigned only when the result is present, and damage, which may be null, only when it
// is damaged.
JournalState read_journal(const std::string& path, Journal& journal, std::string* damage) {
    std::string why;
    DosFile file = dos_open_read(path);
    if (file == kNoFile) {
        // The error text is taken before dos_find, a further call that might change the last
        // error.
        why = "it cannot be opened: " + dos_last_error_text();
        // Only a name that the search does not find either counts as absent. A journal that exists
        // but cannot be opened is reported as damaged, so the caller can tell it from having none.
        if (dos_find(path, kDosHidden).empty())
            return JournalState::absent;
        if (damage != nullptr)
            *damage = why;
        return JournalState::damaged;
    }
    int64_t length = dos_file_length(file);
    // A length that is negative, zero or above the limit allocates nothing; exactly 256 MiB is
    // still accepted.
    std::vector<unsigned char> bytes(
        length > 0 && length <= kJournalSizeLimit ? static_cast<size_t>(length) : 0);
    bool read = length > 0 && length <= kJournalSizeLimit &&
                dos_read(file, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
    // The reason is worked out before dos_close, while the last error still belongs to the failed
    // call.
    if (length > 0 && length <= kJournalSizeLimit && !read)
        why = "it cannot be read: " + dos_last_error_text();
    else if (length <= 0)
        why = length == 0 ? "it is empty" : "its length cannot be told: " + dos_last_error_text();
    else if (length > kJournalSizeLimit)
        why = "it is larger than a journal can be";
    dos_close(file);
    std::optional<Journal> decoded =
        read ? decode_journal(bytes.data(), bytes.size()) : std::nullopt;
    if (!decoded) {
        // An empty reason here means that the bytes were read in full but decode_journal refused
        // them.
        if (damage != nullptr)
            *damage = why.empty() ? "its contents are damaged" : why;
        return JournalState::damaged;
    }
    journal = std::move(*decoded);
    return JournalState::present;
}

bool remove_journal(const std::string& path) {
    return dos_delete(path);
}
