// Little-endian integers and NUL-terminated fixed-size strings inside on-disk byte records.
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t get_u16le(const unsigned char* bytes);
uint32_t get_u32le(const unsigned char* bytes);
void put_u16le(unsigned char* bytes, uint16_t value);
void put_u32le(unsigned char* bytes, uint32_t value);

// Copies a NUL-terminated string field of field_size bytes into text (capacity text_size, always
// NUL-terminated): stops at the first NUL, at the field's end, or when text is full.
void get_string_field(const unsigned char* field, size_t field_size, char* text, size_t text_size);

// Writes text into a field of field_size bytes: at most field_size - 1 characters, then NUL, the
// rest of the field zero.
void put_string_field(unsigned char* field, size_t field_size, const char* text);

// Copies text into a char array of capacity size, cut to size - 1 characters, NUL-terminated.
void copy_text(char* destination, size_t size, const char* text);
