// From a TIC's area to the host directory that takes its files: KESTRAN.INI's area table, then
// DIRS.DAT. Tags and directory names match whatever their case: hubs and hosts spell them freely.
#pragma once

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
