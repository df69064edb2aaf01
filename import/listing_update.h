// The import pass's listing and .EXT updates for one file, on the current directory record's files
// in the host's data directory.
#pragma once

#include <string_view>

// Builds the incoming file's record (with its description from the archive) and adds it to the
// current directory's listing. With the replace setting on and a Replaces value given, every entry
// of the replaced name and every entry of the new file's own name is taken out in the same update,
// and the .EXT texts of the names taken out go with them (the new file's own text stays when the
// archive gave one). With the replace setting off, or no Replaces value, the entry is appended.
// Failures are not reported.
void add_to_listing(const char* file, const char* replaces, const char* desc);

// Makes text the one .EXT entry of that name in the current directory's .EXT file. True once it is
// on disk; false leaves the file as it was.
bool ext_store(const char* name, std::string_view text);
