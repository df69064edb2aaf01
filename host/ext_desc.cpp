#include "host/ext_desc.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/block_file.h"
#include "host/bytes.h"
#include "host/in_place.h"
#include "platform/dos.h"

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

namespace {

int64_t ext_entry_size(const ExtDescHeader& header) {
    return static_cast<int64_t>(kExtDescHeaderSize) + header.length;
}

// The name field as callers compare it: up to its terminator, at most 12 characters.
void entry_name(const ExtDescHeader& header, char (&name)[kExtDescNameSize]) {
    get_string_field(reinterpret_cast<const unsigned char*>(header.name), kExtDescNameSize, name,
                     kExtDescNameSize);
}

struct ExtRange {
    int64_t offset;
    int64_t size;
};

// What one walk of the chain finds: the entries to take out, where the last whole entry ends and
// the damage that follows it, if any.
struct ExtChain {
    std::vector<ExtRange> taken;
    int64_t end = 0;
    std::optional<ExtDamage> damage;
    bool indexable = true;  // every offset fits an ExtTextsIndex
};

// With an index, every entry is also noted in it (an offset past what it holds leaves it unknown),
// in room made ahead from what the file's length promises and trimmed to the entries at the end.
bool walk_ext_chain(BlockReader& reader, const std::function<bool(const char*)>& taken_out,
                    ExtChain& chain, ExtTextsIndex* index) {
    ExtWalk walk;
    char name[kExtDescNameSize];
    bool indexable = true;
    const bool visits = taken_out || index != nullptr;
    bool read = walk_ext(reader, walk, [&](int64_t offset, const ExtDescHeader& header) {
        if (!visits)
            return;
        entry_name(header, name);
        if (index != nullptr) {
            indexable = indexable && offset <= static_cast<int64_t>(UINT32_MAX);
            make_room_ahead(index->names, offset, reader.length);
            make_room_ahead(index->offsets, offset, reader.length);
            index->names.push_back(indexed_hash(name));
            index->offsets.push_back(static_cast<uint32_t>(offset));
        }
        if (taken_out && taken_out(name))
            chain.taken.push_back({offset, ext_entry_size(header)});
    });
    if (index != nullptr) {
        trim_room(index->names);
        trim_room(index->offsets);
    }
    chain.end = walk.end;
    chain.damage = walk.damage;
    chain.indexable = indexable && walk.end <= static_cast<int64_t>(UINT32_MAX);
    return read;
}

// The entries to take out found by the index alone, reading only the headers of entries whose
// names have a hash remove may take: false (nothing found) when the index does not hold for the
// file as the reader sees it, or a header read is not where the index says.
bool take_indexed(BlockReader& reader, const ExtTextsIndex& index,
                  const std::unordered_set<uint64_t>& removal_hashes,
                  const std::function<bool(const char*)>& taken_out, ExtChain& chain) {
    if (!index_holds(index) || reader.length != index.length)
        return false;
    const WantedNames wanted = wanted_names(removal_hashes);
    char name[kExtDescNameSize];
    for (size_t i = 0; taken_out && !removal_hashes.empty() && i < index.names.size(); ++i) {
        if (!may_be_wanted(wanted, index.names[i]))
            continue;
        const int64_t offset = index.offsets[i];
        const int64_t next = i + 1 < index.offsets.size() ? index.offsets[i + 1] : index.length;
        const unsigned char* bytes = read_held_bytes(reader, offset, kExtDescHeaderSize);
        if (bytes == nullptr)
            return false;
        const ExtDescHeader header = decode_ext_desc_header(bytes);
        if (!is_ext_entry_name(header.name) || offset + ext_entry_size(header) != next)
            return false;
        entry_name(header, name);
        if (taken_out(name))
            chain.taken.push_back({offset, ext_entry_size(header)});
    }
    chain.end = index.length;
    return true;
}

// The index after the update: the taken entries out, those after them moved up, the added ones
// at the end, and the file's new length; not known when the update failed, the file was not sound
// before or it grew past what the index holds. The update's own changes are marked seen while the
// lock is still held.
void learn_update(ExtTextsIndex& index, DosFile file, bool updated, const ExtChain& chain,
                  const std::vector<ExtEntry>& added) {
    const int64_t length = updated ? dos_file_length(file) : -1;
    index.known =
        index.watch != kNoWatch && length >= 0 && length <= static_cast<int64_t>(UINT32_MAX);
    if (!index.known) {
        index.names.clear();
        index.names.shrink_to_fit();
        index.offsets.clear();
        index.offsets.shrink_to_fit();
        return;
    }
    // In place: the index is not to be held twice.
    size_t kept = 0;
    size_t next_taken = 0;
    int64_t moved_up = 0;
    for (size_t i = 0; i < index.names.size(); ++i) {
        if (next_taken < chain.taken.size() && chain.taken[next_taken].offset == index.offsets[i]) {
            moved_up += chain.taken[next_taken++].size;
            continue;
        }
        index.names[kept] = index.names[i];
        index.offsets[kept++] = static_cast<uint32_t>(index.offsets[i] - moved_up);
    }
    index.names.resize(kept);
    index.offsets.resize(kept);
    make_room(index.names, added.size());
    make_room(index.offsets, added.size());
    int64_t offset = chain.end - moved_up;
    for (const ExtEntry& entry : added) {
        index.names.push_back(indexed_hash(entry.name.c_str()));
        index.offsets.push_back(static_cast<uint32_t>(offset));
        offset += static_cast<int64_t>(kExtDescHeaderSize +
                                       std::min<size_t>(entry.text.size(), UINT16_MAX));
    }
    index.length = length;
    dos_mark_file_seen(index.watch);
}

// Each entry goes out whole in one write: an append cut short at any write (a kill, a write that
// fails when not even the cut back can be done) leaves whole entries, never a cut-off one that
// would stop every later update.
void write_ext_entries(BlockWriter& writer, const std::vector<ExtEntry>& entries) {
    std::vector<unsigned char> bytes;
    for (const ExtEntry& entry : entries) {
        ExtDescHeader header{};
        copy_text(header.name, kExtDescNameSize, entry.name.c_str());
        header.length = static_cast<uint16_t>(std::min<size_t>(entry.text.size(), UINT16_MAX));
        bytes.resize(kExtDescHeaderSize + header.length);
        encode_ext_desc_header(header, bytes.data());
        std::memcpy(bytes.data() + kExtDescHeaderSize, entry.text.data(), header.length);
        write_block_piece(writer, bytes.data(), bytes.size());
    }
}

// Writes the entries at the end of the chain, which is the end of the file, and flushes them: on
// disk before the listing's flags that point at them. A failed write is cut off again.
bool append_ext_entries(DosFile file, int64_t chain_end, const std::vector<ExtEntry>& added) {
    BlockWriter writer;
    start_block_writer(writer, file);
    bool written = dos_seek(file, chain_end);
    if (written) {
        write_ext_entries(writer, added);
        written = finish_block_writer(writer) && dos_flush(file);
    }
    if (!written && dos_set_length(file, chain_end))
        dos_flush(file);
    return written;
}

// Writes every entry from the first taken one on but the taken ones, in order, texts of any length
// copied through in pieces, then the added entries.
bool write_ext_tail(BlockReader& source, const ExtChain& chain, const std::vector<ExtEntry>& added,
                    BlockWriter& writer) {
    int64_t next = chain.taken.front().offset;
    for (const ExtRange& range : chain.taken) {
        if (!copy_block_range(source, next, range.offset - next, writer))
            return false;
        next = range.offset + range.size;
    }
    if (!copy_block_range(source, next, chain.end - next, writer))
        return false;
    write_ext_entries(writer, added);
    return true;
}

int64_t ext_entries_size(const std::vector<ExtEntry>& entries) {
    int64_t size = 0;
    for (const ExtEntry& entry : entries)
        size += static_cast<int64_t>(kExtDescHeaderSize +
                                     std::min<size_t>(entry.text.size(), UINT16_MAX));
    return size;
}

// Rewrites the file in place from the first entry taken out on; the entries before it stay as
// they are.
bool rewrite_ext(const std::string& path, DosFile file, BlockReader& source, const ExtChain& chain,
                 const std::vector<ExtEntry>& added) {
    int64_t length = chain.end + ext_entries_size(added);
    for (const ExtRange& range : chain.taken)
        length -= range.size;
    const int64_t first = chain.taken.front().offset;
    return rewrite_in_place(
        path, file,
        {{first, length - first,
          [&](BlockWriter& writer) { return write_ext_tail(source, chain, added, writer); }}},
        length);
}

}  // namespace

