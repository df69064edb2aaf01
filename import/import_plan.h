// Planning one import into the chunk, and carrying the chunk out as one journaled transaction.
#pragma once

#include <cstdint>
#include <string>

#include "host/directory.h"
#include "import/import_inputs.h"
#include "import/pass_state.h"

enum class Plan { planned, conflict, not_planned };

struct Placement {
    const AreaEntry* area;
    const DirectoryRecord* directory;
    std::string source;
    int64_t size;  // of the incoming file, as its arrival was checked
};

// Checks the import's listing, replacements, duplicates and room, takes its description from the
// archive and adds it to the chunk. conflict: the chunk must be carried out first (the same file,
// or a name the chunk adds), then the TIC decided afresh.
Plan plan_import(PassState& pass, const TicFile& tic_file, const Placement& placement);

// The chunk's imports as one transaction: journaled, carried out, the journal removed. The
// listings are read afresh for the next chunk.
void commit_chunk(PassState& pass);

// Empties the chunk (the journal's imports were carried out or never made).
void clear_chunk(PassState& pass);
