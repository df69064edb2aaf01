/*
 * Imports a batch of archives by holding each area it touches in memory and rewriting that area's
 * two files from the first change on. For each list line run_minimum reads the TIC and the
 * description, moves the archive, edits the area through take_out and add_entry, and deletes the
 * TIC. The edits change only the strings and lower the two changed_from offsets, which flush_chunk
 * later hands to write_back. The removal has to come before the append, because add_entry sets the
 * entry count from the size of the listing. A failed move or flush does not stop the run; it is
 * remembered in one flag that becomes the exit status.
 */
#include "bench/bench_minimum.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/bytes.h"
#include "host/ext_desc.h"
#include "host/listing.h"
#include "platform/names.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 100;
// Longer descriptions are cut to this many bytes, which also keeps the length within the 16-bit
// field of the .EXT header.
constexpr size_t kDescriptionLimit = 4096;

// Cuts the text to size - 1 bytes to leave room for the NUL, so size must be at least 1. Bytes
// after the NUL are left as they were; the callers pass fields of zeroed structs.
void copy_text(char* field, size_t size, std::string_view text) {
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

bool read_whole(const fs::path& path, std::string& bytes) {
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char buffer[4096];
    ssize_t count;
    bytes.clear();
    while ((count = read(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(count));
    close(file);
    // The loop ends with 0 at the end of the file and -1 on an error, so a partial read is
    // reported as a failure, while an empty file succeeds with empty bytes.
    return count == 0;
}

// The archive's root FILE_ID.DIZ (or DESC.SDI), "" when it has none.
std::string description_of(const fs::path& archive_path) {
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    archive_read_support_filter_none(reader);
    std::string text;
    if (archive_read_open_filename(reader, archive_path.c_str(), 16384) == ARCHIVE_OK) {
        archive_entry* entry;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            // The whole path is compared, so an entry such as DOCS/FILE_ID.DIZ does not match. The
            // first of the two names met in archive order wins.
            const char* name = archive_entry_pathname(entry);
            if (name == nullptr || (!equal_ignoring_case(name, "FILE_ID.DIZ") &&
                                    !equal_ignoring_case(name, "DESC.SDI")))
                continue;
            text.resize(kDescriptionLimit);
            la_ssize_t count = archive_read_data(reader, text.data(), text.size());
            // A read error gives a negative count and so an empty description, the same result as
            // an archive without one.
            text.resize(count > 0 ? static_cast<size_t>(count) : 0);
            break;
        }
    }
    archive_read_free(reader);
    return text;
}

// An area's listing and .EXT file as the minimum keeps them: read once, changed in memory, and
// written back at each flush from the first byte that changed on (an append writes just the
// new bytes; a removal, everything after the entry taken out).
struct AreaFiles {
    fs::path listing_path;
    fs::path ext_path;
    std::string listing;
    std::string ext;
    size_t listing_changed_from = std::string::npos;
    size_t ext_changed_from = std::string::npos;
};

// The listing must hold at least its first record, because add_entry writes the entry count and
// time into that record without checking the size again.
bool load_area(AreaFiles& area, const fs::path& data_directory, const std::string& name) {
    area.listing_path = data_directory / (name + ".DIR");
    area.ext_path = data_directory / (name + ".EXT");
    return read_whole(area.listing_path, area.listing) && read_whole(area.ext_path, area.ext) &&
           area.listing.size() >= kUploadRecordSize;
}

// The unset value npos is the largest size_t, so the first change replaces it; after that only an
// earlier offset moves it.
void note_change(size_t& changed_from, size_t offset) {
    changed_from = std::min(changed_from, offset);
}

// Works for both files because the name field begins the record in each. The comparison is
// case-sensitive and stops at a NUL or at the field's width, so a field filled to the end without
// a NUL is not overrun.
bool name_field_is(const char* field, const std::string& name) {
    return strncmp(field, name.c_str(), kUploadFileNameSize) == 0;
}

// Takes the first entry of that name out of the listing, and its text out of the .EXT file.
void take_out(AreaFiles& area, const std::string& name) {
    // Starts at the second record, since the first is the listing's header and not an entry.
    for (size_t at = kUploadRecordSize; at + kUploadRecordSize <= area.listing.size();
         at += kUploadRecordSize) {
        if (!name_field_is(area.listing.data() + at, name))
            continue;
        area.listing.erase(at, kUploadRecordSize);
        note_change(area.listing_changed_from, at);
        break;
    }
    for (size_t at = 0; at + kExtDescHeaderSize <= area.ext.size();) {
        const auto* header = reinterpret_cast<const unsigned char*>(area.ext.data() + at);
        // Entries vary in length, so the next one is found only through this one's length: with
        // 300 bytes of text it starts 300 bytes after the end of this header.
        const size_t entry = kExtDescHeaderSize + get_u16le(header + kExtDescLengthOffset);
        if (name_field_is(area.ext.data() + at, name)) {
            area.ext.erase(at, entry);
            note_change(area.ext_changed_from, at);
            break;
        }
        at += entry;
    }
}

void add_entry(AreaFiles& area, const UploadRecord& record, const std::string& description) {
    unsigned char record_bytes[kUploadRecordSize];
    encode_upload_record(record, record_bytes);
    // The size before the append is the offset of the first new byte, so the change has to be
    // noted first.
    note_change(area.listing_changed_from, area.listing.size());
    area.listing.append(reinterpret_cast<const char*>(record_bytes), sizeof record_bytes);
    // Taken after the append, which may have moved the string's buffer. The count leaves out the
    // header record: four records in the listing make three entries.
    auto* header = reinterpret_cast<unsigned char*>(area.listing.data());
    put_u32le(header + kUploadSizeOffset,
              static_cast<uint32_t>(area.listing.size() / kUploadRecordSize - 1));
    put_u32le(header + kUploadTimeOffset, record.upload_time);

    ExtDescHeader text_header{};
    copy_text(text_header.name, sizeof text_header.name, record.file_name);
    text_header.length = static_cast<uint16_t>(description.size());
    unsigned char header_bytes[kExtDescHeaderSize];
    encode_ext_desc_header(text_header, header_bytes);
    note_change(area.ext_changed_from, area.ext.size());
    area.ext.append(reinterpret_cast<const char*>(header_bytes), sizeof header_bytes);
    area.ext += description;
}

// Writes the file's first header_size bytes and its bytes from changed_from on, cuts it to their
// length and flushes it; nothing when nothing changed.
bool write_back(const fs::path& path, const std::string& bytes, size_t header_size,
                size_t& changed_from) {
    if (changed_from == std::string::npos)
        return true;
    int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    // When the last entry was taken out, this equals the new size: the tail is empty, pwrite
    // returns 0 for it, and ftruncate alone shortens the file.
    const size_t from = std::min(changed_from, bytes.size());
    changed_from = std::string::npos;
    const ssize_t header = static_cast<ssize_t>(header_size);
    const ssize_t tail = static_cast<ssize_t>(bytes.size() - from);
    // The header is written separately because its count and time change with each added entry,
    // even when the first noted change lies far behind it. The .EXT file has no such header and
    // passes 0.
    const bool written =
        (header == 0 || pwrite(file, bytes.data(), header_size, 0) == header) &&
        pwrite(file, bytes.data() + from, bytes.size() - from, static_cast<off_t>(from)) == tail &&
        ftruncate(file, static_cast<off_t>(bytes.size())) == 0 && fsync(file) == 0;
    close(file);
    return written;
}

bool flush_directory(const fs::path& directory) {
    int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    bool flushed = fsync(handle) == 0;
    close(handle);
    return flushed;
}

// Each call stands to the left of its &&, so one failure does not keep the remaining files and
// directories from being flushed.
bool flush_chunk(const fs::path& import_directory, std::map<std::string, AreaFiles>& areas,
                 std::set<fs::path>& directories) {
    bool flushed = true;
    for (auto& [name, area] : areas) {
        flushed = write_back(area.listing_path, area.listing, kUploadRecordSize,
                             area.listing_changed_from) &&
                  flushed;
        flushed = write_back(area.ext_path, area.ext, 0, area.ext_changed_from) && flushed;
    }
    // Any descriptor on the file system will do for syncfs. The download directories are on the
    // same one, since rename cannot move a file across file systems.
    int any = open(import_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    flushed = any >= 0 && syncfs(any) == 0 && flushed;
    if (any >= 0)
        close(any);
    // The import directory changes with each archive moved out and each TIC deleted. The set
    // flushes a directory once per chunk however many files it received, and is emptied for the
    // next chunk.
    directories.insert(import_directory);
    for (const fs::path& directory : directories)
        flushed = flush_directory(directory) && flushed;
    directories.clear();
    return flushed;
}

}  // namespace

int run_minimum(const fs::path& import_directory, const fs::path& list,
                const fs::path& data_directory) {
    std::ifstream lines(list);
    std::string archive_name, destination, tic_name, replaces;
    std::map<std::string, AreaFiles> areas;
    std::set<fs::path> directories;
    std::string tic;
    size_t done = 0;
    bool ok = true;
    // Words are split at white space, so none of the four may contain a blank; a line without an
    // older file needs its "-" to keep the words in step.
    while (lines >> archive_name >> destination >> tic_name >> replaces) {
        const fs::path archive = import_directory / archive_name;
        ok = read_whole(import_directory / tic_name, tic) && ok;
        // Read before the rename, after which the archive is no longer at this path.
        const std::string description = description_of(archive);
        const fs::path download = destination;
        ok = rename(archive.c_str(), (download / ascii_lower(archive_name)).c_str()) == 0 && ok;
        directories.insert(download);

        // The area is named by the last part of the download path: a directory files1 belongs to
        // FILES1.DIR and FILES1.EXT.
        const std::string area_name = ascii_upper(download.filename().string());
        auto [place, added] = areas.try_emplace(area_name);
        AreaFiles& area = place->second;
        if (added)
            ok = load_area(area, data_directory, area_name) && ok;
        if (replaces != "-") {
            take_out(area, replaces);
            unlink((download / ascii_lower(replaces)).c_str());  // the older file, where it is
        }
        UploadRecord record{};
        copy_text(record.file_name, sizeof record.file_name, ascii_upper(archive_name));
        // The listing gets only the first line of the description, up to the carriage return;
        // without one, find gives npos and the whole text is taken, cut to the field.
        copy_text(record.description, sizeof record.description,
                  description.substr(0, description.find('\r')));
        record.flags = kExtendedDescriptionFlag;
        record.upload_time = static_cast<uint32_t>(time(nullptr));
        add_entry(area, record, description);
        ok = unlink((import_directory / tic_name).c_str()) == 0 && ok;
        // With 250 TICs this flushes after 100 and 200, and the call after the loop writes the
        // last 50.
        if (++done % kChunk == 0)
            ok = flush_chunk(import_directory, areas, directories) && ok;
    }
    ok = flush_chunk(import_directory, areas, directories) && ok;
    return ok ? 0 : 1;
}
