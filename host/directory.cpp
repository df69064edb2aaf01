#include "host/directory.h"

#include <cstring>
#include <string>

#include "console/console.h"
#include "host/bytes.h"
#include "platform/dos.h"
#include "run/host_config.h"
#include "run/settings.h"

static_assert(kDirectoryFileNameOffset + kDirectoryFileNameSize == kDirectoryDownloadPathOffset);

DirectoryRecord current_directory_record;

DirectoryRecord decode_directory_record(const unsigned char* bytes) {
    DirectoryRecord record;
    get_string_field(bytes + kDirectoryFileNameOffset, kDirectoryFileNameSize, record.file_name,
                     sizeof record.file_name);
    get_string_field(bytes + kDirectoryDownloadPathOffset, kDirectoryDownloadPathSize,
                     record.download_path, sizeof record.download_path);
    return record;
}

namespace {

// The first area entry whose tag is exactly the area, or null.
const AreaEntry* find_area_entry(const char* area) {
    if (area[0] == '\0')
        return nullptr;
    for (const AreaEntry& entry : settings.areas)
        if (std::strcmp(entry.tag, area) == 0)
            return &entry;
    return nullptr;
}

// Reads DIRS.DAT from its first record until one has the directory name; every record read
// becomes the current directory record. A record cut short at the end of the file is not one.
AreaResolution find_directory_record(DosFile table, const char* directory_name) {
    unsigned char bytes[kDirectoryRecordSize];
    for (;;) {
        long count = dos_read(table, bytes, sizeof bytes);
        if (count < 0)
            return AreaResolution::table_unreadable;
        if (count < static_cast<long>(sizeof bytes))
            return AreaResolution::no_directory;
        current_directory_record = decode_directory_record(bytes);
        if (std::strcmp(current_directory_record.file_name, directory_name) == 0)
            return AreaResolution::found;
    }
}

}  // namespace

AreaResolution resolve_area(const char* area) {
    const AreaEntry* entry = find_area_entry(area);
    if (entry == nullptr || entry->directory_name[0] == '\0')
        return AreaResolution::no_directory;

    std::string table_path = std::string(host_config.data_directory) + "DIRS.DAT";
    DosFile table = dos_open_read(table_path);
    AreaResolution resolution = AreaResolution::table_unreadable;
    if (table != kNoFile) {
        resolution = find_directory_record(table, entry->directory_name);
        dos_close(table);
    }
    if (resolution == AreaResolution::table_unreadable)
        console_print("Cannot open '%sDIRS.DAT'", host_config.data_directory);
    return resolution;
}
