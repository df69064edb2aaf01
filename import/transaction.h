// Carrying out a journaled chunk of imports. Every step can be done again after a crash and
// leaves the same result: the files are placed under a temporary name and renamed, the listing
// and .EXT take out every entry of the names involved before adding the new ones, removals of
// what is gone already succeed.
#pragma once

#include <string>
#include <vector>

#include "import/journal.h"

// What became of one import of the chunk.
struct ImportOutcome {
    bool completed = false;  // placed, listed and its source gone
    bool tic_left = false;   // completed, but its TIC could not be deleted
    std::string failure;     // why not, for the message: names the path and the reason
};

// Places every file, then updates each listing (and its .EXT) once, then removes the replaced
// files, the sources and the TICs, flushing each directory once. An import whose file cannot be
// placed, or whose listing cannot be updated, is not listed; its TIC and file stay for a later run.
std::vector<ImportOutcome> apply_chunk(const Journal& journal);

// After apply_chunk: the journal is removed, or, when a completed import's TIC could not be
// deleted, rewritten to hold just those imports, so that the next run deletes their TICs (doing the
// rest again changes nothing) instead of letting them wait for a file that is gone.
void finish_journal(const std::string& path, const Journal& journal,
                    const std::vector<ImportOutcome>& outcomes);

// The temporary name a file is placed under before it takes its final name.
std::string placement_temporary_name(const std::string& file_name);
