#include "run/settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/decimal.h"
#include "platform/dos.h"
#include "platform/names.h"

Settings settings;

namespace {

constexpr size_t kReadSize = 80;  // each read takes at most 79 characters
constexpr size_t kPieceLength = kSettingsPieceSize - 1;
constexpr int kFlagCount = 3;

// One line of the file after upper-casing and cutting off its comment.
struct SettingsLine {
    std::string_view text;
    std::string_view key;
    std::string_view value;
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

void take_replace_setting(const SettingsLine& line) {
    settings.replace_setting = read_decimal(line.value);
}

// "TAG=DIRNAME /1/0/0": the three numbers after the slashes are echoed, then a second's pause
// lets the sysop read them.
void take_area(const SettingsLine& line) {
    if (settings.area_count >= kAreaSlots)
        return;
    AreaEntry& area = settings.areas[settings.area_count];
    copy_cut(area.tag, sizeof area.tag, first_word(line.key));
    copy_cut(area.directory_name, sizeof area.directory_name, first_word(line.value));

    int16_t flags[kFlagCount];
    std::string echo;
    for (int i = 0; i < kFlagCount; ++i) {
        std::string_view flag = piece_of(line.text, '/', i + 1);
        flags[i] = read_decimal(flag);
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
}

// An indented password line would otherwise be an area line, whose echo shows the password (the
// piece after the address's "/"): a secret is never shown, so blanks and tabs before this key are
// skipped.
bool is_indented_password_key(std::string_view key) {
    size_t start = key.find_first_not_of(" \t");
    return start != std::string_view::npos && key.substr(start).starts_with("PASSWORD");
}

// Keys are recognised by how they begin, in this order; any other key names an area.
struct SettingsKey {
    std::string_view prefix;
    void (*take)(const SettingsLine& line);
};
constexpr SettingsKey kKeys[] = {
    {"REPLACE", take_replace_setting},
    {"PASSWORD", take_password},
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Editors and hand-written files separate words with tabs as often as with blanks.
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

// True when the line was a password line whose rest is still to come: the rest must not be read
// as a line of its own, which could echo a piece of the password.
bool take_line(char* text, bool continues) {
    if (text[0] == '\n' || text[0] == ';' || text[0] == '[')
        return false;
    blank_white_space(text);
    for (char* c = text; *c != '\0'; ++c)
        *c = ascii_upper(*c);

    SettingsLine line;
    line.text = text;
    line.text = line.text.substr(0, line.text.find('\n'));
    line.text = line.text.substr(0, line.text.find(';'));
    line.key = piece_of(line.text, '=', 0).substr(0, kPieceLength);
    line.value = piece_of(line.text, '=', 1).substr(0, kPieceLength);

    for (const SettingsKey& key : kKeys) {
        if (line.key.starts_with(key.prefix)) {
            key.take(line);
            return continues && key.take == take_password;
        }
    }
    if (is_indented_password_key(line.key)) {
        take_password(line);
        return continues;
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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
    bool first = true;
    // A NUL byte ends a piece's text but not the piece: the lengths tell a long line and its end.
    while (dos_read_text_piece(stream, piece, sizeof piece, length)) {
        bool continues = length == kReadSize - 1 && piece[length - 1] != '\n';
        char* text = piece;
        if (first && length >= kByteOrderMark.size() &&
            std::string_view(text, kByteOrderMark.size()) == kByteOrderMark) {
            text += kByteOrderMark.size();
            length -= kByteOrderMark.size();
        }
        first = false;
        while (length > 0 && is_blank(*text)) {
            ++text;
            --length;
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
        int links_before = settings.link_count;
        if (take_line(text, continues) && !skip_rest_of_line(stream, piece, sizeof piece) &&
            settings.link_count > links_before)
            settings.links[settings.link_count - 1].usable = false;  // its password may be cut
    }
    dos_close(file);
    // Settings cut short by a read error would lack areas, and the files of a missing area are
    // deleted: such a file counts as one that cannot be opened.
    return !stream.failed;
}

void show_area_lines(const Settings& loaded) {
    for (const std::string& echo : loaded.area_echoes) {
        console_text(echo);
        dos_pause(1);
    }
}
