// The TIC reader on a TIC file holding the input.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "import/tic_reader.h"
#include "platform/names.h"

namespace {

// Offers new values for fields that a Seenby line closes. Pw, Crc and Size are left out because
// they still count after it, and would make the two records differ rightly.
constexpr char kLateLines[] =
    "Area LATE\r\nOrigin 1:1/1\r\nFrom 1:1/1\r\nFile LATE.ZIP\r\nReplaces OLD.ZIP\r\nDesc Too "
    "late\r\nDesc More late\r\nLdesc Late line\r\nLfile late-name.zip\r\n";

// The text the reader sees: carriage returns dropped, the end at the first byte 26.
std::string dos_text(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        // Byte 26 is Ctrl-Z, the DOS end-of-text mark. Stopping here means that a field taken from
        // behind it is not found in this text, unless the same words also stand before it.
        if (c == 26)
            break;
        if (c != '\r')
            text += c;
    }
    return text;
}

// Finds the word anywhere, even inside a description, so just a false result is conclusive: it
// proves that there is no such line.
bool mentions_ignoring_case(const std::string& text, std::string_view word) {
    return ascii_upper(text).find(ascii_upper(word)) != std::string::npos;
}

// A field read from the file: terminated within its capacity, one line's bytes, and (for a word)
// without blanks. Its text stands in the file as it is.
template <size_t N>
void check_field(const char (&field)[N], bool is_word, const std::string& text, const char* name) {
    // Termination is checked first because strchr and find below run on to the NUL. A field that
    // was never set passes the last check, since an empty string is found in any text.
    fuzz::check(fuzz::terminated(field), name, "terminated within its capacity");
    fuzz::check(std::strchr(field, '\n') == nullptr, name, "holds no line feed");
    if (is_word)
        fuzz::check(std::strchr(field, ' ') == nullptr, name, "holds no blank");
    fuzz::check(text.find(field) != std::string::npos, name, "taken from the file");
}

// The rule goes one way: in a field of 9 bytes a value marked too long must have 8 characters, but
// a value of exactly 8 need not be marked.
template <size_t N>
void check_too_long_flag(bool too_long, const char (&field)[N], const char* name) {
    if (too_long)
        fuzz::check(std::strlen(field) == N - 1, name, "a value marked too long fills its field");
}

// Description lines: no more than kept, each one line's bytes found in the file.
void check_lines(const std::vector<std::string>& lines, const std::string& text, const char* name) {
    fuzz::check(lines.size() <= kTicDescriptionLines, name, "no more lines than kept");
    for (const std::string& line : lines) {
        fuzz::check(line.find('\n') == std::string::npos, name, "a line holds no line feed");
        fuzz::check(text.find(line) != std::string::npos, name, "taken from the file");
    }
}

// Goes through the DOS file layer as a real TIC would. Each call writes FUZZ.TIC anew and closes
// it before returning, so a second read does not depend on a handle left from the first.
TicRecord read_tic_file(std::string_view bytes) {
    const std::string path = "FUZZ.TIC";
    fuzz::write_file(fuzz::scratch_path(path), bytes);
    DosFile file = dos_open_read(path);
    fuzz::check(file != kNoFile, "TIC opened");
    DosTextStream stream;
    stream.file = file;
    TicRecord tic = read_tic(stream);
    dos_close(file);
    return tic;
}

