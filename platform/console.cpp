// Console output: the DOS byte stream goes to standard output, buffered, translated from code page
// 437 to UTF-8 when the locale asks for UTF-8, or turned into plain text off a terminal. A test
// sink receives the raw stream instead.
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

#include "platform/console_out.h"
#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "platform/host_calls.h"

namespace {

constexpr size_t kFlushThreshold = 16 * 1024;

constexpr char kEscape = '\033';

// Where an escape sequence being dropped has got to; sequences may span writes.
enum class EscapeState { none, escape, parameters };

struct Console {
    std::string pending;
    std::optional<bool> utf8;
    std::function<void(std::string_view)> sink;
    ConsoleStyle style = ConsoleStyle::screen;
    EscapeState escape = EscapeState::none;
    std::string sequence;  // the escape sequence read so far (kept when only colours are dropped)
    bool output_closed = false;
};

Console& console() {
    static Console state;
    return state;
}

// Plain text is meant for logs and mail: UTF-8 whatever the locale.
bool translate_to_utf8() {
    Console& state = console();
    if (state.style == ConsoleStyle::plain)
        return true;
    if (!state.utf8)
        state.utf8 = environment_locale_is_utf8();
    return *state.utf8;
}

// A reader that has gone (a closed pipe, a hung-up terminal) stops nothing: the rest of the run's
// output is dropped.
void write_out(const std::string& bytes) {
    Console& state = console();
    size_t done = 0;
    while (done < bytes.size() && !state.output_closed) {
        ssize_t count = retry_on_interrupt(
            [&] { return write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done); });
        if (count <= 0) {
            state.output_closed = true;  // nobody is left to tell
            return;
        }
        done += static_cast<size_t>(count);
    }
}

bool is_sequence_end(char c) {
    return c >= 0x40 && c <= 0x7E;
}

// The stream without the parts the style leaves out: every escape sequence and carriage return
// for plain text, only colour sequences ("ESC [ ... m") for a screen without colours.
std::string filtered(std::string_view bytes) {
    Console& state = console();
    std::string kept;
    kept.reserve(bytes.size());
    for (char c : bytes) {
        switch (state.escape) {
            case EscapeState::none:
                if (c == kEscape) {
                    state.escape = EscapeState::escape;
                    state.sequence.assign(1, c);
                } else if (c != '\r' || state.style != ConsoleStyle::plain) {
                    kept += c;
                }
                break;
            case EscapeState::escape:
                state.sequence += c;
                state.escape = c == '[' ? EscapeState::parameters : EscapeState::none;
                break;
            case EscapeState::parameters:
                state.sequence += c;
                if (is_sequence_end(c)) {
                    state.escape = EscapeState::none;
                    if (state.style == ConsoleStyle::screen_without_colour && c != 'm')
                        kept += state.sequence;
                }
                break;
        }
    }
    return kept;
}

}  // namespace

bool environment_locale_is_utf8() {
    const char* current = setlocale(LC_CTYPE, nullptr);
    std::string saved = current != nullptr ? current : "C";
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset != nullptr &&
               (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

void console_set_utf8(bool utf8) {
    console().utf8 = utf8;
}

void reset_console_hooks() {
    Console& state = console();
    state.sink = nullptr;
    state.style = ConsoleStyle::screen;
    state.escape = EscapeState::none;
    state.output_closed = false;
}

ConsoleStyle console_style_for(ConsoleColor color, bool terminal, bool no_color) {
    if (color == ConsoleColor::always)
        return ConsoleStyle::screen;
    if (!terminal)
        return ConsoleStyle::plain;
    if (color == ConsoleColor::never || no_color)
        return ConsoleStyle::screen_without_colour;
    return ConsoleStyle::screen;
}

void console_set_style(ConsoleStyle style) {
    Console& state = console();
    state.style = style;
    state.escape = EscapeState::none;
}

void dos_console_start(ConsoleColor color) {
    // A closed pipe or a terminal that hung up must not end a run in the middle of an import:
    // its writes are dropped instead, and the run finishes its work.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    console_set_style(
        console_style_for(color, isatty(STDOUT_FILENO) == 1, getenv("NO_COLOR") != nullptr));
}

bool dos_console_is_screen() {
    return console().style != ConsoleStyle::plain;
}

bool dos_output_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void dos_set_console_sink(std::function<void(std::string_view)> sink) {
    console().sink = std::move(sink);
}

void dos_console_write(const char* bytes, size_t size) {
    Console& state = console();
    if (state.sink) {
        state.sink(std::string_view(bytes, size));
        return;
    }
    std::string_view stream(bytes, size);
    std::string kept;
    if (state.style != ConsoleStyle::screen) {
        kept = filtered(stream);
        stream = kept;
    }
    if (translate_to_utf8())
        state.pending += cp437_to_utf8(stream);
    else
        state.pending.append(stream);
    if (state.pending.size() >= kFlushThreshold)
        dos_console_flush();
}

void dos_console_flush() {
    Console& state = console();
    if (state.pending.empty())
        return;
    if (state.output_closed) {
        state.pending.clear();
        return;
    }
    write_out(state.pending);
    state.pending.clear();
}
