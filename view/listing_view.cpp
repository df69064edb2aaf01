#include "view/listing_view.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "console/console.h"
#include "host/allow_list.h"
#include "host/block_file.h"
#include "host/directory.h"
#include "host/ext_desc.h"
#include "host/host_config.h"
#include "host/host_json.h"
#include "host/in_place.h"
#include "host/listing.h"
#include "host/locked_file.h"
#include "host/status_file.h"
#include "platform/dos.h"
#include "platform/dos_local_time.h"
#include "platform/host_paths.h"
#include "platform/names.h"

namespace {

// The host keeps only the low 16 bits of the header's count, read as a signed number.
constexpr uint32_t kHostCountLimit = 32767;

constexpr size_t kHostListerLines = kExtDescShownLines;

constexpr const char* kUsage =
    "usage: kestran-view LISTING.DIR\n"
    "       kestran-view BBSDIR DIRNAME\n"
    "       kestran-view --brief LISTING.DIR    (or --brief BBSDIR DIRNAME)\n"
    "Shows a file directory's listing (.DIR) with its extended descriptions (.EXT) in the\n"
    "order stored, and reports damage. BBSDIR holds CONFIG.DAT; DIRNAME is the directory's\n"
    "file name in DIRS.DAT, such as FNEWS. --brief shows one line per entry: name, size,\n"
    "date, flags and description. Files are named by their Linux path, with the DOS path in\n"
    "brackets where a DOS_DRIVE_ variable maps the drive. Exit status: 0 clean, 1 damage\n"
    "found, 2 usage error, a file that cannot be read or a directory DIRS.DAT does not name.\n";

// A decoded record's NUL-terminated field (a full field has no NUL).
template <size_t Size>
std::string field_string(const char (&field)[Size]) {
    return std::string(field, strnlen(field, Size));
}

template <size_t Size>
std::string field_text(const char (&field)[Size]) {
    return console_safe(field_string(field));
}

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// How long the viewer waits for the BBS to let go of a listing it is writing.
constexpr int kViewerLockWaitSeconds = 30;

std::optional<std::string> read_open_file(DosFile file) {
    if (file == kNoFile)
        return std::nullopt;
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    long count;
    while ((count = dos_read(file, buffer.data(), buffer.size())) > 0)
        bytes.append(buffer.data(), static_cast<size_t>(count));
    bool closed = dos_close(file);
    if (count < 0 || !closed)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> read_file(const std::string& path) {
    return read_open_file(dos_open_read(path));
}

// A listing or .EXT file as the BBS and the importer take it: under its exclusive flock, a rewrite
// that was cut short finished first, so that the viewer never shows it half rewritten.
std::optional<std::string> read_host_listing_file(const std::string& path) {
    std::string failure;
    return read_open_file(open_locked_for_reading(path, kViewerLockWaitSeconds, failure));
}

// What the report has found so far besides the entries.
struct Findings {
    std::vector<std::string> damage;
    std::vector<std::string> notes;
};

// The .EXT file's entries up to the first damaged one, and the first entry of each name (the one
// the host shows).
struct ExtIndex {
    std::vector<std::pair<std::string, std::string_view>> entries;
    std::map<std::string, std::string_view> first_text;
};

std::string ext_damage_text(const ExtDamage& damage, std::string_view bytes) {
    if (damage.kind == ExtDamageKind::cut_off_header)
        return "the .EXT file ends in a cut-off entry header at offset " +
               std::to_string(damage.offset);
    if (damage.kind == ExtDamageKind::not_a_header && damage.previous < 0)
        return "the .EXT file does not start with an entry header";
    if (damage.kind == ExtDamageKind::not_a_header) {
        ExtDescHeader before = decode_ext_desc_header(
            reinterpret_cast<const unsigned char*>(bytes.data()) + damage.previous);
        return "the .EXT file holds no entry header at offset " + std::to_string(damage.offset) +
               ", where the text of " + field_text(before.name) + " at offset " +
               std::to_string(damage.previous) + " ends (" +
               plural(before.length, "byte", "bytes") +
               "): that length is wrong, or this header is damaged";
    }
    size_t left = bytes.size() - static_cast<size_t>(damage.offset) - kExtDescHeaderSize;
    return "the .EXT entry of " + field_text(damage.header.name) + " at offset " +
           std::to_string(damage.offset) + " claims " +
           plural(damage.header.length, "byte", "bytes") + " of text, the file has " +
           std::to_string(left) + " more";
}

ExtIndex index_ext(std::string_view bytes, Findings& findings) {
    ExtIndex index;
    BlockReader reader;
    start_block_reader_on_bytes(reader, bytes);
    ExtWalk walk;
    // A walk over bytes in memory never meets a read error.
    walk_ext(reader, walk, [&](int64_t offset, const ExtDescHeader& header) {
        std::string name = field_string(header.name);
        std::string_view text =
            bytes.substr(static_cast<size_t>(offset) + kExtDescHeaderSize, header.length);
        index.entries.emplace_back(name, text);
        index.first_text.emplace(name, text);
    });
    if (walk.damage)
        findings.damage.push_back(ext_damage_text(*walk.damage, bytes));
    return index;
}

// The listing as the host's walk reads it: its shape and the entries it counts.
struct ListingContents {
    ListingWalk walk;
    std::vector<UploadRecord> entries;
    size_t partial_bytes = 0;  // the cut-off record at the end (a header that is cut off included)
};

ListingContents read_listing_contents(std::string_view bytes) {
    ListingContents contents;
    BlockReader reader;
    start_block_reader_on_bytes(reader, bytes);
    // A walk over bytes in memory never meets a read error.
    walk_listing(reader, contents.walk, [&](int64_t, const unsigned char* record) {
        contents.entries.push_back(decode_upload_record(record));
    });
    for (const ListingDamage& damage : contents.walk.damage)
        if (damage.kind == ListingDamageKind::cut_off_header ||
            damage.kind == ListingDamageKind::cut_off_record)
            contents.partial_bytes = bytes.size() - static_cast<size_t>(damage.offset);
    return contents;
}

std::string length_text(size_t length, const ListingContents& contents) {
    std::string text = plural(length, "byte", "bytes");
    if (length == 0)
        return text + ": empty";
    if (length >= kUploadRecordSize)
        text += ": header and " +
                plural(static_cast<size_t>(contents.walk.records), "entry", "entries");
    if (contents.partial_bytes != 0) {
        text += length >= kUploadRecordSize ? " and " : ": ";
        text += "a cut-off record of " + plural(contents.partial_bytes, "byte", "bytes");
    }
    return text;
}

std::string listing_damage_text(const ListingDamage& damage, const ListingContents& contents) {
    const ListingWalk& walk = contents.walk;
    switch (damage.kind) {
        case ListingDamageKind::count_past_records:
            return "the header counts " + plural(walk.stored_count, "entry", "entries") +
                   " but the file holds " + std::to_string(walk.records);
        case ListingDamageKind::records_past_count:
            return "the file holds " +
                   plural(static_cast<size_t>(walk.records - walk.stored_count), "record",
                          "records") +
                   " past the header's count of " + std::to_string(walk.stored_count) +
                   " (not shown)";
        case ListingDamageKind::cut_off_header:
        case ListingDamageKind::cut_off_record:
            break;
    }
    std::string cut = "a cut-off record of " + plural(contents.partial_bytes, "byte", "bytes");
    // The one damage of a listing that an import does not mend: it keeps its TIC instead.
    if (!listing_mends(walk, damage))
        return "the file ends inside entry " +
               std::to_string(damage.offset / static_cast<int64_t>(kUploadRecordSize)) +
               " at offset " + std::to_string(damage.offset) + ", which the header counts: " + cut;
    return "the file ends in " + cut;
}

void check_shape(const ListingContents& contents, Findings& findings) {
    for (const ListingDamage& damage : contents.walk.damage)
        findings.damage.push_back(listing_damage_text(damage, contents));
    // The file itself is whole then; only the host cannot use it.
    uint32_t count = contents.walk.stored_count;
    if (count > kHostCountLimit)
        findings.notes.push_back("the header count " + std::to_string(count) + " is past " +
                                 std::to_string(kHostCountLimit) + ", the host reads it as " +
                                 std::to_string(static_cast<int16_t>(count & 0xFFFF)));
}

bool any_flagged(const std::vector<UploadRecord>& entries) {
    for (const UploadRecord& record : entries)
        if (record.flags & kExtendedDescriptionFlag)
            return true;
    return false;
}

void print_header(const ListingFiles& files, const ListingContents& contents,
                  const ViewOutput& out) {
    out("DIR file:        " + console_safe(files.listing_path) + "\n");
    // A listing whose entries have no extended descriptions needs no .EXT file at all.
    const char* ext_state = files.ext                       ? ""
                            : any_flagged(contents.entries) ? " (cannot be read)"
                                                            : " (none)";
    out("EXT file:        " + console_safe(files.ext_path) + ext_state + "\n");
    if (!files.download_path_text.empty())
        out("Download path:   " + console_safe(files.download_path_text) + "\n");
    out("Header count:    " + std::to_string(contents.walk.stored_count) + "\n");
    uint32_t header_time = contents.walk.header_time;
    out("Latest addition: " +
        (header_time == 0 ? std::string("none") : dos_local_time_text(header_time)) + "\n");
    out("File length:     " + length_text(files.listing.size(), contents) + "\n");
}

// The lines of an extended description as the host's lister counts them: a last line without its
// line end counts too.
size_t line_count(std::string_view text) {
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    return !text.empty() && text.back() != '\n' ? lines + 1 : lines;
}

// The text's lines indented; a carriage return before a line feed belongs to the line end. The
// place where the host's lister stops is marked.
void print_extended_text(std::string_view text, const ViewOutput& out) {
    if (text.empty()) {
        out("  Extended description: (empty)\n");
        return;
    }
    out("  Extended description:\n");
    size_t lines = 0;
    while (!text.empty()) {
        if (lines == kHostListerLines)
            out("  ---- the host shows no more than " + std::to_string(kHostListerLines) +
                " lines: the rest is cut here ----\n");
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out(line.empty() ? std::string("\n") : "    " + console_safe(line) + "\n");
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lines;
    }
}

// The extended description the host shows for a flagged entry: the first .EXT entry of its name.
// Nothing for an entry without the flag; for a flagged one without a text the damage is noted, as
// is a text longer than the host shows.
std::optional<std::string_view> extended_text(size_t number, const UploadRecord& record,
                                              const ExtIndex& ext, Findings& findings) {
    if ((record.flags & kExtendedDescriptionFlag) == 0)
        return std::nullopt;
    const std::string name = field_text(record.file_name);
    auto found = ext.first_text.find(field_string(record.file_name));
    if (found == ext.first_text.end()) {
        findings.damage.push_back(
            "entry " + std::to_string(number) + " (" + name +
            ") has the extended description flag but no entry in the .EXT file");
        return std::nullopt;
    }
    size_t lines = line_count(found->second);
    if (lines > kHostListerLines)
        findings.notes.push_back("entry " + std::to_string(number) + " (" + name +
                                 ") has an extended description of " + std::to_string(lines) +
                                 " lines, the host shows the first " +
                                 std::to_string(kHostListerLines));
    return found->second;
}

std::string flags_text(uint16_t flags) {
    char text[16];
    snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(flags));
    return text;
}

// The text padded with blanks to width: on the left (right-aligned) or on the right.
std::string padded(const std::string& text, size_t width, bool right_aligned) {
    if (text.size() >= width)
        return text;
    std::string blanks(width - text.size(), ' ');
    return right_aligned ? blanks + text : text + blanks;
}

// One line, in columns while the fields keep to their sizes: the name, the size in bytes
// ("unknown" for the host's -1), the date, the flags, the description.
void print_brief_entry(const UploadRecord& record, const ViewOutput& out) {
    const std::string size =
        record.size == kUnknownUploadSize ? std::string("unknown") : std::to_string(record.size);
    out(padded(field_text(record.file_name), kUploadFileNameSize - 1, false) + " " +
        padded(size, 10, true) + " " + padded(field_text(record.date), kUploadDateSize - 1, false) +
        " " + flags_text(record.flags) + " " + field_text(record.description) + "\n");
}

void print_entry(size_t number, const UploadRecord& record,
                 const std::optional<std::string_view>& extended, const ViewOutput& out) {
    bool flagged = (record.flags & kExtendedDescriptionFlag) != 0;
    out("\nEntry " + std::to_string(number) + ": " + field_text(record.file_name) + "\n");
    out("  Size:         " +
        (record.size == kUnknownUploadSize ? std::string("unknown (-1)")
                                           : plural(record.size, "byte", "bytes")) +
        "\n");
    out("  Date:         " + field_text(record.date) + "\n");
    out("  Uploaded:     " + dos_local_time_text(record.upload_time) + "\n");
    out("  Origin:       " + field_text(record.origin) + "\n");
    out("  Description:  " + field_text(record.description) + "\n");
    out("  Flags:        " + flags_text(record.flags) + (flagged ? " (extended description)" : "") +
        "\n");
    if (extended)
        print_extended_text(*extended, out);
    else if (flagged)
        out("  Extended description: missing\n");
}

// The host finds a file by its name: of two entries of one name (in any case) it sees only one,
// and the other's file can be neither found nor replaced.
void note_second_entry_of_a_name(size_t number, const UploadRecord& record,
                                 std::map<FoldedKey, size_t>& first_entry_of_name,
                                 Findings& findings) {
    auto [first, inserted] =
        first_entry_of_name.emplace(folded_key(field_string(record.file_name)), number);
    if (!inserted)
        findings.damage.push_back("entries " + std::to_string(first->second) + " and " +
                                  std::to_string(number) + " have the same name, " +
                                  field_text(record.file_name));
}

void note_unlisted_ext_entries(const ExtIndex& ext, const std::set<std::string>& listed,
                               Findings& findings) {
    std::set<std::string> noted;
    for (const auto& [name, text] : ext.entries)
        if (!listed.count(name) && noted.insert(name).second)
            findings.notes.push_back("the .EXT file holds a description of " + console_safe(name) +
                                     ", which is not in the listing");
}

// The BBS refuses an upload of a name in ALLOW.DAT, which it searches by halves: a listed name
// missing from it can be uploaded a second time, and in an unsorted one names are missed.
void check_allow_list(const ListingFiles& files, const std::vector<std::string>& listed_names,
                      Findings& findings) {
    if (!files.allow_list)
        return;
    const std::vector<unsigned char> bytes(files.allow_list->begin(), files.allow_list->end());
    const std::vector<std::string> names = decode_allow_list(bytes);
    const std::string shown = console_safe(files.allow_path);
    if (size_t at = first_unsorted(names); at < names.size())
        findings.damage.push_back(shown + " is not sorted: " + console_safe(names[at]) +
                                  " comes after " + console_safe(names[at - 1]));
    std::set<std::string> allowed;
    for (const std::string& name : names)
        allowed.insert(allow_name(name, BareNameForm::without_point));
    for (const std::string& name : listed_names)
        if (allowed.count(allow_name(name, BareNameForm::without_point)) == 0)
            findings.damage.push_back(console_safe(name) + " is listed but not in " + shown);
}

void check_status_file(const ListingFiles& files, Findings& findings) {
    if (files.status && files.status->size() < kStatusFileSize)
        findings.damage.push_back(console_safe(files.status_path) + " has " +
                                  plural(files.status->size(), "byte", "bytes") + ", not " +
                                  std::to_string(kStatusFileSize) +
                                  ": its upload counters cannot be kept");
}

void print_findings(const Findings& findings, const ViewOutput& out) {
    out("\n");
    for (const auto& line : findings.damage)
        out("Damage: " + line + "\n");
    for (const auto& line : findings.notes)
        out("Note: " + line + "\n");
    if (findings.damage.empty())
        out("No damage found.\n");
    else
        out(plural(findings.damage.size(), "problem", "problems") + " found.\n");
}

// A name inside a directory given on the command line.
std::string join_path(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == ':')
        return directory + name;
    return with_trailing_separator(directory) + name;
}

