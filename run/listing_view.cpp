/*
 * Prints a file directory's listing with its extended descriptions in stored order and reports
 * damage in either file. kestran_view takes a listing path or a BBS directory with a directory
 * name; both ways fill a ListingFiles, whose two files view_files reads whole into memory.
 * report_listing then works on those bytes alone. The shape check, the .EXT index and the entry
 * loop add to one Findings, printed last, which decides the exit status: damage makes it
 * kViewDamaged, notes do not. The listing must be readable, while an absent .EXT file counts as
 * damage just for entries flagged as having a description.
 */
#include "run/listing_view.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "console/console.h"
#include "platform/names.h"
#include "host/bytes.h"
#include "host/directory.h"
#include "host/ext_desc.h"
#include "host/listing.h"
#include "platform/dos.h"
#include "platform/dos_local_time.h"
#include "host/host_config.h"

namespace {

// The host keeps only the low 16 bits of the header's count, read as a signed number.
constexpr uint32_t kHostCountLimit = 32767;

// The host's file lister shows this many lines of an extended description by default and drops
// the rest.
constexpr size_t kHostListerLines = 10;

constexpr const char* kUsage =
    "usage: kestran-view LISTING.DIR\n"
    "       kestran-view BBSDIR DIRNAME\n"
    "Shows a file directory's listing (.DIR) with its extended descriptions (.EXT) in the\n"
    "order stored, and reports damage. BBSDIR holds CONFIG.DAT; DIRNAME is the directory's\n"
    "file name in DIRS.DAT, such as FNEWS. Exit status: 0 clean, 1 damage found, 2 usage\n"
    "error or a file that cannot be read.\n";

// A decoded record's NUL-terminated field (a full field has no NUL).
template <size_t Size>
std::string field_string(const char (&field)[Size]) {
    return std::string(field, strnlen(field, Size));
}

// For output. Map keys and comparisons take field_string, the bytes as stored.
template <size_t Size>
std::string field_text(const char (&field)[Size]) {
    return console_safe(field_string(field));
}

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// An empty file gives an empty string and a failed open, read or close gives nullopt, so callers
// can tell the two apart.
std::optional<std::string> read_file(const std::string& path) {
    DosFile file = dos_open_read(path);
    if (file == kNoFile)
        return std::nullopt;
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    long count;
    while ((count = dos_read(file, buffer.data(), buffer.size())) > 0)
        bytes.append(buffer.data(), static_cast<size_t>(count));
    // Closed before either result is judged, so a read error does not leave the file open.
    bool closed = dos_close(file);
    if (count < 0 || !closed)
        return std::nullopt;
    return bytes;
}

// Does no bounds check: the caller must know that a whole record lies at the offset.
const unsigned char* byte_pointer(std::string_view bytes, size_t offset) {
    return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

// What the report has found so far besides the entries.
struct Findings {
    // Damage decides the exit status; notes are printed but leave it clean.
    std::vector<std::string> damage;
    std::vector<std::string> notes;
};

// The .EXT file's entries up to the first damaged one, and the first entry of each name (the one
// the host shows).
struct ExtIndex {
    // The texts are views into the .EXT bytes and not copies, so those bytes must outlive the
    // index. The vector keeps repeated names, the map one text for each.
    std::vector<std::pair<std::string, std::string_view>> entries;
    std::map<std::string, std::string_view> first_text;
};

ExtIndex index_ext(std::string_view bytes, Findings& findings) {
    ExtIndex index;
    size_t offset = 0;
    while (offset < bytes.size()) {
        // Written as a subtraction because offset cannot exceed the size here, whereas a sum of
        // offset and header size might run past it.
        if (bytes.size() - offset < kExtDescHeaderSize) {
            findings.damage.push_back("the .EXT file ends in a cut-off entry header at offset " +
                                      std::to_string(offset));
            break;
        }
        ExtDescHeader header = decode_ext_desc_header(byte_pointer(bytes, offset));
        std::string name = field_string(header.name);
        size_t text_offset = offset + kExtDescHeaderSize;
        size_t left = bytes.size() - text_offset;
        // An entry's length is the one way to the next entry. When it reaches past the end of the
        // file there is nowhere sure to go on from, so indexing stops; flagged records whose
        // descriptions lie beyond this point are then reported as missing too.
        if (header.length > left) {
            findings.damage.push_back("the .EXT entry of " + console_safe(name) + " at offset " +
                                      std::to_string(offset) + " claims " +
                                      plural(header.length, "byte", "bytes") +
                                      " of text, the file has " + std::to_string(left) + " more");
            break;
        }
        std::string_view text = bytes.substr(text_offset, header.length);
        index.entries.emplace_back(name, text);
        // emplace leaves an existing key alone, which is what keeps the first text of a repeated
        // name.
        index.first_text.emplace(name, text);
        offset = text_offset + header.length;
    }
    return index;
}

// The listing's header and how its length divides into records.
struct ListingShape {
    uint32_t count = 0;  // the header's size field as stored
    uint32_t header_time = 0;
    size_t records = 0;  // whole entries after the header
    size_t partial_bytes = 0;
};

ListingShape listing_shape(std::string_view bytes) {
    ListingShape shape;
    if (bytes.size() < kUploadRecordSize) {
        shape.partial_bytes = bytes.size();  // a listing without a whole header counts as all zero
        return shape;
    }
    UploadRecord header = decode_upload_record(byte_pointer(bytes, 0));
    shape.count = header.size;
    shape.header_time = header.upload_time;
    // The first record is the header, so it is taken off before dividing. A file of a header,
    // three records and 10 bytes gives records 3 and partial_bytes 10.
    shape.records = (bytes.size() - kUploadRecordSize) / kUploadRecordSize;
    shape.partial_bytes = (bytes.size() - kUploadRecordSize) % kUploadRecordSize;
    return shape;
}

// Words for the length line. An empty file is called empty, 10 bytes are just a cut-off record,
// and a header with three entries and 10 more bytes reads "header and 3 entries and a cut-off
// record of 10 bytes".
std::string length_text(size_t length, const ListingShape& shape) {
    std::string text = plural(length, "byte", "bytes");
    if (length == 0)
        return text + ": empty";
    if (length >= kUploadRecordSize)
        text += ": header and " + plural(shape.records, "entry", "entries");
    if (shape.partial_bytes != 0) {
        text += length >= kUploadRecordSize ? " and " : ": ";
        text += "a cut-off record of " + plural(shape.partial_bytes, "byte", "bytes");
    }
    return text;
}

// Compares the header's count with what the length allows. The first two cases exclude each other,
// but a cut-off record can come with either: a count of 5 over three records and 10 bytes gives
// two damage lines. An empty file has zero for each value and passes. Past the host's limit the
// note shows the count as the host sees it: 40000 becomes 40000 - 65536 = -25536.
void check_shape(const ListingShape& shape, Findings& findings) {
    if (shape.count > shape.records)
        findings.damage.push_back("the header counts " + plural(shape.count, "entry", "entries") +
                                  " but the file holds " + std::to_string(shape.records));
    if (shape.count < shape.records)
        findings.damage.push_back(
            "the file holds " + plural(shape.records - shape.count, "record", "records") +
            " past the header's count of " + std::to_string(shape.count) + " (not shown)");
    if (shape.partial_bytes != 0)
        findings.damage.push_back("the file ends in a cut-off record of " +
                                  plural(shape.partial_bytes, "byte", "bytes"));
    // The file itself is whole then; only the host cannot use it.
    if (shape.count > kHostCountLimit)
        findings.notes.push_back("the header count " + std::to_string(shape.count) + " is past " +
                                 std::to_string(kHostCountLimit) + ", the host reads it as " +
                                 std::to_string(static_cast<int16_t>(shape.count & 0xFFFF)));
}

// Tells whether a counted entry needs the .EXT file. Starts at 1 because record 0 is the header,
// whose bytes must not be taken for an entry's flags.
bool any_flagged(const std::string& listing, const ListingShape& shape) {
    for (uint32_t index = 1; index <= shape.count; ++index) {
        size_t at = static_cast<size_t>(index) * kUploadRecordSize;
        // The count may claim more records than the file holds, so the end of the file also stops
        // the search.
        if (at + kUploadRecordSize > listing.size()) break;
        if (get_u16le(reinterpret_cast<const unsigned char*>(listing.data()) + at + kUploadFlagsOffset) &
            kExtendedDescriptionFlag)
            return true;
    }
    return false;
}

// The state after the .EXT path depends on need: without the file it says "cannot be read" if a
// counted entry is flagged, otherwise "none".
void print_header(const ListingFiles& files, const ListingShape& shape, const ViewOutput& out) {
    out("DIR file:        " + console_safe(files.listing_path) + "\n");
    // A listing whose entries have no extended descriptions needs no .EXT file at all.
    const char* ext_state = files.ext ? "" : any_flagged(files.listing, shape) ? " (cannot be read)" : " (none)";
    out("EXT file:        " + console_safe(files.ext_path) + ext_state + "\n");
    // Empty when the listing was given by its path, as no DIRS.DAT was looked at then.
    if (!files.download_path_text.empty())
        out("Download path:   " + console_safe(files.download_path_text) + "\n");
    out("Header count:    " + std::to_string(shape.count) + "\n");
    out("Latest addition: " +
        (shape.header_time == 0 ? std::string("none") : dos_local_time_text(shape.header_time)) +
        "\n");
    out("File length:     " + length_text(files.listing.size(), shape) + "\n");
}

// The text's lines indented; a carriage return before a line feed belongs to the line end. The
// place where the host's lister stops is marked. Returns the number of lines.
size_t print_extended_text(std::string_view text, const ViewOutput& out) {
    if (text.empty()) {
        out("  Extended description: (empty)\n");
        return 0;
    }
    out("  Extended description:\n");
    size_t lines = 0;
    // The limit is tested before a line is printed, so the marker appears only if an eleventh line
    // follows; a text of exactly ten lines has none. The lines after the marker are still printed
    // and counted.
    while (!text.empty()) {
        if (lines == kHostListerLines)
            out("  ---- the host shows no more than " + std::to_string(kHostListerLines) +
                " lines: the rest is cut here ----\n");
        size_t end = text.find('\n');
        // Without a final line feed end is npos, and substr then takes all that is left.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out(line.empty() ? std::string("\n") : "    " + console_safe(line) + "\n");
        // A last line feed closes its line and opens no new one: "a\r\nb\r\n" counts as two lines.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lines;
    }
    return lines;
}

// Prints one record and, if it is flagged, its description. The number is the record's position in
// the file, counted from 1, and is what the findings refer to.
void print_entry(size_t number, const UploadRecord& record, const ExtIndex& ext, Findings& findings,
                 const ViewOutput& out) {
    std::string name = field_text(record.file_name);
    char flags[16];
    snprintf(flags, sizeof flags, "0x%04X", static_cast<unsigned>(record.flags));
    bool extended = (record.flags & kExtendedDescriptionFlag) != 0;

    out("\nEntry " + std::to_string(number) + ": " + name + "\n");
    out("  Size:         " +
        (record.size == kUnknownUploadSize ? std::string("unknown (-1)")
                                           : plural(record.size, "byte", "bytes")) +
        "\n");
    out("  Date:         " + field_text(record.date) + "\n");
    out("  Uploaded:     " + dos_local_time_text(record.upload_time) + "\n");
    out("  Origin:       " + field_text(record.origin) + "\n");
    out("  Description:  " + field_text(record.description) + "\n");
    out("  Flags:        " + std::string(flags) + (extended ? " (extended description)" : "") +
        "\n");
    // The flag decides, not the .EXT file: text stored under the name of an unflagged entry is not
    // shown here. It is not noted as unlisted either, since the name is in the listing.
    if (!extended)
        return;
    // Looks up the name exactly as stored, case included, and gets the first text under it.
    auto found = ext.first_text.find(field_string(record.file_name));
    if (found != ext.first_text.end()) {
        size_t lines = print_extended_text(found->second, out);
        if (lines > kHostListerLines)
            findings.notes.push_back("entry " + std::to_string(number) + " (" + name +
                                     ") has an extended description of " + std::to_string(lines) +
                                     " lines, the host shows the first " +
                                     std::to_string(kHostListerLines));
        return;
    }
    out("  Extended description: missing\n");
    // Also reached when the .EXT file is absent, because its index is then empty.
    findings.damage.push_back("entry " + std::to_string(number) + " (" + name +
                              ") has the extended description flag but no entry in the .EXT file");
}

// The host finds a file by its name: of two entries of one name (in any case) it sees only one,
// and the other's file can be neither found nor replaced.
void note_second_entry_of_a_name(size_t number, const UploadRecord& record,
                                 std::map<std::string, size_t>& first_entry_of_name,
                                 Findings& findings) {
    // Upper-cased so that names differing only in case meet under one key.
    std::string key = field_string(record.file_name);
    for (char& c : key)
        c = ascii_upper(c);
    // The map keeps the first number, so each later entry is reported against that one: the same
    // name at 2, 5 and 9 gives "2 and 5" and "2 and 9".
    auto [first, inserted] = first_entry_of_name.emplace(key, number);
    if (!inserted)
        findings.damage.push_back("entries " + std::to_string(first->second) + " and " +
                                  std::to_string(number) + " have the same name, " +
                                  field_text(record.file_name));
}

void note_unlisted_ext_entries(const ExtIndex& ext, const std::set<std::string>& listed,
                               Findings& findings) {
    // A name stored several times in the .EXT file is noted once.
    std::set<std::string> noted;
    for (const auto& [name, text] : ext.entries)
        if (!listed.count(name) && noted.insert(name).second)
            findings.notes.push_back("the .EXT file holds a description of " + console_safe(name) +
                                     ", which is not in the listing");
}

void print_findings(const Findings& findings, const ViewOutput& out) {
    out("\n");
    for (const auto& line : findings.damage)
        out("Damage: " + line + "\n");
    for (const auto& line : findings.notes)
        out("Note: " + line + "\n");
    // Notes do not count as problems, so "No damage found." may follow a list of them.
    if (findings.damage.empty())
        out("No damage found.\n");
    else
        out(plural(findings.damage.size(), "problem", "problems") + " found.\n");
}

// A name inside a directory given on the command line.
std::string join_path(const std::string& directory, const std::string& name) {
    // No separator is added after a colon: "C:" and CONFIG.DAT give C:CONFIG.DAT, which still
    // means the drive's current directory, where a backslash would turn it into the root.
    if (directory.empty())
        return name;
    char last = directory.back();
    if (last == '\\' || last == '/' || last == ':')
        return directory + name;
    return directory + "\\" + name;
}

// A path with a drive letter is left as it is, even "C:DATA" with no backslash. The empty path
// counts as relative, so an empty data directory becomes the BBS directory itself.
bool is_relative(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':')
        return false;
    return path.empty() || (path[0] != '\\' && path[0] != '/');
}

// Replaces the extension, or adds one if there is none. A dot before the last separator belongs to
// a directory: C:\A.B\FNEWS becomes C:\A.B\FNEWS.EXT, not C:\A.EXT.
std::string ext_path_for(const std::string& listing_path) {
    size_t name_start = listing_path.find_last_of("\\/:");
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    size_t dot = listing_path.rfind('.');
    size_t stem_end = dot == std::string::npos || dot < name_start ? listing_path.size() : dot;
    return listing_path.substr(0, stem_end) + ".EXT";
}

// The download path of DIRS.DAT's record of that file name, or why there is none.
std::string download_path_text(const std::string& data_directory, const std::string& name) {
    // The directory must already end in a separator. Failures come back as text, since the path is
    // only displayed and the listing can be shown without it.
    std::string table_path = data_directory + "DIRS.DAT";
    std::optional<std::string> table = read_file(table_path);
    if (!table)
        return "unknown (" + table_path + " cannot be read)";
    // A cut-off record at the end of the table is not decoded.
    for (size_t offset = 0; table->size() - offset >= kDirectoryRecordSize;
         offset += kDirectoryRecordSize) {
        DirectoryRecord record = decode_directory_record(byte_pointer(*table, offset));
        // The name arrives in capitals while the table may hold it in lower case.
        if (equal_ignoring_case(name, field_string(record.file_name)))
            return field_string(record.download_path);
    }
    return "unknown (" + name + " is not in " + table_path + ")";
}

int view_files(ListingFiles& files, const ViewOutput& out) {
    std::optional<std::string> listing = read_file(files.listing_path);
    if (!listing) {
        out("kestran-view: cannot read " + console_safe(files.listing_path) + "\n");
        return kViewUnusable;
    }
    files.listing = std::move(*listing);
    // Stays nullopt if the file is absent or unreadable, which does not stop the report.
    files.ext = read_file(files.ext_path);
    return report_listing(files, out);
}

}  // namespace

