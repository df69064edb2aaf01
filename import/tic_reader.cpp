#include "import/tic_reader.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ext_desc.h"
#include "platform/names.h"

namespace {

constexpr size_t kPieceSize = kTicLineLimit + 1;  // and the NUL
constexpr char kUnwrittenByte = '\x01';

static_assert(kTicLineLimit >= std::string_view("Fullname ").size() + kTicFileSize - 1);
static_assert(kTicLineLimit >= std::string_view("Ldesc ").size() + kExtDescLineWidth);

// A keyword line begins with the keyword in any case, followed by a blank, a tab or the end of
// the line, so that "Areadesc" is never taken for "Area".
bool is_keyword_line(std::string_view line, std::string_view keyword) {
    if (!starts_with_ignoring_case(line, keyword))
        return false;
    return line.size() == keyword.size() || line[keyword.size()] == ' ' ||
           line[keyword.size()] == '\t';
}

// The second blank-separated word; only the blank separates and a run of blanks counts as one.
std::string_view second_word(std::string_view line) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    start = line.find(' ', start);
    if (start == std::string_view::npos)
        return {};
    start = line.find_first_not_of(' ', start);
    if (start == std::string_view::npos)
        return {};
    return line.substr(start, line.find(' ', start) - start);
}

// Copies value into the field; false when it did not fit (the field then holds its beginning).
template <size_t N>
bool store(char (&field)[N], std::string_view value) {
    size_t length = value.size() < N - 1 ? value.size() : N - 1;
    if (length > 0)
        std::memcpy(field, value.data(), length);
    field[length] = '\0';
    return length == value.size();
}

template <size_t N>
bool store_word(char (&field)[N], std::string_view line) {
    return store(field, second_word(line));
}

void take_area(TicRecord& tic, std::string_view line) {
    tic.area_too_long = !store_word(tic.area, line);
}
void take_origin(TicRecord& tic, std::string_view line) {
    store_word(tic.origin, line);
}
void take_from(TicRecord& tic, std::string_view line) {
    tic.from_too_long = !store_word(tic.from, line);
}
void take_replaces(TicRecord& tic, std::string_view line) {
    tic.replaces_too_long = !store_word(tic.replaces, line);
}
void take_file(TicRecord& tic, std::string_view line) {
    tic.file_too_long = !store_word(tic.file, line);
}

// Everything after the keyword and one separator character, whatever that is.
std::string_view text_value(std::string_view line, std::string_view keyword) {
    return line.size() > keyword.size() + 1 ? line.substr(keyword.size() + 1) : "";
}

