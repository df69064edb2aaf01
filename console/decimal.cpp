/*
 * Reads the number at the start of a text in one pass from left to right, using unsigned
 * arithmetic that wraps where signed arithmetic would overflow.
 */
#include "console/decimal.h"

namespace {

bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int16_t read_decimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_white_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Arithmetic modulo 2^16 keeps exactly the low 16 bits of any length of digits.
    uint16_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
    // For "-65537" the digits leave 1, and negating modulo 2^16 gives 65535, which is -1 as a
    // signed number.
    if (negative)
        value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}
