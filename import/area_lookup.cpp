/*
 * Looks up area entries by tag, follows an entry to its directory record, and adds the tags found
 * in the directory table to the settings' areas. The merge first gathers the directories of each
 * new tag and writes entries only afterwards, because the number of directories decides what an
 * entry holds. find_area_entry returns a pointer into the caller's vector, so it holds only until
 * that vector changes.
 */
#include "import/area_lookup.h"

#include <map>
#include <string>
#include <vector>

#include "host/bytes.h"

#include "platform/names.h"

const AreaEntry* find_area_entry(const std::vector<AreaEntry>& areas, const char* area) {
    // Unused slots have an empty tag, so without this an empty area would match the first of them.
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

std::vector<AreaEntry> areas_with_host_tags(const std::vector<AreaEntry>& settings_areas,
                                            const std::vector<DirectoryRecord>& table,
                                            std::vector<AreaTagConflict>& conflicts) {
    conflicts.clear();
    std::vector<AreaEntry> areas = settings_areas;
    // Each tag the settings do not name, with the directories that carry it.
    std::vector<AreaTagConflict> tagged;
    std::map<FoldedKey, size_t> index_of_tag;
    for (const DirectoryRecord& record : table) {
        for (const std::string& tag : record.area_tags) {
            if (find_area_entry(settings_areas, tag.c_str()) != nullptr)
                continue;
            // Offers the index the tag would get in tagged; a tag seen before keeps its old index
            // and nothing is pushed. The vector keeps the table order, which the map does not.
            auto [found, added] = index_of_tag.try_emplace(folded_key(tag), tagged.size());
            if (added)
                tagged.push_back({tag, {}});
            std::vector<std::string>& names = tagged[found->second].directory_names;
            bool listed = false;
            for (const std::string& name : names)
                listed = listed || equal_ignoring_case(name, record.file_name);
            if (!listed)
                names.push_back(record.file_name);
        }
    }
    for (const AreaTagConflict& tag : tagged) {
        AreaEntry area{};
        copy_text(area.tag, sizeof area.tag, tag.tag.c_str());
        area.origin = AreaOrigin::host_directory;
        if (tag.directory_names.size() > 1) {
            // The directory name stays empty, so directory_of_area gives null instead of picking
            // one of the directories.
            area.in_several_directories = true;
            conflicts.push_back(tag);
        } else {
            copy_text(area.directory_name, sizeof area.directory_name,
                      tag.directory_names[0].c_str());
            area.ok_to_replace = 1;
        }
        areas.push_back(area);
    }
    return areas;
}
