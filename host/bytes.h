// Little-endian integers and NUL-terminated fixed-size strings inside on-disk byte records.
#pragma once

#include <cstddef>
#include <cstdint>

// Inline: the walks over listings and .EXT files decode a field of every record.
inline uint16_t get_u16le(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t get_u32le(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline void put_u16le(unsigned char* bytes, uint16_t value) {
    bytes[0] = static_cast<unsigned char>(value & 0xFF);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline void put_u32le(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// Copies a NUL-terminated string field of field_size bytes into text (capacity text_size, always
// NUL-terminated): stops at the first NUL, at the field's end, or when text is full.
void get_string_field(const unsigned char* field, size_t field_size, char* text, size_t text_size);

// Writes text into a field of field_size bytes: at most field_size - 1 characters, then NUL, the
// rest of the field zero.
void put_string_field(unsigned char* field, size_t field_size, const char* text);

// Copies text into a char array of capacity size, cut to size - 1 characters, NUL-terminated.
void copy_text(char* destination, size_t size, const char* text);
