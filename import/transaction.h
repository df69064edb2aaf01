// Carrying out a journaled chunk of imports. Every step can be done again after a crash and
// leaves the same result: the files are placed under a temporary name and renamed, the listing
// and .EXT take out every entry of the names involved before adding the new ones, removals of
// what is gone already succeed.
#pragma once

#include <string>
#include <vector>

#include "host/listing.h"
#include "import/journal.h"
#include "platform/dos.h"

// What became of one import of the chunk.
struct ImportOutcome {
    bool completed = false;  // placed and listed (its source gone unless left_in_journal)
    // Its source or TIC could not be deleted, or the replaced texts not taken out of the .EXT
    // file: the journal keeps it, so that a later run finishes it.
    bool left_in_journal = false;
    // A completion found its TIC or its file no longer the ones the journal recorded: nothing of
    // the import was done (failure says why).
    bool dropped = false;
    bool done_before = false;  // a completion found it finished already: nothing to do or say
    std::string failure;       // why not, for the message: names the path and the reason
};

// Places every file, then updates each listing (and its .EXT) once, then removes the replaced
// files, the sources and the TICs, flushing each directory once. An import whose file cannot be
// placed, or whose listing cannot be updated, is not listed; its TIC and file stay for a later run.
// checked_sources gives each import's source open as it was checked (the file placed); an import
// without one (kNoFile, or none given: a journal left by an earlier run) is completed only while
// its TIC and its source are still the files the journal recorded, or its steps were done already.
// listing_options tells how the listings and .EXT files are taken (the lock wait) and where the
// new entries go.
std::vector<ImportOutcome> apply_chunk(const Journal& journal,
                                       const std::vector<DosFile>& checked_sources = {},
                                       const ListingUpdateOptions& listing_options = {});

// After apply_chunk: the journal is removed, or rewritten to hold just the imports left in it
// (and the carried ones, left by an earlier chunk), so that the next run finishes them (doing the
// rest again changes nothing) instead of letting their TICs wait for a file that is gone.
void finish_journal(const std::string& path, const Journal& journal,
                    const std::vector<ImportOutcome>& outcomes,
                    const std::vector<PlannedImport>& carried = {});

// The temporary name a file is placed under before it takes its final name.
std::string placement_temporary_name(const std::string& file_name);