bool is_relative(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':')
        return false;
    return path.empty() || !is_path_separator(path[0]);
}

std::string ext_path_for(const std::string& listing_path) {
    std::string_view name = file_part(listing_path);
    size_t dot = name.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    return std::string(directory_part(listing_path)) + std::string(stem) + ".EXT";
}

// What DIRS.DAT says of a directory name: the download path line, and whether it names the
// directory at all (it may also not be readable).
struct DirectoryEntryText {
    std::string download_path_text;
    bool not_named = false;
};

// The download path of DIRS.DAT's record of that file name, or why there is none.
DirectoryEntryText directory_entry_text(const std::string& data_directory,
                                        const std::string& name) {
    std::vector<DirectoryRecord> records;
    const DirectoryTableRead read = load_directory_table(data_directory, records);
    const bool from_json =
        read == DirectoryTableRead::dirs_json || read == DirectoryTableRead::json_unusable;
    std::string table_path =
        from_json ? dos_found_spelling(data_directory + "dirs.json") : data_directory + "DIRS.DAT";
    if (read == DirectoryTableRead::unreadable || read == DirectoryTableRead::json_unusable)
        return {"unknown (" + dos_reader_path(table_path) + " cannot be read)", false};
    const DirectoryRecord* record = find_directory(records, name.c_str());
    if (record == nullptr)
        return {"unknown (" + name + " is not in " + dos_reader_path(table_path) + ")", true};
    return {record->download_path, false};
}