void check_record(const TicRecord& record, const std::string& text) {
    check_field(record.area, true, text, "area");
    check_field(record.origin, true, text, "origin");
    check_field(record.from, true, text, "from");
    check_field(record.file, true, text, "file");
    check_field(record.desc, false, text, "desc");
    check_field(record.pw, true, text, "pw");
    check_field(record.long_name, false, text, "long_name");
    // Unlike the fields checked by check_too_long_flag, which keep the part that fits, a long name
    // that is too long must be dropped whole.
    fuzz::check(!record.long_name_too_long || record.long_name[0] == '\0', "long_name",
                "a long name that did not fit is none");
    check_lines(record.more_desc, text, "more_desc");
    check_lines(record.ldesc, text, "ldesc");
    check_field(record.to, false, text, "to");
    check_field(record.unreadable_path, true, text, "unreadable_path");
    fuzz::check(record.path_count >= 0 && record.path_count <= kTicPathSlots, "path",
                "no more addresses than its slots");
    // A path that is exactly full need not have overflowed, so the reverse is not demanded.
    fuzz::check(!record.path_overflowed || record.path_count == kTicPathSlots, "path",
                "overflowed only once full");
    // Checked apart from check_field, which is skipped while the field holds its default "0"; the
    // strcmp calls below need the terminator.
    fuzz::check(fuzz::terminated(record.replaces), "replaces", "terminated within its capacity");
    // "0" stands for no value and need not occur in the file, so it is never looked up there. It
    // is also accepted when the word is present, because the word may stand in some other line's
    // text.
    if (!mentions_ignoring_case(text, "replaces"))
        fuzz::check(std::strcmp(record.replaces, "0") == 0, "replaces",
                    "\"0\" without a Replaces line");
    else if (std::strcmp(record.replaces, "0") != 0)
        check_field(record.replaces, true, text, "replaces");
    check_too_long_flag(record.area_too_long, record.area, "area");
    check_too_long_flag(record.file_too_long, record.file, "file");
    check_too_long_flag(record.replaces_too_long, record.replaces, "replaces");
    check_too_long_flag(record.from_too_long, record.from, "from");
    check_too_long_flag(record.pw_too_long, record.pw, "pw");
    fuzz::check(!record.crc_valid || record.has_crc, "crc", "a valid Crc is a Crc line");
    // to_string writes no leading zeros, yet the search still succeeds: "007" is read as 7, and
    // "7" is found within "007".
    if (record.has_size)
        fuzz::check(record.size >= 0 && text.find(std::to_string(record.size)) != std::string::npos,
                    "size", "the number stands in the file");
}

// Text fields are compared up to their terminators, so leftover bytes behind them do not count as
// a difference. The to and path fields are not compared; kLateLines holds no To or Path line.
bool same_fields(const TicRecord& a, const TicRecord& b) {
    return std::strcmp(a.area, b.area) == 0 && std::strcmp(a.origin, b.origin) == 0 &&
           std::strcmp(a.from, b.from) == 0 && std::strcmp(a.replaces, b.replaces) == 0 &&
           std::strcmp(a.file, b.file) == 0 && std::strcmp(a.desc, b.desc) == 0 &&
           std::strcmp(a.pw, b.pw) == 0 && a.area_too_long == b.area_too_long &&
           a.file_too_long == b.file_too_long && a.replaces_too_long == b.replaces_too_long &&
           a.from_too_long == b.from_too_long && a.pw_too_long == b.pw_too_long &&
           a.has_crc == b.has_crc && a.crc_valid == b.crc_valid && a.crc == b.crc &&
           a.has_size == b.has_size && a.size == b.size &&
           std::strcmp(a.long_name, b.long_name) == 0 &&
           a.long_name_too_long == b.long_name_too_long && a.more_desc == b.more_desc &&
           a.ldesc == b.ldesc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_run();
    const std::string_view input = fuzz::as_text(data, size);
    // The reader gets the raw bytes, while the fields are looked up in the text without carriage
    // returns, because a value may have had one in its middle.
    check_record(read_tic_file(input), dos_text(input));

    // Once a Seenby line has been read, the lines after it set nothing but Pw, Crc and Size.
    const std::string ended = std::string(input) + "\r\nSeenby 2:280/1\r\n";
    // The CR LF before Seenby ends a last line the input left open, so that Seenby starts a line
    // of its own. Both reads share this text, so just kLateLines can cause a difference. With a
    // byte 26 in the input, both stop before the added lines and agree.
    const TicRecord before = read_tic_file(ended);
    const TicRecord after = read_tic_file(ended + kLateLines);
    fuzz::check(same_fields(before, after), "the lines after a Seenby line change no field");
    return 0;
}
