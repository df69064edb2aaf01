// A host directory's extended-description file (.EXT): entries of a 13-byte name, a 16-bit
// length and the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/block_file.h"

// The host's on-disk layout of an entry header.
constexpr size_t kExtDescHeaderSize = 15;
constexpr size_t kExtDescNameSize = 13;
constexpr size_t kExtDescLengthOffset = 13;

struct ExtDescHeader {
    char name[kExtDescNameSize];
    uint16_t length;
};

void encode_ext_desc_header(const ExtDescHeader& header, unsigned char* bytes);
ExtDescHeader decode_ext_desc_header(const unsigned char* bytes);

// An entry to add: name in the 12-character listing form, text cut at 65535 bytes when written.
struct ExtEntry {
    std::string name;
    std::string text;
};

// One batch of changes: every whole entry whose name satisfies remove is taken out, then the added
// entries are appended in order. When nothing is taken out and the chain ends where the file does,
// the entries are written after the last whole entry and flushed once; otherwise (something taken
// out, or a damaged end such as an append cut short) the file is rewritten once beside the old one
// and renamed into place, the damaged end left out. remove sees each name as a NUL-terminated
// string of at most 12 characters, once per whole entry. A missing file is created only when
// something is added; a batch that adds and takes out nothing writes nothing. False on failure;
// the file is then as it was (after a failed append: the failed bytes cut off again).
bool update_ext(const std::string& path, const std::function<bool(const char* name12)>& remove,
                const std::vector<ExtEntry>& added);

// What can end an .EXT file's chain early. Either is found at the byte offset where the damaged
// entry starts; nothing after it can be read as an entry.
enum class ExtDamageKind {
    cut_off_header,  // fewer bytes than an entry header are left
    text_past_end,   // the entry's length runs past the end of the file
};

struct ExtDamage {
    ExtDamageKind kind;
    int64_t offset;
    ExtDescHeader header;  // the damaged entry's header (text_past_end only; zero otherwise)
};

// What a walk of an .EXT file finds besides the entries.
struct ExtWalk {
    int64_t end = 0;                  // where the last whole entry ends
    std::optional<ExtDamage> damage;  // what follows end when it is not the end of the file
};

// The one reading of an .EXT file: visits each whole entry in order with the offset of its header
// (its text follows the header) and the header, until the end of the file or the first damaged
// entry, and fills walk. False on a read error.
bool walk_ext(BlockReader& reader, ExtWalk& walk,
              const std::function<void(int64_t offset, const ExtDescHeader& header)>& visit);
