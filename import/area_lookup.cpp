#include "import/area_lookup.h"

#include <string>
#include <vector>

#include "platform/names.h"

const AreaEntry* find_area_entry(const std::vector<AreaEntry>& areas, const char* area) {
    if (area[0] == '\0')
        return nullptr;
    for (const AreaEntry& entry : areas)
        if (equal_ignoring_case(entry.tag, area))
            return &entry;
    return nullptr;
}

const DirectoryRecord* directory_of_area(const AreaEntry& entry,
                                         const std::vector<DirectoryRecord>& table) {
    return entry.directory_name[0] == '\0' ? nullptr : find_directory(table, entry.directory_name);
}
