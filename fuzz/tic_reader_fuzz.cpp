// The TIC reader on a TIC file holding the input.
#include <cctype>
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "import/tic_reader.h"

namespace {

// The text the reader sees: carriage returns dropped, the end at the first byte 26.
std::string dos_text(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        if (c == 26) break;
        if (c != '\r') text += c;
    }
    return text;
}

bool mentions_ignoring_case(const std::string& text, std::string_view word) {
    for (size_t start = 0; start + word.size() <= text.size(); ++start) {
        size_t i = 0;
        while (i < word.size() && std::tolower(static_cast<unsigned char>(text[start + i])) ==
                                      std::tolower(static_cast<unsigned char>(word[i])))
            ++i;
        if (i == word.size()) return true;
    }
    return false;
}

// A field read from the file: terminated within its capacity, one line's bytes, and (for a word)
// without blanks. Its text stands in the file as it is.
template <size_t N>
void check_field(const char (&field)[N], bool is_word, const std::string& text, const char* name) {
    fuzz::check(fuzz::terminated(field), name, "terminated within its capacity");
    fuzz::check(std::strchr(field, '\n') == nullptr, name, "holds no line feed");
    if (is_word) fuzz::check(std::strchr(field, ' ') == nullptr, name, "holds no blank");
    fuzz::check(text.find(field) != std::string::npos, name, "taken from the file");
}

template <size_t N>
void check_too_long_flag(bool too_long, const char (&field)[N], const char* name) {
    if (too_long)
        fuzz::check(std::strlen(field) == N - 1, name, "a value marked too long fills its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_run();
    const std::string path = "FUZZ.TIC";
    fuzz::write_file(fuzz::scratch_path(path), fuzz::as_text(data, size));
    DosFile file = dos_open_read(path);
    fuzz::check(file != kNoFile, "TIC opened");
    DosTextStream stream;
    stream.file = file;
    read_tic(stream);
    dos_close(file);

    const std::string text = dos_text(fuzz::as_text(data, size));
    check_field(tic.area, true, text, "area");
    check_field(tic.origin, true, text, "origin");
    check_field(tic.from, true, text, "from");
    check_field(tic.file, true, text, "file");
    check_field(tic.desc, false, text, "desc");
    fuzz::check(fuzz::terminated(tic.replaces), "replaces", "terminated within its capacity");
    if (!mentions_ignoring_case(text, "replaces"))
        fuzz::check(std::strcmp(tic.replaces, "0") == 0, "replaces", "\"0\" without a Replaces line");
    else if (std::strcmp(tic.replaces, "0") != 0)
        check_field(tic.replaces, true, text, "replaces");
    check_too_long_flag(tic.area_too_long, tic.area, "area");
    check_too_long_flag(tic.file_too_long, tic.file, "file");
    check_too_long_flag(tic.replaces_too_long, tic.replaces, "replaces");
    return 0;
}
