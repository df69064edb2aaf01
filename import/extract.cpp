#include "import/extract.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "import/archive_kind.h"
#include "import/archive_reader.h"
#include "platform/dos.h"
#include "platform/names.h"

namespace {

constexpr const char* kFileIdDiz = "FILE_ID.DIZ";
constexpr const char* kDescSdi = "DESC.SDI";
constexpr size_t kDescriptionReadLimit = 2560;
constexpr char kEscape = 27;
constexpr unsigned char kFirstPrintable = 32;

std::string_view field_text(const char* field, size_t size) {
    return std::string_view(field, strnlen(field, size));
}

const ArchiverEntry* archiver_for(const std::vector<ArchiverEntry>& archivers,
                                  std::string_view extension) {
    for (const ArchiverEntry& entry : archivers)
        if (equal_ignoring_case(field_text(entry.extension, kArchiverExtensionSize), extension))
            return &entry;
    return nullptr;
}

// By the extension first; an extension that names no archiver (NODEDIFF.A58 is a ZIP) by content.
const ArchiverEntry* archiver_for_file(const std::vector<ArchiverEntry>& archivers,
                                       const std::string& archive, const std::string& file_name) {
    size_t point = file_name.find('.');
    std::string_view extension = point == std::string::npos
                                     ? std::string_view()
                                     : std::string_view(file_name).substr(point + 1);
    if (const ArchiverEntry* entry = archiver_for(archivers, extension))
        return entry;
    const char* kind = archive_extension_of_file(archive);
    return kind == nullptr ? nullptr : archiver_for(archivers, kind);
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

// The first line (without its line end) and the rest, control bytes in the rest (end-of-file
// marks, form feeds, bells, ...) made blanks but for line ends, tabs and ANSI escapes. A rest of
// nothing but blanks and line ends is no extended description: the host shows none for a one-line
// description file.
void split_description(std::string_view text, ArchiveDescription& description) {
    size_t start = text.find_first_not_of('\n');
    if (start == std::string_view::npos)
        start = text.size();
    size_t line_end = text.find('\n', start);
    std::string_view line = text.substr(
        start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    description.first_line = line;
    std::string rest =
        line_end == std::string_view::npos ? std::string() : std::string(text.substr(line_end + 1));
    blank_control_bytes(rest, true);
    if (rest.find_first_not_of(" \t\r\n") == std::string::npos)
        rest.clear();
    description.rest = rest;
}

// The description file the archiver left in the scratch directory, FILE_ID.DIZ before DESC.SDI.
void take_description_file(const std::string& scratch, ArchiveDescription& description) {
    for (const char* name : {kFileIdDiz, kDescSdi}) {
        std::optional<std::string> text = read_description_text(scratch + name);
        // One that is there but cannot be read is no missing one: its text would be lost for good.
        DosSourceIdentity there;
        if (!text && dos_path_identity(scratch + name, there) &&
            there.kind == DosFileKind::regular) {
            description.unreadable = std::string("the archive's ") + name +
                                     " could not be read: " + dos_last_error_text();
            return;
        }
        if (!text)
            continue;
        description.member = name;
        split_description(*text, description);
        return;
    }
}

// The description this process reads from an archive of a kind it reads itself (unreadable when
// the disk fails). False when the archive is of another kind (or cannot be opened by name): the
// archiver is then run.
bool read_in_process(const std::string& archive, DosFile open_archive,
                     ArchiveDescription& description) {
    const DosFile file = open_archive != kNoFile ? open_archive : dos_open_read(archive);
    if (file == kNoFile)
        return false;
    const char* kind = nullptr;
    const bool known = archive_extension_of_open_file(file, kind);
    const bool readable = !known || reads_in_process(kind);
    if (!known) {
        description.unreadable = "the archive could not be read: " + dos_last_error_text();
    } else if (readable) {
        MemberRead read = read_description_member(file, kDescriptionReadLimit);
        if (read.result == MemberReadResult::found) {
            description.member = read.member;
            std::string_view text(read.text);
            split_description(text.substr(0, text.find('\0')), description);
        } else if (read.result == MemberReadResult::refused) {
            description.problem = read.reason + "; the TIC's own description is used";
        } else if (read.result == MemberReadResult::unreadable) {
            description.unreadable = read.reason;
        }
    }
    if (file != open_archive)
        dos_close(file);
    return readable;
}

bool names_at(const unsigned char* bytes, size_t size, size_t at, std::string_view name) {
    if (size - at < name.size())
        return false;
    return equal_ignoring_case(
        std::string_view(reinterpret_cast<const char*>(bytes) + at, name.size()), name);
}

// Whether the archive's bytes hold the name of a description file (archives keep their member
// names readable): read in blocks, at most kNameSearchLimit bytes.
bool archive_names_a_description(const std::string& archive) {
    constexpr size_t kBlock = 64 * 1024;
    constexpr int64_t kNameSearchLimit = int64_t{64} << 20;
    constexpr size_t kOverlap = 11;  // the longer name less one
    DosFile file = dos_open_read(archive);
    if (file == kNoFile)
        return false;
    std::vector<unsigned char> buffer(kBlock + kOverlap);
    size_t held = 0;
    int64_t read_so_far = 0;
    bool found = false;
    while (!found && read_so_far < kNameSearchLimit) {
        long count = dos_read(file, buffer.data() + held, kBlock);
        if (count <= 0)
            break;
        read_so_far += count;
        const size_t size = held + static_cast<size_t>(count);
        for (size_t at = 0; at < size && !found; ++at)
            found = names_at(buffer.data(), size, at, kFileIdDiz) ||
                    names_at(buffer.data(), size, at, kDescSdi);
        held = std::min(kOverlap, size);
        std::memmove(buffer.data(), buffer.data() + size - held, held);
    }
    dos_close(file);
    return found;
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

// The archive's name as the command line's limits count it: its name in the import directory, one
// beginning with "-" as "./-..." (a DOS archiver would be given that much).
std::string archive_word(const std::string& file_name) {
    return file_name.front() == '-' ? "./" + file_name : file_name;
}

// The archiver's command for the archive word and the description files, split as it is run.
bool archiver_command(const ArchiverEntry& archiver, const std::string& archive_word,
                      std::string& program, std::vector<std::string>& arguments) {
    const std::string members = archive_word + " " + kFileIdDiz + " " + kDescSdi;
    const std::string command =
        expand_template(std::string(field_text(archiver.command, sizeof archiver.command)).c_str(),
                        members.c_str(), nullptr, nullptr, nullptr, nullptr);
    return split_command(command.c_str(), program, arguments);
}

void run_archiver(const ArchiverEntry& archiver, const std::string& archive,
                  const std::string& file_name, const std::string& scratch, int timeout_seconds,
                  ArchiveDescription& description) {
    const std::string placeholder = archive_word(file_name);
    const std::string command_template(field_text(archiver.command, sizeof archiver.command));
    std::string program;
    std::vector<std::string> arguments;
    if (!archiver_command(archiver, placeholder, program, arguments)) {
        description.trouble = true;
        description.problem =
            "the archiver's command line '" + command_template + "' cannot be run";
        return;
    }
    // The archiver runs in the scratch directory and gets the archive by its full path.
    const std::string host_archive = dos_host_path(archive);
    for (std::string& word : arguments)
        if (word == placeholder)
            word = host_archive;

    DosRunLimits limits;
    limits.directory = scratch;
    limits.timeout_seconds = timeout_seconds;
    limits.max_file_size = kArchiverFileSizeLimit;
    DosRunResult result = dos_run_limited(program, arguments, limits);
    if (result.interrupted) {
        description.interrupted = true;  // cut short: what it left is no description
        return;
    }
    take_description_file(scratch, description);
    if (!result.started) {
        description.trouble = true;
        description.problem = "the archiver '" + program + "' was not found or could not start";
    } else if (result.timed_out) {
        description.trouble = true;
        description.problem = "the archiver ran longer than " + std::to_string(timeout_seconds) +
                              " seconds and was stopped";
    } else if (result.status < 0) {
        description.trouble = true;
        description.problem = "the archiver was stopped by a signal";
    } else if (result.status != 0 && description.member == nullptr) {
        // Most archivers end with an error when a member asked for is not there, so this is
        // news only when the archive names a description file that did not come out.
        const std::string status = std::to_string(result.status);
        if (archive_names_a_description(archive)) {
            description.trouble = true;
            description.problem = "the archiver ended with status " + status +
                                  " and did not give the description file the archive names";
        } else {
            description.note = "the archiver ended with status " + status +
                               "; the archive holds no description file";
        }
    }
    if (!description.problem.empty())
        description.output = result.output;
}

}  // namespace

ArchiveDescription extract_description(const std::vector<ArchiverEntry>& archivers,
                                       const std::string& archive, const std::string& file_name,
                                       const std::string& scratch_parent,
                                       const DescriptionReading& how) {
    ArchiveDescription description;
    const ArchiverEntry* archiver = archiver_for_file(archivers, archive, file_name);
    if (archiver == nullptr)
        return description;
    description.read_by_name = how.open_archive == kNoFile;
    if (how.reading == ArchiveReading::in_process &&
        read_in_process(archive, how.open_archive, description))
        return description;
    description.read_by_name = true;
    // A directory of its own for each archive: nothing an archiver (or what it left running) wrote
    // for one archive can be read as another's description.
    const std::string scratch = dos_make_scratch_directory(scratch_parent);
    if (scratch.empty()) {
        // Without it the archive's description is lost for good: the TIC waits for the sysop.
        description.unreadable = "no scratch directory could be made for the archiver in '" +
                                 scratch_parent + "' (" + dos_last_error_text() + ")";
        return description;
    }
    run_archiver(*archiver, archive, file_name, with_trailing_separator(scratch),
                 how.timeout_seconds, description);
    dos_remove_scratch_directory(scratch, {kFileIdDiz, kDescSdi});
    return description;
}

ArchiverWords archiver_words(const std::string& output, size_t room) {
    ArchiverWords words;
    size_t& kept = words.bytes;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line =
            output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? output.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line.size() > kArchiverLineLimit) {
            line.resize(kArchiverLineLimit);
            words.cut = true;
        }
        if (kept + line.size() > room) {
            words.cut = true;
            break;
        }
        kept += line.size();
        words.lines.push_back(line);
    }
    return words;
}

void blank_control_bytes(std::string& text, bool keep_escape) {
    for (char& c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < kFirstPrintable && c != '\r' && c != '\n' && c != '\t' &&
            !(keep_escape && c == kEscape))
            c = ' ';
    }
}

std::optional<std::string> archiver_program(const ArchiverEntry& archiver,
                                            const std::string& file_name) {
    std::string program;
    std::vector<std::string> arguments;
    if (!archiver_command(archiver, archive_word(file_name), program, arguments))
        return std::nullopt;
    return program;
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

bool split_command(const char* command, std::string& program, std::vector<std::string>& arguments) {
    const std::string_view line(command);
    if (line.size() > static_cast<size_t>(kCommandLineLimit))
        return false;
    const std::vector<std::string> words = split_command_words(line);
    if (words.size() > static_cast<size_t>(kCommandWordLimit))
        return false;
    program = words.front();
    if (program.empty() || program.find_first_of("*?") != std::string::npos)
        return false;
    arguments.clear();
    size_t tail_length = 0;
    for (size_t i = 1; i < words.size() && !words[i].empty(); ++i) {
        arguments.push_back(words[i]);
        tail_length += 1 + words[i].size();
    }
    return tail_length <= static_cast<size_t>(kCommandTailLimit);
}
