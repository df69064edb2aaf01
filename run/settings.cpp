#include "run/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/decimal.h"
#include "platform/dos.h"
#include "platform/names.h"

Settings settings;

namespace {

constexpr size_t kReadSize = 80;  // each read takes at most 79 characters
constexpr size_t kPieceLength = kSettingsPieceSize - 1;
constexpr int kFlagCount = 3;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One line of the file after upper-casing and cutting off its comment.
struct SettingsLine {
    std::string_view text;
    std::string_view key;    // whole: an area tag longer than its field is refused, not cut
    std::string_view value;  // whole, as the key
    int number;              // in the file, from 1
};

// The index-th piece of text split at separator: separators at the start are skipped and a run
// of them counts as one. Empty when there are not that many pieces.
std::string_view piece_of(std::string_view text, char separator, int index) {
    size_t position = 0;
    for (int i = 0;; ++i) {
        while (position < text.size() && text[position] == separator)
            ++position;
        if (position == text.size())
            return {};
        size_t end = text.find(separator, position);
        if (end == std::string_view::npos)
            end = text.size();
        if (i == index)
            return text.substr(position, end - position);
        position = end;
    }
}

std::string_view first_word(std::string_view text) {
    return piece_of(text, ' ', 0);
}

void copy_cut(char* destination, size_t size, std::string_view text) {
    size_t length = text.size() < size - 1 ? text.size() : size - 1;
    if (length > 0)
        std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

// Whether text reads as the number it spells: blanks around an optionally signed run of digits.
// Empty text is no number, but an empty flag piece is the 0 the settings rules give it.
bool is_decimal_number(std::string_view text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return false;
    text = text.substr(start, text.find_last_not_of(' ') + 1 - start);
    if (text.front() == '+' || text.front() == '-')
        text.remove_prefix(1);
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

void warn_unless_number(const SettingsLine& line, std::string_view value, const std::string& what,
                        const char* read_as) {
    if (is_decimal_number(value))
        return;
    const size_t start = std::min(value.find_first_not_of(' '), value.size());
    value = value.substr(start, value.find_last_not_of(' ') + 1 - start);
    settings.warnings.push_back("line " + std::to_string(line.number) + " of KESTRAN.INI: " + what +
                                " '" + console_safe(std::string(value)) +
                                "' is not a number; it is read as " + read_as);
}

void take_replace_setting(const SettingsLine& line) {
    settings.replace_setting = read_decimal(line.value);
    warn_unless_number(line, line.value, "the REPLACE value",
                       settings.replace_setting == 0 ? "0 (replacing is off)" : "a number");
}

void take_new_first_setting(const SettingsLine& line) {
    settings.new_first_setting = read_decimal(line.value);
}

// "TAG=DIRNAME /1/0/0": the three numbers after the slashes are echoed, then a second's pause
// lets the sysop read them (where someone reads).
// A tag or directory name cut to fit would name another area or directory, and the files of an
// area that is not found are not carried: such a line, and one more than the table holds, is a
// settings error instead.
void take_area(const SettingsLine& line) {
    if (settings.area_count >= kAreaSlots) {
        if (!settings.areas_overflowed)
            settings.errors.push_back("KESTRAN.INI has more than " + std::to_string(kAreaSlots) +
                                      " area lines (line " + std::to_string(line.number) +
                                      " is one too many)");
        settings.areas_overflowed = true;
        return;
    }
    std::string_view tag = first_word(line.key);
    std::string_view directory_name = first_word(line.value);
    for (auto [what, text] : {std::pair{"area tag", tag}, {"directory name", directory_name}}) {
        if (text.size() > kPieceLength) {
            settings.errors.push_back(std::string(what) + " '" + console_safe(std::string(text)) +
                                      "' on line " + std::to_string(line.number) +
                                      " of KESTRAN.INI is longer than " +
                                      std::to_string(kPieceLength) + " characters");
            return;
        }
    }
    AreaEntry& area = settings.areas[settings.area_count];
    copy_cut(area.tag, sizeof area.tag, tag);
    copy_cut(area.directory_name, sizeof area.directory_name, directory_name);

    int16_t flags[kFlagCount];
    std::string echo;
    for (int i = 0; i < kFlagCount; ++i) {
        std::string_view flag = piece_of(line.text, '/', i + 1);
        flags[i] = read_decimal(flag);
        if (!flag.empty())
            warn_unless_number(
                line, flag,
                "the flag " + std::to_string(i + 1) + " of area " + console_safe(std::string(tag)),
                "0");
        echo += '\'';
        echo += flag;
        echo += '\'';
    }
    area.ok_to_replace = flags[0];
    area.file_or_dir = flags[1];
    area.send_ssm = flags[2];

    char flag_line[96];
    int length = std::snprintf(flag_line, sizeof flag_line,
                               "ok_to_replace=%d   file_or_dir=%d   send_ssm=%d\n", flags[0],
                               flags[1], flags[2]);
    echo.append(flag_line, static_cast<size_t>(length));
    settings.area_echoes.push_back(echo);
    ++settings.area_count;
}

// Everything after the key and the "=" that follow it, further "=" included.
std::string_view rest_after_key(std::string_view text) {
    std::string_view key = piece_of(text, '=', 0);
    std::string_view rest = text.substr(static_cast<size_t>(key.data() - text.data()) + key.size());
    size_t start = rest.find_first_not_of('=');
    return start == std::string_view::npos ? std::string_view() : rest.substr(start);
}

// "PASSWORD=2:280/1 SECRET". The words are taken from the whole rest of the line, so that a
// password is never cut to a shorter one that would also be accepted; one that does not fit leaves
// the link unusable. The line is never echoed.
void take_password(const SettingsLine& line) {
    if (settings.link_count >= kLinkSlots)
        return;
    LinkEntry& link = settings.links[settings.link_count++];
    std::string_view value = rest_after_key(line.text);
    std::string_view address = piece_of(value, ' ', 0);
    std::string_view password = piece_of(value, ' ', 1);
    copy_cut(link.address, sizeof link.address, address);
    copy_cut(link.password, sizeof link.password, password);
    link.usable = !password.empty() && address.size() < sizeof link.address &&
                  password.size() < sizeof link.password;
    // Its address is not shown: on a line that lacks it, the first word is the password.
    if (!parse_ftn_address(address)) {
        link.usable = false;
        settings.warnings.push_back("PASSWORD line " + std::to_string(line.number) +
                                    " of KESTRAN.INI names no Fidonet address (the line is not "
                                    "shown): it accepts no TIC");
    }
}

// "NOTCARRIED=DELETE": what becomes of a TIC for an area that is not carried.
void take_not_carried(const SettingsLine& line) {
    static const struct {
        std::string_view word;
        NotCarried choice;
    } kChoices[] = {
        {"DELETE", NotCarried::remove},
        {"KEEP", NotCarried::keep},
        {"SETASIDE", NotCarried::set_aside},
    };
    std::string_view word = first_word(line.value);
    for (const auto& choice : kChoices) {
        if (word == choice.word) {
            settings.not_carried = choice.choice;
            return;
        }
    }
    settings.errors.push_back("NOTCARRIED on line " + std::to_string(line.number) +
                              " of KESTRAN.INI is '" + console_safe(std::string(word)) +
                              "', not DELETE, KEEP or SETASIDE");
}

// "ARCHIVERS=CONFIGURED": descriptions always through the host's archivers; BUILTIN (the default)
// reads the archive kinds this program reads itself.
void take_archivers(const SettingsLine& line) {
    std::string_view word = first_word(line.value);
    if (word == "BUILTIN" || word == "CONFIGURED") {
        settings.archive_reading =
            word == "BUILTIN" ? ArchiveReading::in_process : ArchiveReading::configured;
        return;
    }
    settings.errors.push_back("ARCHIVERS on line " + std::to_string(line.number) +
                              " of KESTRAN.INI is '" + console_safe(std::string(word)) +
                              "', not BUILTIN or CONFIGURED");
}

// Bytes that hide in front of a word or inside it without showing: blanks, control bytes,
// no-break spaces (0xA0, UTF-8 C2 A0 and code page 437's 0xFF) and UTF-8 byte-order marks. The
// length of such a sequence at the start of text, or 0.
size_t unseen_length(std::string_view text) {
    if (text.starts_with(kByteOrderMark))
        return kByteOrderMark.size();
    if (text.starts_with("\xC2\xA0"))
        return 2;
    unsigned char byte = text.empty() ? 'A' : static_cast<unsigned char>(text[0]);
    bool unseen = byte != '\n' && (byte <= ' ' || byte == 127 || byte == 0xA0 || byte == 0xFF);
    return unseen ? 1 : 0;
}

bool within_one_edit(std::string_view a, std::string_view b) {
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 1)
        return false;
    size_t start = 0;
    while (start < a.size() && a[start] == b[start])
        ++start;
    if (start == a.size())
        return true;
    std::string_view rest_a = a.substr(std::min(start + (a.size() == b.size() ? 1 : 0), a.size()));
    return rest_a == b.substr(start + 1);
}

enum class PasswordKey { none, password, misspelt };

// A secret is never shown, and an area line's echo would show a password line's pieces: a key is
// a password key however it is hidden or misspelt. Its letters with everything unseen taken out
// begin with PASSWORD, or (misspelt) with PASS or a word one edit from PASSWORD.
PasswordKey password_key_kind(std::string_view key) {
    std::string letters;
    while (!key.empty()) {
        size_t unseen = unseen_length(key);
        if (unseen == 0)
            letters += ascii_upper(key.front());
        key.remove_prefix(unseen == 0 ? 1 : unseen);
    }
    constexpr std::string_view kPassword = "PASSWORD";
    if (std::string_view(letters).starts_with(kPassword))
        return PasswordKey::password;
    if (std::string_view(letters).starts_with("PASS"))
        return PasswordKey::misspelt;
    for (size_t length = kPassword.size() - 1; length <= kPassword.size() + 1; ++length)
        if (letters.size() >= length && within_one_edit(letters.substr(0, length), kPassword))
            return PasswordKey::misspelt;
    return PasswordKey::none;
}

// Keys are recognised by how they begin, in this order; any other key names an area.
struct SettingsKey {
    std::string_view prefix;
    void (*take)(const SettingsLine& line);
};
constexpr SettingsKey kKeys[] = {
    {"REPLACE", take_replace_setting},
    {"NEWFIRST", take_new_first_setting},
    {"NOTCARRIED", take_not_carried},
    {"ARCHIVERS", take_archivers},
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Editors and hand-written files separate words with tabs as often as with blanks: in the lines
// of settings that are no area (an area line keeps its tabs, as the settings rules read them).
void blank_white_space(char* text) {
    for (char* c = text; *c != '\0'; ++c)
        if (is_blank(*c))
            *c = ' ';
}

bool is_log_file_key(std::string_view text) {
    return starts_with_ignoring_case(text, "LOGFILE");
}

bool is_import_directory_key(std::string_view text) {
    return starts_with_ignoring_case(text, "IMPORTDIR");
}

// "IMPORTDIR=D:\FIDO\IN": the first word of the value, taken from the whole line. An inbound path
// on Linux is often longer than one read, and a path cut short names another directory (or the
// parent of the real one), so a value the import directory cannot hold is refused instead.
void take_import_directory(std::string line) {
    line = line.substr(0, line.find('\0'));
    line = line.substr(0, line.find('\n'));
    for (char& c : line)
        c = is_blank(c) ? ' ' : ascii_upper(c);
    std::string_view text = std::string_view(line).substr(0, line.find(';'));
    std::string_view directory = first_word(piece_of(text, '=', 1));
    if (directory.empty())
        return;
    std::string path(directory);
    // A Unix path's closing "/" is its separator already.
    if (path.back() == '/')
        path.pop_back();
    if (path.empty() || path.back() != '\\')
        path += '\\';
    if (path.size() > static_cast<size_t>(kImportDirectorySize - 1)) {
        settings.errors.push_back("import directory '" + console_safe(std::string(directory)) +
                                  "' in KESTRAN.INI is too long (at most " +
                                  std::to_string(kImportDirectorySize - 1) +
                                  " characters with its closing backslash)");
        return;
    }
    copy_cut(settings.import_directory, sizeof settings.import_directory, path);
}

bool is_address_key(std::string_view text) {
    return starts_with_ignoring_case(text, "ADDRESS");
}

// "ADDRESS = 2:280/464 2:280/464.1@fidonet": the blank-separated words of the whole line after
// the "=", each one of this system's addresses. A word that is no address is refused rather than
// skipped: without it, TICs for that address would be set aside and loops through it missed.
void take_own_addresses(std::string line, int number) {
    line = line.substr(0, line.find('\0'));
    line = line.substr(0, line.find('\n'));
    line = line.substr(0, line.find(';'));
    for (char& c : line)
        c = is_blank(c) ? ' ' : ascii_upper(c);
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    const std::string_view value = std::string_view(line).substr(equals + 1);
    for (int i = 0;; ++i) {
        const std::string_view word = piece_of(value, ' ', i);
        if (word.empty())
            return;
        if (const std::optional<FtnAddress> address = parse_ftn_address(word))
            settings.own_addresses.push_back(*address);
        else
            settings.errors.push_back("ADDRESS on line " + std::to_string(number) +
                                      " of KESTRAN.INI: '" + console_safe(std::string(word)) +
                                      "' is no Fidonet address");
    }
}

// "LOGFILE=/var/log/kestran.log": a path, kept as written (Linux paths have case) and at any
// length; a comment after ";" and blanks around the path are dropped. Nothing after "=": no log.
void take_log_file(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    text = text.substr(0, text.find(';'));
    size_t equals = text.find('=');
    std::string_view value = equals == std::string_view::npos ? "" : text.substr(equals + 1);
    while (!value.empty() && is_blank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && is_blank(value.back()))
        value.remove_suffix(1);
    settings.log_file = std::string(value);
}

SettingsLine split_line(char* text, int number) {
    SettingsLine line;
    line.number = number;
    line.text = text;
    line.text = line.text.substr(0, line.text.find('\n'));
    line.text = line.text.substr(0, line.text.find(';'));
    line.key = piece_of(line.text, '=', 0);
    line.value = piece_of(line.text, '=', 1);
    return line;
}

// True when the line was a password line whose rest is still to come: the rest must not be read
// as a line of its own, which could echo a piece of the password.
bool take_line(char* text, bool continues, int number) {
    if (text[0] == '\n' || text[0] == ';' || text[0] == '[')
        return false;
    for (char* c = text; *c != '\0'; ++c)
        *c = ascii_upper(*c);
    SettingsLine line = split_line(text, number);
    switch (password_key_kind(line.key)) {
        case PasswordKey::password:
            blank_white_space(text);
            take_password(split_line(text, number));
            return continues;
        case PasswordKey::misspelt:
            settings.errors.push_back(
                "line " + std::to_string(number) +
                " of KESTRAN.INI looks like a PASSWORD line, but its key is not PASSWORD (the "
                "line is not shown)");
            return continues;
        case PasswordKey::none:
            break;
    }
    for (const SettingsKey& key : kKeys) {
        if (line.key.starts_with(key.prefix)) {
            blank_white_space(text);
            SettingsLine blanked = split_line(text, number);
            blanked.key = blanked.key.substr(0, kPieceLength);
            blanked.value = blanked.value.substr(0, kPieceLength);
            key.take(blanked);
            return false;
        }
    }
    take_area(line);
    return false;
}

// Reads the rest of a long line, up to and including its line feed. True when nothing came before
// the line feed, that is, when the line had been read whole after all.
bool skip_rest_of_line(DosTextStream& stream, char* text, size_t size) {
    bool nothing_more = true;
    size_t length = 0;
    while (dos_read_text_piece(stream, text, size, length)) {
        nothing_more = nothing_more && text[0] == '\n';
        if (text[length - 1] == '\n')
            break;
    }
    return nothing_more;
}

// A line begun in start, with the rest of it when it was longer than one read.
std::string whole_line(DosTextStream& stream, std::string start) {
    char piece[kReadSize];
    size_t length = 0;
    while (!start.empty() && start.back() != '\n' &&
           dos_read_text_piece(stream, piece, sizeof piece, length))
        start.append(piece, length);
    return start;
}

}  // namespace

void reset_settings() {
    settings = Settings{};
    copy_cut(settings.import_directory, sizeof settings.import_directory, "C:\\");
    settings.log_file = kDefaultLogFile;
}

bool load_settings() {
    DosFile file = dos_open_read("KESTRAN.INI");
    if (file == kNoFile)
        return false;
    DosTextStream stream;
    stream.file = file;
    char piece[kReadSize];
    size_t length = 0;
    int number = 0;
    bool line_done = true;  // the last piece read ended its line
    // A NUL byte ends a piece's text but not the piece: the lengths tell a long line and its end.
    while (dos_read_text_piece(stream, piece, sizeof piece, length)) {
        bool continues = length == kReadSize - 1 && piece[length - 1] != '\n';
        if (line_done)
            ++number;
        line_done = !continues;
        char* text = piece;
        // A byte-order mark in front of any line (files pasted together keep theirs), no-break
        // spaces and white space before a key are skipped, as editors write them.
        while (size_t unseen = std::min(unseen_length(std::string_view(text, length)), length)) {
            text += unseen;
            length -= unseen;
        }
        if (length == 0)
            continue;
        if (is_log_file_key(std::string_view(text, length))) {
            take_log_file(whole_line(stream, std::string(text, length)));
            continue;
        }
        if (is_import_directory_key(std::string_view(text, length))) {
            take_import_directory(whole_line(stream, std::string(text, length)));
            continue;
        }
        if (is_address_key(std::string_view(text, length))) {
            take_own_addresses(whole_line(stream, std::string(text, length)), number);
            line_done = true;
            continue;
        }
        int links_before = settings.link_count;
        if (take_line(text, continues, number) && !skip_rest_of_line(stream, piece, sizeof piece)) {
            if (settings.link_count > links_before)
                settings.links[settings.link_count - 1].usable = false;  // its password may be cut
            line_done = true;
        }
    }
    dos_close(file);
    // Settings cut short by a read error would lack areas, and the files of a missing area are
    // deleted: such a file counts as one that cannot be opened.
    return !stream.failed;
}

void show_area_lines(const Settings& loaded, bool pause_for_reading) {
    for (const std::string& echo : loaded.area_echoes) {
        console_text(echo);
        if (pause_for_reading)
            dos_pause(1);
    }
}
