// From a TIC's area to the host directory that takes its files: KESTRAN.INI's area table, then
// DIRS.DAT. Tags and directory names match whatever their case: hubs and hosts spell them freely.
#pragma once

#include <string>
#include <vector>

#include "host/directory.h"
#include "import/import_inputs.h"

// The first of the areas whose tag equals area ignoring ASCII case, or null. An empty area matches
// nothing.
const AreaEntry* find_area_entry(const std::vector<AreaEntry>& areas, const char* area);

// The DIRS.DAT record of an area entry's directory: the first whose file name equals the entry's
// directory name ignoring ASCII case, or null (also for an entry without a directory name).
const DirectoryRecord* directory_of_area(const AreaEntry& entry,
                                         const std::vector<DirectoryRecord>& table);

// An area tag that several of the host's directories carry: their file names, in table order.
struct AreaTagConflict {
    std::string tag;
    std::vector<std::string> directory_names;
};

// The areas of a run: the settings' areas in their order, then each area tag of the table's
// directories (dirs.json) that no settings area names, in table order, carried into the directory
// that gives it with origin host_directory and the flags a sysop who tagged it in the host's editor
// expects: ok_to_replace 1 (REPLACE alone decides, as for a KESTRAN.INI line written /1/0/0),
// file_or_dir 0, send_ssm 0. A tag that directories of different file names carry names no
// directory (in_several_directories) and is one of conflicts.
std::vector<AreaEntry> areas_with_host_tags(const std::vector<AreaEntry>& settings_areas,
                                            const std::vector<DirectoryRecord>& table,
                                            std::vector<AreaTagConflict>& conflicts);
