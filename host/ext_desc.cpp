#include "host/ext_desc.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/block_file.h"
#include "host/bytes.h"
#include "import/area_lookup.h"
#include "run/host_config.h"

static_assert(kExtDescLengthOffset + 2 == kExtDescHeaderSize);
static_assert(kExtDescNameSize == kExtDescLengthOffset);

void encode_ext_desc_header(const ExtDescHeader& header, unsigned char* bytes) {
    // The name field is kept byte for byte, terminator and padding included.
    std::memcpy(bytes, header.name, kExtDescNameSize);
    put_u16le(bytes + kExtDescLengthOffset, header.length);
}

ExtDescHeader decode_ext_desc_header(const unsigned char* bytes) {
    ExtDescHeader header;
    std::memcpy(header.name, bytes, kExtDescNameSize);
    header.length = get_u16le(bytes + kExtDescLengthOffset);
    return header;
}

std::string ext_file_path() {
    return std::string(host_config.data_directory) + current_directory_record.file_name + ".EXT";
}

namespace {

// Where a compaction builds the new file; the host never uses this extension.
std::string ext_temporary_path() {
    return std::string(host_config.data_directory) + current_directory_record.file_name + ".$$E";
}

// Walks compare every entry's name: the first byte decides for most of them.
bool names_match(const ExtDescHeader& header, const char* name) {
    return header.name[0] == name[0] && std::strncmp(header.name, name, kExtDescNameSize) == 0;
}

enum class ExtStep {
    entry,    // a whole entry: header and all of its text
    end,      // the offset is the end of the file
    damaged,  // a header or text that runs past the end: what follows the offset is no entry
    failed,   // a read error
};

// The entry at offset. Every walk goes from one entry to the next, 15 + L bytes further on, so it
// always moves forward and ends.
ExtStep read_ext_entry(BlockReader& reader, int64_t offset, ExtDescHeader& header) {
    if (offset >= reader.length) return ExtStep::end;
    const unsigned char* bytes = read_held_bytes(reader, offset, kExtDescHeaderSize);
    if (bytes == nullptr) return reader.failed ? ExtStep::failed : ExtStep::damaged;
    header = decode_ext_desc_header(bytes);
    if (offset + static_cast<int64_t>(kExtDescHeaderSize) + header.length > reader.length)
        return ExtStep::damaged;
    return ExtStep::entry;
}

int64_t next_ext_offset(int64_t offset, const ExtDescHeader& header) {
    return offset + static_cast<int64_t>(kExtDescHeaderSize) + header.length;
}

// Walks the chain from its start to the first whole entry of name (with name null, to the end of
// the chain). Returns the step met there: entry (header holds it), end, damaged or failed; offset is
// where that step was taken.
ExtStep walk_to_name(BlockReader& reader, const char* name, int64_t& offset, ExtDescHeader& header) {
    offset = 0;
    ExtStep step;
    while ((step = read_ext_entry(reader, offset, header)) == ExtStep::entry) {
        if (name != nullptr && names_match(header, name)) break;
        offset = next_ext_offset(offset, header);
    }
    return step;
}

// The offset just past the last whole entry of the chain; false on a read error.
bool find_chain_end(BlockReader& reader, int64_t& chain_end) {
    ExtDescHeader header;
    return walk_to_name(reader, nullptr, chain_end, header) != ExtStep::failed;
}

// Whether removing name changes the file: an entry of that name or a damaged end is met. When it
// does not, the chain ends where the file does.
bool removal_changes_file(BlockReader& reader, const char* name, bool& changes) {
    int64_t offset = 0;
    ExtDescHeader header;
    ExtStep step = walk_to_name(reader, name, offset, header);
    changes = step != ExtStep::end;
    return step != ExtStep::failed;
}

// Writes to destination every whole entry whose name is not name, in order, text of any length
// copied through in pieces, and then the added bytes. The copy ends at a damaged entry, so the new
// file is cut at its start.
bool copy_ext_without(BlockReader& source, const char* name, const std::vector<unsigned char>& added,
                      DosFile destination) {
    BlockWriter writer;
    start_block_writer(writer, destination);
    int64_t offset = 0;
    ExtDescHeader header;
    ExtStep step;
    while ((step = read_ext_entry(source, offset, header)) == ExtStep::entry) {
        int64_t entry_size = next_ext_offset(offset, header) - offset;
        if (!names_match(header, name) && !copy_block_range(source, offset, entry_size, writer))
            return false;
        offset += entry_size;
    }
    if (step == ExtStep::failed) return false;
    write_block_bytes(writer, added.data(), added.size());
    return finish_block_writer(writer);
}

// An entry's bytes: header and text (cut at 65535 bytes).
std::vector<unsigned char> encode_ext_entry(const char* name, std::string_view text) {
    ExtDescHeader header{};
    copy_text(header.name, kExtDescNameSize, name);
    header.length = static_cast<uint16_t>(std::min<size_t>(text.size(), UINT16_MAX));
    std::vector<unsigned char> entry(kExtDescHeaderSize + header.length);
    encode_ext_desc_header(header, entry.data());
    std::memcpy(entry.data() + kExtDescHeaderSize, text.data(), header.length);
    return entry;
}

// Writes the entry at the end of the chain; a failed write is cut off again.
bool write_at_chain_end(BlockReader& reader, int64_t chain_end, const std::vector<unsigned char>& entry) {
    int64_t new_end = chain_end + static_cast<int64_t>(entry.size());
    bool written = dos_seek(reader.file, chain_end) &&
                   dos_write(reader.file, entry.data(), entry.size()) == static_cast<long>(entry.size());
    if (!written)
        dos_set_length(reader.file, chain_end);
    else if (new_end < reader.length)
        dos_set_length(reader.file, new_end);
    return written;
}

// Writes the entry after the last whole entry. A damaged last entry (an append cut short) is
// written over, so that no new entry is ever hidden inside its text.
bool append_at_chain_end(BlockReader& reader, const std::vector<unsigned char>& entry) {
    int64_t chain_end = 0;
    return find_chain_end(reader, chain_end) && write_at_chain_end(reader, chain_end, entry);
}

}  // namespace

