/*
 * Turns the text of dirs.json and config.json into the records the binary DIRS.DAT and CONFIG.DAT
 * would give, and reads those files while the host may be writing them. Parsing is all or nothing:
 * the take_ helpers check one value each, and the first bad one makes the whole text refused.
 * read_host_json fetches a file under a shared lock, passes the text to a parser given by the
 * caller and tries a second time if either step fails. load_directory_table joins the two for the
 * directory table and turns to DIRS.DAT only when no dirs.json exists.
 */
#include "host/host_json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/host_config.h"
#include "platform/dos.h"
#include "platform/names.h"

using nlohmann::json;

namespace {

// The user-record values of CONFIG.DAT are signed 16-bit, and the JSON ones are held to the same
// range.
constexpr int64_t kMaxSigned16 = 32767;
constexpr size_t kMaxAreaTagLength = 31;  // what a KESTRAN.INI area line can carry

// The parser keeps its own stack, but the values it builds are walked and freed recursively: a
// text nested deeper than any host writes is refused before it is parsed.
bool nested_too_deep(std::string_view text) {
    // Both kinds of bracket share one counter and are not matched against each other; a mismatch
    // is left to the parser.
    int depth = 0;
    bool in_string = false;
    // Set for the one character after a backslash, so that the quote in \" does not end the string
    // and brackets behind it still count as text.
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Depth 32 passes; the 33rd bracket open at once is refused without scanning further.
            if (++depth > kHostJsonMaxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The document, or a discarded value when it does not parse or nests too deep. Never throws.
json parse_document(std::string_view text) {
    // A discarded value is not an object, so the callers' is_object test covers deep nesting and
    // syntax errors alike.
    if (nested_too_deep(text))
        return json(json::value_t::discarded);
    // The null argument means no callback, and false turns exceptions off: a syntax error comes
    // back as a discarded value.
    return json::parse(text.begin(), text.end(), nullptr, false);
}

// 5.5 writes no version; a later one that changes the shape would give another number.
bool known_version(const json& document) {
    auto version = document.find("version");
    // Only the integer 1 is accepted. The string "1" and the number 1.0 are refused, since neither
    // is stored as an integer.
    return version == document.end() ||
           (version->is_number_integer() && version->get<int64_t>() == 1);
}

// Copies the string value of key into a field of capacity size. Absent: empty when optional.
template <size_t Size>
bool take_string(const json& object, const char* key, bool required, char (&field)[Size]) {
    field[0] = '\0';
    // A key that is present must hold a string even when it is optional; null is refused, not
    // treated as absent.
    auto value = object.find(key);
    if (value == object.end())
        return !required;
    if (!value->is_string())
        return false;
    const std::string& text = value->get_ref<const std::string&>();
    // One byte is kept for the terminator, so an 81-byte field takes 80 characters. Longer text is
    // refused, since a shortened path would name another place, and so is an embedded NUL, which
    // would end the copied string early.
    if (text.size() >= Size || text.find('\0') != std::string::npos)
        return false;
    copy_text(field, Size, text.c_str());
    return true;
}

// An integer value from 0 to max, or fallback when absent.
bool take_integer(const json& object, const char* key, int64_t max, int64_t fallback,
                  int64_t& result) {
    // The fallback is not held to the range, which lets callers pass -1 to mean "not given".
    result = fallback;
    auto value = object.find(key);
    if (value == object.end())
        return true;
    // The parser stores non-negative integers as unsigned. They are compared in that type first,
    // because 18446744073709551615 would turn into -1 as an int64_t.
    if (value->is_number_unsigned()) {
        if (value->get<uint64_t>() > static_cast<uint64_t>(max))
            return false;
    } else if (!value->is_number_integer()) {
        // Fractions, exponent forms such as 1e300 and values that are not numbers end here.
        return false;
    }
    const int64_t number = value->get<int64_t>();
    if (number < 0 || number > max)
        return false;
    result = number;
    return true;
}

// Appends the tags in file order and keeps duplicates. A missing or null list means no tags, but
// one bad item fails the whole entry.
bool take_area_tags(const json& entry, std::vector<std::string>& tags) {
    auto list = entry.find("area_tags");
    if (list == entry.end() || list->is_null())
        return true;
    if (!list->is_array())
        return false;
    for (const json& item : *list) {
        if (!item.is_object())
            return false;
        auto tag = item.find("area_tag");
        if (tag == item.end() || !tag->is_string())
            return false;
        const std::string& text = tag->get_ref<const std::string&>();
        // The explicit length 3 makes the NUL part of the searched set; a plain literal would end
        // before it.
        if (text.empty() || text.size() > kMaxAreaTagLength ||
            text.find_first_of(std::string_view(" \t\0", 3)) != std::string::npos)
            return false;
        tags.push_back(ascii_upper(text));
    }
    return true;
}

// On false the record may be partly filled, so the caller must drop it.
bool take_directory(const json& entry, DirectoryRecord& record) {
    if (!entry.is_object())
        return false;
    int64_t max_files = 0;
    int64_t mask = 0;
    if (!take_string(entry, "name", false, record.title) ||
        !take_string(entry, "filename", true, record.file_name) ||
        !take_string(entry, "path", false, record.download_path) ||
        !take_integer(entry, "maxfiles", UINT16_MAX, 0, max_files) ||
        !take_integer(entry, "mask", UINT16_MAX, 0, mask) ||
        !take_area_tags(entry, record.area_tags))
        return false;
    // The limit UINT16_MAX above makes both casts lossless.
    record.max_files = static_cast<uint16_t>(max_files);
    record.mask = static_cast<uint16_t>(mask);
    // take_string only demands that the key is there; an empty file name is turned down here.
    return record.file_name[0] != '\0';
}

}  // namespace

bool parse_dirs_json(std::string_view text, std::vector<DirectoryRecord>& records) {
    records.clear();
    const json document = parse_document(text);
    if (!document.is_object() || !known_version(document))
        return false;
    auto dirs = document.find("dirs");
    if (dirs == document.end() || !dirs->is_array())
        return false;
    for (const json& entry : *dirs) {
        DirectoryRecord record{};
        if (!take_directory(entry, record)) {
            // Entries already accepted go too, so a caller never works with half a table.
            records.clear();
            return false;
        }
        records.push_back(std::move(record));
    }
    return true;
}

bool parse_config_json(std::string_view text, ConfigJson& config) {
    config = ConfigJson{};
    const json document = parse_document(text);
    if (!document.is_object() || !known_version(document))
        return false;
    auto values = document.find("config");
    if (values == document.end() || !values->is_object())
        return false;
    char data_directory[kDataDirectorySize];
    // -1 lies outside the accepted range, so it can only mean that the key was absent.
    int64_t user_record_length = -1;
    int64_t sysstatus_offset = -1;
    if (!take_string(*values, "datadir", true, data_directory) || data_directory[0] == '\0' ||
        !take_integer(*values, "userreclen", kMaxSigned16, -1, user_record_length) ||
        !take_integer(*values, "sysstatusoffset", kMaxSigned16, -1, sysstatus_offset))
        return false;
    // Nothing is stored until all three values have passed; after a refusal config holds its
    // defaults.
    config.data_directory = data_directory;
    config.user_record_length = static_cast<int>(user_record_length);
    config.sysstatus_offset = static_cast<int>(sysstatus_offset);
    return true;
}

namespace {

// Absent and failed are kept apart because only an absent file lets the caller use the binary one
// instead.
enum class FileRead { absent, read, failed };

FileRead read_whole_file(const std::string& path, std::string& text) {
    text.clear();
    DosFile file = dos_open_read(path);
    if (file == kNoFile) {
        // Opening can fail for a file that exists. If the path still has an identity the result is
        // failed, which earns a second try.
        DosSourceIdentity identity;
        return dos_path_identity(path, identity) ? FileRead::failed : FileRead::absent;
    }
    FileRead result = FileRead::failed;
    if (dos_lock_file(file, DosFileLockKind::shared, kHostJsonLockSeconds) ==
        DosLockResult::locked) {
        const int64_t length = dos_file_length(file);
        if (length >= 0 && static_cast<uint64_t>(length) <= kHostJsonMaxSize) {
            // One byte more than its length: a file that grew meanwhile is read again.
            text.resize(static_cast<size_t>(length) + 1);
            long count = dos_read(file, text.data(), text.size());
            // For a length of 100, 101 bytes are asked for and exactly 100 must arrive. 101 means
            // the file grew, fewer that it shrank or the read failed; either way the text is not
            // used.
            if (count == length) {
                text.resize(static_cast<size_t>(count));
                result = FileRead::read;
            }
        }
        // Reached only with the lock held, while the close below runs for each opened file.
        dos_unlock_file(file);
    }
    dos_close(file);
    return result;
}

}  // namespace

HostJsonRead read_host_json(const std::string& path,
                            const std::function<bool(std::string_view)>& parse) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            dos_wait(1);  // the BBS may be writing it: a real second, also under cron
        std::string text;
        const FileRead read = read_whole_file(path, text);
        // This also holds on the second try: a file removed during the pause counts as absent.
        if (read == FileRead::absent)
            return HostJsonRead::absent;
        // parse can run twice, so it must reset its output each time, as both parsers above do.
        if (read == FileRead::read && parse(text))
            return HostJsonRead::read;
    }
    return HostJsonRead::unusable;
}

DirectoryTableRead load_directory_table(const std::string& data_directory,
                                        std::vector<DirectoryRecord>& records) {
    records.clear();
    // The name is simply appended, so data_directory must already end in a separator.
    switch (read_host_json(data_directory + "dirs.json",
                           [&](std::string_view text) { return parse_dirs_json(text, records); })) {
        case HostJsonRead::read:
            return DirectoryTableRead::dirs_json;
        case HostJsonRead::unusable:
            records.clear();
            return DirectoryTableRead::json_unusable;
        case HostJsonRead::absent:
            break;
    }
    return read_directory_table(data_directory + "DIRS.DAT", records)
               ? DirectoryTableRead::dirs_dat
               : DirectoryTableRead::unreadable;
}
