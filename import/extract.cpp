#include "import/extract.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/bytes.h"
#include "host/ext_desc.h"
#include "host/listing_names.h"
#include "import/file_ops.h"
#include "platform/dos.h"
#include "run/host_config.h"
#include "run/settings.h"

namespace {

constexpr const char* kFileIdDiz = "FILE_ID.DIZ";
constexpr const char* kDescSdi = "DESC.SDI";
constexpr size_t kDescriptionReadLimit = 2560;
constexpr size_t kShortDescriptionLimit = 56;
constexpr char kEndOfFileMark = 26;
constexpr char kFormFeed = 12;

// A fixed-size text field of the host's records, up to its first NUL.
std::string_view field_text(const char* field, size_t size) {
    return std::string_view(field, strnlen(field, size));
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        c = ascii_lower(c);
    return lowered;
}

std::string import_path(std::string_view name) {
    return std::string(field_text(settings.import_directory, kImportDirectorySize)) +
           std::string(name);
}

std::string_view last_component(std::string_view host_path) {
    size_t slash = host_path.rfind('/');
    return slash == std::string_view::npos ? host_path : host_path.substr(slash + 1);
}

const ArchiverEntry* archiver_for(std::string_view extension) {
    for (size_t i = 0; i < host_config.archiver_count; ++i) {
        const ArchiverEntry& entry = host_config.archivers[i];
        if (equal_ignoring_case(field_text(entry.extension, kArchiverExtensionSize), extension))
            return &entry;
    }
    return nullptr;
}

// The archiver is a host program and sees host names, which are case-sensitive: it is given the
// incoming file's name as spelled on disk. A name beginning with "-" is passed as "./-..." so that
// a file name can never be read as one of the archiver's options.
std::string archive_argument(const std::string& short_file_name) {
    std::string lookup = short_file_name;
    if (lookup.size() > 1 && lookup.back() == '.')
        lookup.pop_back();  // "readme." is README
    std::string host_path = dos_host_path(import_path(lookup));
    std::string on_disk(last_component(host_path));
    if (on_disk.empty() || !equal_ignoring_case(on_disk, lookup))
        on_disk = short_file_name;
    return on_disk.front() == '-' ? "./" + on_disk : on_disk;
}

int letter_count(std::string_view name) {
    int letters = 0;
    for (char c : name)
        letters += ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z';
    return letters;
}

// Deletes the member from the import directory in every spelling the archiver may have written, so
// that none is left to pose as the next archive's description. Deleting by the lower-case name
// takes that spelling first; any other spelling still present then resolves to itself. Bounded by
// the number of spellings, and ends early when a spelling cannot be removed.
void delete_every_spelling(const char* member) {
    const std::string lower_name = lower_case(member);
    const std::string path = import_path(lower_name);
    const long spellings = 1L << letter_count(lower_name);
    std::string left_before;
    for (long attempt = 0; attempt < spellings; ++attempt) {
        delete_file(path.c_str());
        std::string left = dos_host_path(path);
        if (left.empty() || last_component(left) == lower_name || left == left_before)
            return;
        left_before = left;
    }
}

void delete_description_files() {
    delete_every_spelling(kFileIdDiz);
    delete_every_spelling(kDescSdi);
}

// At most the first 2560 bytes, up to the first NUL; nothing when the file cannot be opened or
// read. A symbolic link is refused: an archive could carry one pointing at any file the BBS can
// read.
std::optional<std::string> read_description_text(const std::string& path) {
    DosFile file = dos_open_read_no_link(path);
    if (file == kNoFile)
        return std::nullopt;
    char buffer[kDescriptionReadLimit];
    long filled = dos_read(file, buffer, kDescriptionReadLimit);
    dos_close(file);
    if (filled < 0)
        return std::nullopt;
    std::string_view text(buffer, static_cast<size_t>(filled));
    return std::string(text.substr(0, text.find('\0')));
}

struct DescriptionParts {
    std::string first_line;  // without the line end
    std::string rest;        // as read, its end-of-file marks and form feeds made blanks
};

DescriptionParts split_description(std::string_view text) {
    size_t start = text.find_first_not_of('\n');
    if (start == std::string_view::npos)
        start = text.size();
    size_t line_end = text.find('\n', start);
    std::string_view line = text.substr(
        start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    DescriptionParts parts;
    parts.first_line = line;
    if (line_end != std::string_view::npos)
        parts.rest = text.substr(line_end + 1);
    for (char& c : parts.rest)
        if (c == kEndOfFileMark || c == kFormFeed)
            c = ' ';
    return parts;
}

// The description file the archiver left, FILE_ID.DIZ before DESC.SDI, or null.
const char* description_file_present() {
    for (const char* name : {kFileIdDiz, kDescSdi})
        if (file_exists(import_path(name).c_str()))
            return name;
    return nullptr;
}

// The description file's first line becomes the record's description (an empty one keeps the
// TIC's) and the rest its extended description.
void take_description_file(UploadRecord& record, const char* listed_name) {
    const char* name = description_file_present();
    if (name == nullptr)
        return;
    std::optional<std::string> text = read_description_text(import_path(name));
    if (!text)
        return;
    DescriptionParts parts = split_description(*text);
    if (!parts.first_line.empty())
        copy_text(record.description, kShortDescriptionLimit + 1, parts.first_line.c_str());
    // The flag is set only for a text that is stored: the host shows a flagged entry's .EXT entry.
    if (!ext_store(listed_name, parts.rest))
        return;
    record.flags |= kExtendedDescriptionFlag;
    console_print("\003gRead in \003D%s \003gas extended description.", name);
}

std::vector<std::string> split_command_words(std::string_view command) {
    std::vector<std::string> words(1);
    for (size_t i = 0; i < command.size(); ++i) {
        if (i > 0 && command[i] == ' ')
            words.emplace_back();
        else
            words.back() += command[i];
    }
    return words;
}

}  // namespace

void extract_description(UploadRecord& record) {
    const std::string listed_name(field_text(record.file_name, kUploadFileNameSize));
    const std::string file = short_name(listed_name.c_str());
    size_t point = file.find('.');
    if (point == std::string::npos)
        return;
    const ArchiverEntry* archiver = archiver_for(std::string_view(file).substr(point + 1));
    if (archiver == nullptr)
        return;

    delete_description_files();
    const std::string members = archive_argument(file) + " " + kFileIdDiz + " " + kDescSdi;
    const std::string command_template(field_text(archiver->command, kArchiverCommandCapacity));
    const std::string command = expand_template(command_template.c_str(), members.c_str(), nullptr,
                                                nullptr, nullptr, nullptr);
    run_command(command.c_str());
    take_description_file(record, listed_name.c_str());
    delete_description_files();
}

std::string expand_template(const char* command_template, const char* a1, const char* a2,
                            const char* a3, const char* a4, const char* a5) {
    const char* const arguments[] = {a1, a2, a3, a4, a5};
    std::string out;
    for (const char* p = command_template; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '\0')
            break;
        ++p;
        if (*p >= '1' && *p <= '5' && arguments[*p - '1'] != nullptr)
            out += arguments[*p - '1'];
    }
    return out;
}

int run_command(const char* command) {
    const std::string_view line(command);
    if (line.size() > static_cast<size_t>(kCommandLineLimit))
        return -1;
    const std::vector<std::string> words = split_command_words(line);
    if (words.size() > static_cast<size_t>(kCommandWordLimit))
        return -1;
    const std::string& program = words.front();
    if (program.empty() || program.find_first_of("*?") != std::string::npos)
        return -1;

    std::vector<std::string> arguments;
    size_t tail_length = 0;
    for (size_t i = 1; i < words.size() && !words[i].empty(); ++i) {
        arguments.push_back(words[i]);
        tail_length += 1 + words[i].size();
    }
    if (tail_length > static_cast<size_t>(kCommandTailLimit))
        return -1;
    return dos_run(program, arguments);
}
