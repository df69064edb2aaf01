// From a TIC's area to the host directory that takes its files: KESTRAN.INI's area table, then
// DIRS.DAT. Tags and directory names match whatever their case: hubs and hosts spell them freely.
#pragma once

#include "host/directory.h"
#include "run/settings.h"

// The first of the area table's slots whose tag equals area ignoring ASCII case, or null. An empty
// area matches nothing.
const AreaEntry* find_area_entry(const char* area);

// The record the last resolve_area found; all zero at start.
extern DirectoryRecord current_directory_record;

enum class AreaResolution {
    found,             // current_directory_record holds the matching record
    no_directory,      // no area entry, or no DIRS.DAT record of its directory name
    table_unreadable,  // DIRS.DAT could not be opened or read (a message was shown)
};

// Looks the area up in the area table and its directory name in the data directory's DIRS.DAT.
AreaResolution resolve_area(const char* area);
