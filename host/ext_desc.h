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

// Appends an entry. Failures are not reported.
void ext_append(const char* name, std::string_view text);

// The text of the first entry of that name, or nothing.
std::optional<std::string> ext_find(const char* name);

// Removes every entry of that name and compacts the file. Failures are not reported.
void ext_remove(const char* name);
