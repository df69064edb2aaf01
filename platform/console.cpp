// Console output: the DOS byte stream goes to standard output, buffered, translated from code page
// 437 to UTF-8 when the locale asks for UTF-8. A test sink receives the raw stream instead.
#include <langinfo.h>
#include <locale.h>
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

struct Console {
    std::string pending;
    std::optional<bool> utf8;
    std::function<void(std::string_view)> sink;
};

Console& console() {
    static Console state;
    return state;
}

bool translate_to_utf8() {
    Console& state = console();
    if (!state.utf8)
        state.utf8 = environment_locale_is_utf8();
    return *state.utf8;
}

void write_out(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = retry_on_interrupt(
            [&] { return write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done); });
        if (count <= 0)
            return;  // nobody is left to tell
        done += static_cast<size_t>(count);
    }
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
    console().sink = nullptr;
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
    if (translate_to_utf8())
        state.pending += cp437_to_utf8(std::string_view(bytes, size));
    else
        state.pending.append(bytes, size);
    if (state.pending.size() >= kFlushThreshold)
        dos_console_flush();
}

void dos_console_flush() {
    Console& state = console();
    if (state.pending.empty())
        return;
    write_out(state.pending);
    state.pending.clear();
}
