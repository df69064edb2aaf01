// A host directory's extended-description file (.EXT): entries of a 13-byte name, a 16-bit
// length and the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The current directory's .EXT file: data directory + file name + ".EXT".
std::string ext_file_path();

// Appends an entry (a text past 65535 bytes is cut there) after the last whole entry, writing over
// a damaged end. Failures are not reported; a failed write is cut off again.
void ext_append(const char* name, std::string_view text);

// Makes text the one entry of that name: appended in place when the file holds none (nor a damaged
// end), otherwise the file is rewritten without the old entries and the new one added at its end,
// and renamed into place. The file is either as it was or holds the new entry; true for the second.
bool ext_store(const char* name, std::string_view text);

// The text of the first whole entry of that name, or nothing. A damaged entry (its length runs
// past the end of the file) ends the search.
std::optional<std::string> ext_find(const char* name);

// Removes every entry of that name and compacts the file, keeping every other entry whatever its
// length; a damaged end is cut off. The new file replaces the old one by rename, so the file is
// always either as it was or as it is meant to be. A missing file is created empty. Failures are
// not reported.
void ext_remove(const char* name);
