// Inside the platform layer: the console's code page translation.
#pragma once

#include <string>
#include <string_view>

// The DOS byte stream with bytes 0x80-0xFF turned from code page 437 into UTF-8; other bytes
// unchanged.
std::string cp437_to_utf8(std::string_view bytes);

// Whether the locale the environment names (LC_ALL, LC_CTYPE, LANG) uses UTF-8. Leaves the
// process's own locale as it was.
bool environment_locale_is_utf8();

// Overrides the translation decision the console takes from the locale (for tests).
void console_set_utf8(bool utf8);
