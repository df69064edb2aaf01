// Coloured console text: messages with in-band control codes (byte 3 + letter: colour, byte 4 +
// four digits: cursor, byte 6: clear screen) turned into ANSI escape sequences.
#pragma once

#include <string>
#include <string_view>

// Formats like printf, appends "\r\n" and renders the result. A message of any length is shown
// whole. Nothing is shown in quiet mode.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for a warning or an error: shown in quiet mode too.
void console_alert(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes text as it is, control codes untranslated; nothing in quiet mode.
void console_text(std::string_view text);

// Quiet mode (-q): only warnings and errors are shown.
void console_set_quiet(bool quiet);

// Writes text to the console with its control codes translated. A control code cut short by the
// end of the text is dropped; nothing past the end is read.
void console_render(std::string_view text);

// A value from outside (a TIC, a file name) made safe to show: every byte below 32 and byte 127
// becomes "?".
std::string console_safe(std::string_view value);
// The same between single quotes, as messages name files and values: "'FOO.ZIP'".
std::string console_quoted(std::string_view value);
