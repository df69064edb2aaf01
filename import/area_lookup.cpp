#include "import/area_lookup.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "host/ascii_case.h"
#include "run/host_config.h"

DirectoryRecord current_directory_record;

const AreaEntry* find_area_entry(const char* area) {
    if (area[0] == '\0')
        return nullptr;
    for (const AreaEntry& entry : settings.areas)
        if (equal_ignoring_ascii_case(entry.tag, area))
            return &entry;
    return nullptr;
}

AreaResolution resolve_area(const char* area) {
    const AreaEntry* entry = find_area_entry(area);
    if (entry == nullptr || entry->directory_name[0] == '\0')
        return AreaResolution::no_directory;

    std::vector<DirectoryRecord> table;
    if (!read_directory_table(std::string(host_config.data_directory) + "DIRS.DAT", table)) {
        console_print("Cannot open '%sDIRS.DAT'", host_config.data_directory);
        return AreaResolution::table_unreadable;
    }
    const DirectoryRecord* record = find_directory(table, entry->directory_name);
    if (record == nullptr)
        return AreaResolution::no_directory;
    current_directory_record = *record;
    return AreaResolution::found;
}
