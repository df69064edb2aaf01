// The console renderer on the input, checked against a plain model of the control codes, and the
// same text through console_print (where it passes the 512-byte line) and console_safe.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/decimal.h"
#include "fuzz/fuzz_scratch.h"

namespace {

// Byte 3 + letter: a colour; byte 4 + column and row digits: a cursor position; byte 6: clear
// screen. A code without all its operands at the end shows nothing.
std::string expected_rendering(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == 3) {
            if (i + 1 >= text.size())
                break;
            int c = static_cast<unsigned char>(text[i + 1]) - 'A';
            if (c > 8)
                c -= 24;
            char sequence[32] = "";
            if (c >= 0 && c <= 7)
                std::snprintf(sequence, sizeof sequence, "\033[0;1;%dm", 30 + c);
            else if (c >= 8 && c <= 15)
                std::snprintf(sequence, sizeof sequence, "\033[0;0;%dm", 30 + c - 8);
            out += sequence;
            i += 2;
        } else if (byte == 4) {
            if (i + 4 >= text.size())
                break;
            int column = read_decimal(text.substr(i + 1, 2));
            int row = read_decimal(text.substr(i + 3, 2));
            char sequence[32];
            if (column >= 1 && column <= 80 && row >= 0 && row <= 25)
                std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", row, column);
            else
                std::snprintf(sequence, sizeof sequence, "\r\n");
            out += sequence;
            i += 5;
        } else if (byte == 6) {
            out += "\033[2J";
            i += 1;
        } else {
            out += text[i];
            i += 1;
        }
    }
    return out;
}

bool has_control_code(std::string_view text) {
    return text.find_first_of("\003\004\006") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ScratchState& scratch = fuzz::scratch();
    const std::string_view text = fuzz::as_text(data, size);

    fuzz::start_run();
    console_render(text);
    const std::string rendered = scratch.console;
    fuzz::check(rendered == expected_rendering(text), "the rendering follows the control codes");
    if (!has_control_code(text))
        fuzz::check(rendered == text, "text without control codes is shown as it is");
    fuzz::check(!has_control_code(rendered), "no control code reaches the screen");

    // console_print takes the text up to its first NUL as a %s value and ends the line.
    const std::string value(text.substr(0, text.find('\0')));
    fuzz::start_run();
    console_print("%s", value.c_str());
    const std::string printed = scratch.console;
    fuzz::start_run();
    console_render(value + "\r\n");
    fuzz::check(printed == scratch.console,
                "a message of any length is shown whole, with its line end");

    const std::string safe = console_safe(text);
    fuzz::check(safe.size() == text.size(), "console_safe keeps the length");
    for (char c : safe)
        fuzz::check(static_cast<unsigned char>(c) >= 32 && c != 127,
                    "console_safe leaves no control byte");
    return 0;
}
