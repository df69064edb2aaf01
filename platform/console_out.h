// Inside the platform layer: the console's code page translation.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos.h"

// The DOS byte stream with bytes 0x80-0xFF turned from code page 437 into UTF-8; other bytes
// unchanged.
std::string cp437_to_utf8(std::string_view bytes);

// Whether the locale the environment names (LC_ALL, LC_CTYPE, LANG) uses UTF-8. Leaves the
// process's own locale as it was.
bool environment_locale_is_utf8();

// Overrides the translation decision the console takes from the locale (for tests).
void console_set_utf8(bool utf8);

// How the console stream reaches standard output: as it is (a terminal), without colour sequences
// (a terminal under NO_COLOR or --color=never), or as plain text (no escape sequences, LF line
// ends, UTF-8).
enum class ConsoleStyle { screen, screen_without_colour, plain };

// The style for a colour choice, whether standard output is a terminal and whether NO_COLOR is set.
ConsoleStyle console_style_for(ConsoleColor color, bool terminal, bool no_color);

// Sets the style directly (for tests; the program uses dos_console_start).
void console_set_style(ConsoleStyle style);