// Reads the listing and the .EXT file at their DOS paths into files, which names them as a Linux
// reader finds them. False when the listing cannot be read.
bool read_listing_files(const std::string& listing_path, const std::string& ext_path,
                        ListingFiles& files) {
    files.listing_path = dos_reader_path(listing_path);
    files.ext_path = dos_reader_path(ext_path);
    std::optional<std::string> listing = read_host_listing_file(listing_path);
    if (!listing)
        return false;
    files.listing = std::move(*listing);
    files.ext = read_host_listing_file(ext_path);
    // Read under the BBS's lock: it rewrites both in place.
    const std::string data_directory(directory_part(listing_path));
    for (auto [name, shown, bytes] :
         {std::tuple{"ALLOW.DAT", &files.allow_path, &files.allow_list},
          std::tuple{"STATUS.DAT", &files.status_path, &files.status}}) {
        *shown = dos_reader_path(data_directory + name);
        std::vector<unsigned char> read;
        if (read_host_file(data_directory + name, read))
            *bytes = std::string(read.begin(), read.end());
    }
    return true;
}

void say_cannot_read(const std::string& shown_path, const ViewOutput& out) {
    out("kestran-view: cannot read " + console_safe(shown_path) + "\n");
}

}  // namespace

int report_listing(const ListingFiles& files, const ViewOutput& out, ViewForm form) {
    Findings findings;
    ListingContents contents = read_listing_contents(files.listing);
    check_shape(contents, findings);
    ExtIndex ext =
        index_ext(files.ext ? std::string_view(*files.ext) : std::string_view(), findings);
    if (form == ViewForm::full)
        print_header(files, contents, out);

    std::set<std::string> listed;
    std::vector<std::string> listed_names;
    std::map<FoldedKey, size_t> first_entry_of_name;
    for (size_t number = 1; number <= contents.entries.size(); ++number) {
        const UploadRecord& record = contents.entries[number - 1];
        listed.insert(field_string(record.file_name));
        listed_names.push_back(field_string(record.file_name));
        std::optional<std::string_view> extended = extended_text(number, record, ext, findings);
        if (form == ViewForm::full)
            print_entry(number, record, extended, out);
        else
            print_brief_entry(record, out);
        note_second_entry_of_a_name(number, record, first_entry_of_name, findings);
    }
    note_unlisted_ext_entries(ext, listed, findings);
    check_allow_list(files, listed_names, findings);
    check_status_file(files, findings);
    print_findings(findings, out);
    return findings.damage.empty() ? kViewClean : kViewDamaged;
}

