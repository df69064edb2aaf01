// Comparisons of names the host and the hubs spell in any case: ASCII letters only, as DOS and the
// host fold them (code page 437 letters above 0x7F stay as they are).
#pragma once

#include <string_view>

inline char ascii_upper_char(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper_char(a[i]) != ascii_upper_char(b[i]))
            return false;
    return true;
}