void ext_append(const char* name, std::string_view text) {
    DosFile file = dos_open_or_create(ext_file_path());
    if (file == kNoFile) return;
    BlockReader reader;
    if (start_block_reader(reader, file)) append_at_chain_end(reader, encode_ext_entry(name, text));
    dos_close(file);
}

bool ext_store(const char* name, std::string_view text) {
    const std::string path = ext_file_path();
    DosFile file = dos_open_or_create(path);
    if (file == kNoFile) return false;
    BlockReader reader;
    bool replaces = false;
    bool stored = false;
    if (start_block_reader(reader, file) && removal_changes_file(reader, name, replaces)) {
        const std::vector<unsigned char> entry = encode_ext_entry(name, text);
        if (replaces)
            stored = replace_file_contents(path, ext_temporary_path(), [&](DosFile destination) {
                return copy_ext_without(reader, name, entry, destination);
            });
        else  // on disk before the listing's flag that points at it; the chain ends the file
            stored = write_at_chain_end(reader, reader.length, entry) && dos_flush(file);
    }
    stored = dos_close(file) && stored;
    return stored;
}

std::optional<std::string> ext_find(const char* name) {
    DosFile file = dos_open_read(ext_file_path());
    if (file == kNoFile) return std::nullopt;
    std::optional<std::string> text;
    BlockReader reader;
    int64_t offset = 0;
    ExtDescHeader header;
    if (start_block_reader(reader, file) && walk_to_name(reader, name, offset, header) == ExtStep::entry) {
        const unsigned char* bytes =
            read_block_bytes(reader, offset + static_cast<int64_t>(kExtDescHeaderSize), header.length);
        if (bytes != nullptr) text.emplace(reinterpret_cast<const char*>(bytes), header.length);
    }
    dos_close(file);
    return text;
}

void ext_remove(const char* name) {
    const std::string path = ext_file_path();
    DosFile file = dos_open_or_create(path);
    if (file == kNoFile) return;
    BlockReader reader;
    bool changes = false;
    if (start_block_reader(reader, file) && removal_changes_file(reader, name, changes) && changes)
        replace_file_contents(path, ext_temporary_path(),
                              [&](DosFile destination) { return copy_ext_without(reader, name, {}, destination); });
    dos_close(file);
}