int view_listing_file(const std::string& listing_path, const ViewOutput& out, ViewForm form) {
    ListingFiles files;
    if (!read_listing_files(listing_path, ext_path_for(listing_path), files)) {
        say_cannot_read(files.listing_path, out);
        return kViewUnusable;
    }
    return report_listing(files, out, form);
}

int view_bbs_directory(const std::string& bbs_directory, const std::string& directory_name,
                       const ViewOutput& out, ViewForm form) {
    std::string config_path = join_path(bbs_directory, "CONFIG.DAT");
    std::optional<std::string> config = read_file(config_path);
    if (!config) {
        say_cannot_read(dos_reader_path(config_path), out);
        return kViewUnusable;
    }
    HostConfig host =
        decode_host_config(reinterpret_cast<const unsigned char*>(config->data()), config->size());
    std::string data_directory = field_string(host.data_directory);
    // The host runs in its BBS directory, so a relative data directory lies there.
    if (is_relative(data_directory))
        data_directory = join_path(bbs_directory, data_directory);
    // WWIV 5 stores it without the trailing separator ("data").
    data_directory = with_trailing_separator(data_directory);

    std::string name = ascii_upper(directory_name);
    DirectoryEntryText entry = directory_entry_text(data_directory, name);
    ListingFiles files;
    files.download_path_text = entry.download_path_text;
    if (!read_listing_files(data_directory + name + ".DIR", data_directory + name + ".EXT",
                            files)) {
        // A listing kept after its directory left DIRS.DAT is still shown above; without one the
        // name is most likely mistyped.
        if (entry.not_named)
            out("kestran-view: DIRS.DAT names no directory \"" + console_safe(directory_name) +
                "\" (" + console_safe(dos_reader_path(data_directory + "DIRS.DAT")) + ")\n");
        else
            say_cannot_read(files.listing_path, out);
        return kViewUnusable;
    }
    return report_listing(files, out, form);
}

int kestran_view(const std::vector<std::string>& arguments, const ViewOutput& out) {
    if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
        out(kUsage);
        return kViewClean;
    }
    ViewForm form = ViewForm::full;
    std::vector<std::string> operands;
    bool usable = true;
    for (const std::string& argument : arguments) {
        if (argument == "--brief")
            form = ViewForm::brief;
        else if (argument.empty() || argument.starts_with("-"))
            usable = false;
        else
            operands.push_back(argument);
    }
    if (!usable || operands.empty() || operands.size() > 2) {
        out(kUsage);
        return kViewUnusable;
    }
    // A path typed on Linux names that file, whatever drives DOS_DRIVE_<L> maps.
    std::string dos_path = dos_path_of_host_path(operands[0]);
    if (!dos_path.empty())
        operands[0] = dos_path;
    if (operands.size() == 1)
        return view_listing_file(operands[0], out, form);
    return view_bbs_directory(operands[0], operands[1], out, form);
}
