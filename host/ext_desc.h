// A host directory's extended-description file (.EXT): entries of a 13-byte name, a 16-bit
// length and the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The text of the first whole entry of that name (its name field compared as update_ext compares
// it), or nothing, also for a missing file. A damaged entry (its length runs past the end of the
// file) ends the search.
std::optional<std::string> ext_find(const std::string& path, const char* name);