bool update_ext(const std::string& path, const std::function<bool(const char* name12)>& remove,
                const std::vector<ExtEntry>& added, std::string* damage, int lock_wait_seconds,
                ExtTextsIndex* index, const std::unordered_set<uint64_t>* removal_hashes) {
    DosFile file = kNoFile;
    std::string failure;
    const UpdateOpening opening =
        open_locked_for_update(path, !added.empty(), lock_wait_seconds, file, failure);
    if (opening == UpdateOpening::failed && damage != nullptr)
        *damage = failure;
    if (opening == UpdateOpening::nothing_to_do || opening == UpdateOpening::failed)
        return opening == UpdateOpening::nothing_to_do;
    const bool created = opening == UpdateOpening::created;
    BlockReader reader;
    ExtChain chain;
    bool done = start_block_reader(reader, file);
    const bool indexed = done && index != nullptr && removal_hashes != nullptr &&
                         take_indexed(reader, *index, *removal_hashes, remove, chain);
    if (done && !indexed) {
        chain = ExtChain{};
        if (index != nullptr)
            start_index_read(*index, file);
        done = walk_ext_chain(reader, remove, chain, index);
    }
    const bool clean_before =
        done && !chain.damage && chain.end == reader.length && chain.indexable;
    if (done && chain.damage) {
        if (damage != nullptr)
            *damage =
                damaged_file_message(path, chain.damage->offset, ext_damage_reason(*chain.damage));
        done = false;
    } else if (done && chain.taken.empty()) {
        done = added.empty() || append_ext_entries(file, chain.end, added);
        // A new file's name must be as durable as its entries; a failed directory flush leaves
        // them written, as after a rename.
        if (done && created)
            dos_flush_directory_of(path);
    } else if (done) {
        done = rewrite_ext(path, file, reader, chain, added);
        if (done && created)
            dos_flush_directory_of(path);
    }
    if (index != nullptr)
        learn_update(*index, file, done && clean_before, chain, added);
    // Everything written was flushed before: an error on closing cannot lose any of it.
    dos_close(file);
    return done;
}