std::string_view without_surrounding_blanks(std::string_view text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// What some senders write where they have no long description: no line of one.
bool is_placeholder_line(std::string_view value) {
    return equal_ignoring_case(without_surrounding_blanks(value), "Long description not available");
}

// A description line beyond desc, unless it is a placeholder or the host would not show it.
void add_description_line(std::vector<std::string>& lines, std::string_view value) {
    if (lines.size() < kTicDescriptionLines && !is_placeholder_line(value))
        lines.emplace_back(value);
}

// The first Desc line is the description; later ones belong to the extended description.
void take_desc(TicRecord& tic, std::string_view line) {
    const std::string_view value = text_value(line, "Desc");
    if (tic.has_desc) {
        add_description_line(tic.more_desc, value);
        return;
    }
    store(tic.desc, value);
    tic.has_desc = true;
}

void take_pw(TicRecord& tic, std::string_view line) {
    tic.pw_too_long = !store_word(tic.pw, line);
}

// The value of a digit in base 10 or 16 (either case), or -1.
int digit_value(char c, int base) {
    int value = c >= '0' && c <= '9' ? c - '0' : -1;
    c = ascii_lower(c);
    if (base == 16 && c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    return value;
}

// The value as a number of 1 to max_digits digits (few enough to fit); empty when it is anything
// else.
std::optional<uint64_t> number_of(std::string_view value, int base, size_t max_digits) {
    if (value.empty() || value.size() > max_digits)
        return std::nullopt;
    uint64_t number = 0;
    for (char c : value) {
        int digit = digit_value(c, base);
        if (digit < 0)
            return std::nullopt;
        number = number * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return number;
}

constexpr size_t kCrcDigits = 8;
constexpr size_t kSizeDigits = 18;  // always fits a 64-bit size

void take_crc(TicRecord& tic, std::string_view line) {
    std::optional<uint64_t> crc = number_of(second_word(line), 16, kCrcDigits);
    tic.has_crc = true;
    tic.crc_valid = crc.has_value();
    tic.crc = static_cast<uint32_t>(crc.value_or(0));
}

void take_size(TicRecord& tic, std::string_view line) {
    std::optional<uint64_t> size = number_of(second_word(line), 10, kSizeDigits);
    tic.has_size = size.has_value();
    tic.size = static_cast<int64_t>(size.value_or(0));
}

void take_ldesc(TicRecord& tic, std::string_view line) {
    add_description_line(tic.ldesc, text_value(line, "Ldesc"));
}

// A long name may hold blanks: the whole value counts, without the blanks around it. One that did
// not fit is no name at all (noted cut, it would name some other file).
void take_long_name(TicRecord& tic, std::string_view line) {
    const size_t keyword_end = line.find_first_of(" \t");
    const std::string_view value = without_surrounding_blanks(
        keyword_end == std::string_view::npos ? "" : line.substr(keyword_end + 1));
    tic.long_name_too_long = !store(tic.long_name, value);
    if (tic.long_name_too_long)
        tic.long_name[0] = '\0';
}

// The whole value after the keyword "To", blanks around it dropped. A line that filled its piece
// goes on in the next one, which is never read: its address may be cut.
void take_to(TicRecord& tic, std::string_view line) {
    std::string_view value = line.substr(2);
    const size_t start = value.find_first_not_of(" \t");
    value = start == std::string_view::npos ? std::string_view() : value.substr(start);
    value = value.substr(0, value.find_last_not_of(" \t") + 1);
    tic.to_cut = !store(tic.to, value) || line.size() >= kPieceSize - 1;
}

// The first word of each Path line is the address of a system the file passed; the time and
// the tosser's name that often follow are not read.
void take_path(TicRecord& tic, std::string_view line) {
    const std::string_view word = second_word(line);
    const std::optional<FtnAddress> address = parse_ftn_address(word);
    if (!address) {
        if (!tic.path_unreadable)
            store(tic.unreadable_path, word);
        tic.path_unreadable = true;
    } else if (tic.path_count < kTicPathSlots) {
        tic.path[tic.path_count++] = *address;
    } else {
        tic.path_overflowed = true;
    }
}

struct TicKeyword {
    std::string_view name;
    void (*take)(TicRecord& tic, std::string_view line);
};

constexpr TicKeyword kKeywords[] = {
    {"Area", take_area},         {"Origin", take_origin}, {"From", take_from},
    {"Replaces", take_replaces}, {"File", take_file},     {"Desc", take_desc},
};

// The long name and the extended description.
constexpr TicKeyword kDescriptionKeywords[] = {
    {"Lfile", take_long_name},
    {"Fullname", take_long_name},
    {"Ldesc", take_ldesc},
};

// Senders put these after the Seenby lines as often as before them; the Pw line usually comes
// last, and the Path lines mostly stand between the Seenby lines and it.
constexpr TicKeyword kAnywhereKeywords[] = {
    {"Pw", take_pw}, {"Crc", take_crc}, {"Size", take_size}, {"To", take_to}, {"Path", take_path},
};

// The other fields end with the first Seenby line.
constexpr std::string_view kSeenBy = "Seenby";

template <size_t N>
bool take_keyword(TicRecord& tic, std::string_view line, const TicKeyword (&keywords)[N]) {
    for (const TicKeyword& keyword : keywords) {
        if (is_keyword_line(line, keyword.name)) {
            keyword.take(tic, line);
            return true;
        }
    }
    return false;
}

// Updates seen_by when the line is the first Seenby line.
void take_line(TicRecord& tic, std::string_view line, bool& seen_by) {
    if (take_keyword(tic, line, kAnywhereKeywords) || seen_by)
        return;
    if (is_keyword_line(line, kSeenBy))
        seen_by = true;
    else if (!take_keyword(tic, line, kKeywords))
        take_keyword(tic, line, kDescriptionKeywords);
}

// Reads the next piece and gives its length with any NUL bytes it holds. The terminator is the
// last NUL in the buffer, because the buffer is filled with a non-zero byte first and nothing is
// written after the terminator.
bool read_piece(DosTextStream& stream, char (&piece)[kPieceSize], size_t& length) {
    std::memset(piece, kUnwrittenByte, sizeof piece);
    if (!dos_read_text_piece(stream, piece, sizeof piece))
        return false;
    length = sizeof piece - 1;
    while (length > 0 && piece[length] != '\0')
        --length;
    return true;
}

// The line a piece holds: up to its first NUL, without its line feed.
std::string_view line_of(const char* piece, size_t length) {
    std::string_view line(piece, strnlen(piece, length));
    return line.substr(0, line.find('\n'));
}

}  // namespace

TicRecord read_tic(DosTextStream& stream) {
    TicRecord tic{};
    store(tic.replaces, "0");
    char piece[kPieceSize];
    size_t length = 0;
    bool inside_long_line = false;
    bool seen_by = false;
    while (read_piece(stream, piece, length)) {
        // A piece that fills the buffer without a line feed is followed by the rest of its line,
        // which is never read as a line of its own.
        bool continuation = inside_long_line;
        inside_long_line = length == kPieceSize - 1 && piece[length - 1] != '\n';
        if (!continuation)
            take_line(tic, line_of(piece, length), seen_by);
    }
    return tic;
}
