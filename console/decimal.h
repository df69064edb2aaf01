// Decimal numbers in text, read the way the C library's atoi reads them, but without its undefined
// behaviour on overflow.
#pragma once

#include <cstdint>
#include <string_view>

// Skips leading white space (blank, tab, line feed, vertical tab, form feed, carriage return),
// takes an optional sign and the digits that follow, and stops at the first other byte or at the
// end of text. No digits gives 0. The result is the low 16 bits of the value, as a signed number.
int16_t read_decimal(std::string_view text);
