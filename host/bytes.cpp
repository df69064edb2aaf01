/*
 * Moves text between fixed-size byte fields and C strings, bounding each write by the
 * destination's capacity; a capacity of zero writes nothing.
 */
#include "host/bytes.h"

#include <cstring>

void get_string_field(const unsigned char* field, size_t field_size, char* text, size_t text_size) {
    if (text_size == 0)
        return;
    size_t length = 0;
    // Room for the NUL is kept back: capacity 3 takes only "WX" from "WXYZ".
    while (length < field_size && length + 1 < text_size && field[length] != 0) {
        text[length] = static_cast<char>(field[length]);
        ++length;
    }
    text[length] = '\0';
}

void put_string_field(unsigned char* field, size_t field_size, const char* text) {
    if (field_size == 0)
        return;
    // Clearing first supplies both terminator and padding, so no byte of a longer earlier text
    // survives.
    std::memset(field, 0, field_size);
    size_t length = std::strlen(text);
    if (length > field_size - 1)
        length = field_size - 1;
    std::memcpy(field, text, length);
}

void copy_text(char* destination, size_t size, const char* text) {
    if (size == 0)
        return;
    size_t length = std::strlen(text);
    if (length > size - 1)
        length = size - 1;
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}