// Needs no file access. The shape is checked first because the entry loop takes its bound from it,
// and the .EXT file is indexed before the entries that look their texts up in it.
int report_listing(const ListingFiles& files, const ViewOutput& out) {
    Findings findings;
    ListingShape shape = listing_shape(files.listing);
    check_shape(shape, findings);
    // The index points into files.ext, which the caller keeps alive for the whole call.
    ExtIndex ext =
        index_ext(files.ext ? std::string_view(*files.ext) : std::string_view(), findings);
    print_header(files, shape, out);

    std::set<std::string> listed;
    std::map<std::string, size_t> first_entry_of_name;
    // The smaller of the two: records past the count are not entries of the listing, and a count
    // past the records would read beyond the end of the file. A count of 5 over three records
    // shows three.
    size_t shown_count = shape.count < shape.records ? shape.count : shape.records;
    for (size_t number = 1; number <= shown_count; ++number) {
        UploadRecord record =
            decode_upload_record(byte_pointer(files.listing, number * kUploadRecordSize));
        listed.insert(field_string(record.file_name));
        print_entry(number, record, ext, findings, out);
        note_second_entry_of_a_name(number, record, first_entry_of_name, findings);
    }
    // Has to follow the loop, since listed must hold the name of each shown entry by then.
    note_unlisted_ext_entries(ext, listed, findings);
    print_findings(findings, out);
    return findings.damage.empty() ? kViewClean : kViewDamaged;
}