bool walk_ext(BlockReader& reader, ExtWalk& walk,
              const std::function<void(int64_t offset, const ExtDescHeader& header)>& visit) {
    walk = ExtWalk{};
    // Every step goes from one entry to the next, 15 + L bytes further on, so the walk always
    // moves forward and ends.
    int64_t offset = 0;
    int64_t previous = -1;
    while (offset < reader.length) {
        const unsigned char* bytes = read_held_bytes(reader, offset, kExtDescHeaderSize);
        if (bytes == nullptr && reader.failed)
            return false;
        if (bytes == nullptr) {
            walk.damage =
                ExtDamage{ExtDamageKind::cut_off_header, offset, ExtDescHeader{}, previous};
            break;
        }
        const ExtDescHeader header = decode_ext_desc_header(bytes);
        if (!is_ext_entry_name(header.name)) {
            walk.damage = ExtDamage{ExtDamageKind::not_a_header, offset, header, previous};
            break;
        }
        if (offset + ext_entry_size(header) > reader.length) {
            walk.damage = ExtDamage{ExtDamageKind::text_past_end, offset, header, previous};
            break;
        }
        if (visit)
            visit(offset, header);
        previous = offset;
        offset += ext_entry_size(header);
    }
    walk.end = offset;
    return true;
}

bool is_ext_entry_name(const char* name_field) {
    constexpr size_t kNameLength = kExtDescNameSize - 1;
    constexpr size_t kPointPosition = 8;
    // The listing's name of a file whose name cannot be listed, as an entry of it is written.
    if (name_field[0] == '!' && std::all_of(name_field + 1, name_field + kExtDescNameSize,
                                            [](char c) { return c == '\0'; }))
        return true;
    for (size_t i = 0; i < kNameLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(name_field[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return name_field[kPointPosition] == '.' && name_field[kNameLength] == '\0';
}

std::string ext_damage_reason(const ExtDamage& damage) {
    switch (damage.kind) {
        case ExtDamageKind::cut_off_header:
            return "an entry header is cut off";
        case ExtDamageKind::text_past_end:
            return "a text runs past the end";
        case ExtDamageKind::not_a_header:
            break;
    }
    if (damage.previous < 0)
        return "the file does not start with an entry header";
    return "no entry header where the text of the entry at offset " +
           std::to_string(damage.previous) +
           " ends (its length is wrong, or this header is damaged)";
}
