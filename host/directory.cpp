/*
 * Loads a table of fixed-size records into memory and finds entries in it by file name.
 * read_directory_table reads blocks of records, has decode_directory_record turn each whole one
 * into a struct, and hands back either the full set or an empty vector. find_directory returns a
 * pointer into the caller's vector, so the result is good only until that vector is changed or
 * destroyed.
 */
#include "host/directory.h"

#include "host/bytes.h"
#include "platform/dos.h"
#include "platform/names.h"

namespace {

// Records read per call: the table is small, but each read is a file operation.
constexpr size_t kRecordsPerRead = 64;

}  // namespace

// The caller must supply a whole record, as nothing here checks a length. area_tags stays empty
// because these bytes hold no tags.
DirectoryRecord decode_directory_record(const unsigned char* bytes) {
    DirectoryRecord record;
    get_string_field(bytes + kDirectoryTitleOffset, kDirectoryTitleSize, record.title,
                     sizeof record.title);
    get_string_field(bytes + kDirectoryFileNameOffset, kDirectoryFileNameSize, record.file_name,
                     sizeof record.file_name);
    get_string_field(bytes + kDirectoryDownloadPathOffset, kDirectoryDownloadPathSize,
                     record.download_path, sizeof record.download_path);
    record.max_files = get_u16le(bytes + kDirectoryMaxFilesOffset);
    record.mask = get_u16le(bytes + kDirectoryMaskOffset);
    return record;
}

bool read_directory_table(const std::string& path, std::vector<DirectoryRecord>& records) {
    records.clear();
    DosFile table = dos_open_read(path);
    if (table == kNoFile)
        return false;
    std::vector<unsigned char> bytes(kRecordsPerRead * kDirectoryRecordSize);
    long count;
    while ((count = dos_read(table, bytes.data(), bytes.size())) > 0) {
        // The division drops a partial record: 300 bytes give 2 records, and the last 18 bytes are
        // ignored.
        size_t whole = static_cast<size_t>(count) / kDirectoryRecordSize;
        for (size_t i = 0; i < whole; ++i)
            records.push_back(decode_directory_record(bytes.data() + i * kDirectoryRecordSize));
        // A short read happens only at the end of the file: what is left over is a cut record.
        if (static_cast<size_t>(count) < bytes.size())
            break;
    }
    dos_close(table);
    // Records from earlier blocks may already be stored when a later read fails, so they are
    // dropped rather than passed off as the whole table.
    if (count < 0) {
        records.clear();
        return false;
    }
    return true;
}

const DirectoryRecord* find_directory(const std::vector<DirectoryRecord>& records,
                                      const char* name) {
    if (name[0] == '\0')
        return nullptr;
    for (const DirectoryRecord& record : records)
        if (equal_ignoring_case(record.file_name, name))
            return &record;
    return nullptr;
}
