/*
 * Turns messages with embedded control bytes into ANSI escape sequences and writes them to the
 * console. console_print and console_alert share print_message, which formats, adds the line end
 * and hands the result to console_render; console_text bypasses that and writes its bytes
 * unchanged. The quiet flag silences console_print and console_text, but not console_alert or
 * direct calls of console_render. Values that may hold control bytes should pass through
 * console_safe or console_quoted first, or they would be rendered as codes.
 */
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "console/decimal.h"
#include "platform/dos.h"

namespace {

// A message, CR LF and NUL; a longer message gets a buffer of its own.
constexpr size_t kLineSize = 512;

constexpr char kColourCode = 3;
constexpr char kCursorCode = 4;
constexpr char kClearScreenCode = 6;
constexpr size_t kCursorOperands = 4;

bool quiet_mode = false;

void write_piece(std::string_view bytes) {
    if (!bytes.empty())
        dos_console_write(bytes.data(), bytes.size());
}

void write_format(const char* format, int value_1, int value_2 = 0) {
    char sequence[32];
    int length = std::snprintf(sequence, sizeof sequence, format, value_1, value_2);
    write_piece(std::string_view(sequence, static_cast<size_t>(length)));
}

// The letter after byte 3: A-H bold colours, a-h and I normal ones; the characters from Y to the
// grave accent fold onto the bold colours; anything else shows nothing.
void write_colour(unsigned char letter) {
    // Worked through: 'A' gives 0 and colour 30, 'a' gives 32 - 24 = 8 and also 30, 'h' gives 15
    // and 37. 'I' is 8 without folding, so it equals 'a'; 'J' becomes -15 and 'i' 16, and both
    // show nothing.
    int c = static_cast<int>(letter) - 'A';
    if (c > 8)
        c -= 24;
    if (c >= 0 && c <= 7)
        write_format("\033[0;1;%dm", 30 + c);
    else if (c >= 8 && c <= 15)
        write_format("\033[0;0;%dm", 22 + c);
}

// Two digits of column, two of row; a position off the 80 x 25 screen becomes a line break.
void write_cursor(std::string_view operands) {
    // The sequence wants the row first, so "1205" becomes row 5, column 12. Row 0 is let through,
    // column 0 is not.
    int column = read_decimal(operands.substr(0, 2));
    int row = read_decimal(operands.substr(2, 2));
    if (column >= 1 && column <= 80 && row >= 0 && row <= 25)
        write_format("\033[%d;%dH", row, column);
    else
        write_piece("\r\n");
}

}  // namespace

void console_render(std::string_view text) {
    size_t plain_start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char byte = text[i];
        if (byte != kColourCode && byte != kCursorCode && byte != kClearScreenCode) {
            ++i;
            continue;
        }
        // Plain text before the code goes out first, to keep the output in order.
        write_piece(text.substr(plain_start, i - plain_start));
        size_t remaining = text.size() - i - 1;
        if (byte == kColourCode) {
            // A code cut off by the end of the text is dropped; i then still points at it, which
            // keeps the final write below from printing it.
            if (remaining < 1)
                break;
            write_colour(static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else if (byte == kCursorCode) {
            if (remaining < kCursorOperands)
                break;
            write_cursor(text.substr(i + 1, kCursorOperands));
            i += 1 + kCursorOperands;
        } else {
            write_piece("\033[2J");
            i += 1;
        }
        plain_start = i;
    }
    if (i >= text.size())
        write_piece(text.substr(plain_start));
}

namespace {

void print_message(const char* format, va_list arguments) {
    char line[kLineSize];
    // The first formatting pass uses up arguments, so a second pass needs its own copy.
    va_list arguments_again;
    va_copy(arguments_again, arguments);
    int length = std::vsnprintf(line, sizeof line, format, arguments);
    std::vector<char> long_line;
    char* text = line;
    // The 3 are CR, LF and NUL: 509 characters still fit the fixed buffer, 510 do not.
    if (length >= 0 && static_cast<size_t>(length) + 3 > kLineSize) {
        long_line.resize(static_cast<size_t>(length) + 3);
        std::vsnprintf(long_line.data(), long_line.size(), format, arguments_again);
        text = long_line.data();
    }
    va_end(arguments_again);
    if (length < 0)
        return;
    size_t size = static_cast<size_t>(length);
    // CR replaces the terminating NUL; the text is passed on by length and needs none.
    text[size] = '\r';
    text[size + 1] = '\n';
    console_render(std::string_view(text, size + 2));
}

}  // namespace

void console_print(const char* format, ...) {
    if (quiet_mode)
        return;
    va_list arguments;
    va_start(arguments, format);
    print_message(format, arguments);
    va_end(arguments);
}

void console_alert(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    print_message(format, arguments);
    va_end(arguments);
}

void console_text(std::string_view text) {
    if (!quiet_mode)
        write_piece(text);
}

void console_set_quiet(bool quiet) {
    quiet_mode = quiet;
}

std::string console_safe(std::string_view value) {
    std::string safe(value);
    for (char& c : safe) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 128 up are kept, so accented letters survive in any character set.
        if (byte < 32 || byte == 127)
            c = '?';
    }
    return safe;
}

std::string console_quoted(std::string_view value) {
    std::string quoted = "'";
    quoted += console_safe(value);
    quoted += '\'';
    return quoted;
}