// The listing's path is used as given; the .EXT file is looked for beside it under the same stem.
int view_listing_file(const std::string& listing_path, const ViewOutput& out) {
    ListingFiles files;
    files.listing_path = listing_path;
    files.ext_path = ext_path_for(listing_path);
    return view_files(files, out);
}

int view_bbs_directory(const std::string& bbs_directory, const std::string& directory_name,
                       const ViewOutput& out) {
    std::string config_path = join_path(bbs_directory, "CONFIG.DAT");
    std::optional<std::string> config = read_file(config_path);
    if (!config) {
        out("kestran-view: cannot read " + console_safe(config_path) + "\n");
        return kViewUnusable;
    }
    // A CONFIG.DAT that is cut short is still decoded, with the rest read as zero.
    HostConfig host =
        decode_host_config(reinterpret_cast<const unsigned char*>(config->data()), config->size());
    // With the BBS in C:\BBS, a stored "data" becomes C:\BBS\data and then C:\BBS\data\, because
    // the file names below are appended directly.
    std::string data_directory = field_string(host.data_directory);
    // The host runs in its BBS directory, so a relative data directory lies there.
    if (is_relative(data_directory))
        data_directory = join_path(bbs_directory, data_directory);
    // WWIV 5 stores it without the trailing separator ("data").
    if (!data_directory.empty() && data_directory.back() != '\\' && data_directory.back() != '/')
        data_directory += '\\';

    // Both file names are built from the upper-cased form, whatever case was typed.
    std::string name = directory_name;
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    ListingFiles files;
    files.listing_path = data_directory + name + ".DIR";
    files.ext_path = data_directory + name + ".EXT";
    files.download_path_text = download_path_text(data_directory, name);
    return view_files(files, out);
}

int kestran_view(const std::vector<std::string>& arguments, const ViewOutput& out) {
    // Tested before the single-argument case, which would take "-h" for a listing's path.
    if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
        out(kUsage);
        return kViewClean;
    }
    if (arguments.size() == 1 && !arguments[0].empty())
        return view_listing_file(arguments[0], out);
    if (arguments.size() == 2 && !arguments[0].empty() && !arguments[1].empty())
        return view_bbs_directory(arguments[0], arguments[1], out);
    // Same text as for help but another status: no arguments, too many or an empty one is an
    // error.
    out(kUsage);
    return kViewUnusable;
}
