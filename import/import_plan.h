// Planning one import into the chunk, and carrying the chunk out as one journaled transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/directory.h"
#include "import/import_inputs.h"
#include "import/pass_state.h"
#include "platform/dos.h"

enum class Plan { planned, conflict, not_planned };

struct Placement {
    const AreaEntry* area;
    const DirectoryRecord* directory;
    std::string source;
    int64_t size;            // of the incoming file, as its arrival was checked
    DosFile file = kNoFile;  // the incoming file, open as it was checked: the file placed
    RecordedFile recorded{};
};

// Checks the import's listing, replacements, duplicates and room, takes its description from the
// archive and adds it to the chunk, which then owns placement.file (else the caller closes it).
// conflict: the chunk must be carried out first (the same file, or a name the chunk adds), then the
// TIC decided afresh.
Plan plan_import(PassState& pass, const TicFile& tic_file, const Placement& placement);

// The chunk's imports as one transaction: journaled, carried out, the journal removed. The
// listings are read afresh for the next chunk.
void commit_chunk(PassState& pass);

// The imports the journal keeps for a later run (outcomes of apply_chunk on journal): kept in every
// journal this run writes, their TICs left alone by the rest of the pass.
void carry_left_imports(PassState& pass, const Journal& journal,
                        const std::vector<ImportOutcome>& outcomes);

// Empties the chunk (the journal's imports were carried out or never made), closing its sources.
void clear_chunk(PassState& pass);
