// What a test hands the import pass when it runs the pass on a scratch tree: the tree's import,
// data and main directories, and area lines built from a tag and a directory name.
#pragma once

#include "import/import_inputs.h"

// The scratch tree's directories as a run gives them to the pass (import directory D:\FIDO\IN\ as
// set, data C:\BBS\DATA\, main C:\BBS\); no areas, links or log.
ImportInputs scratch_pass_inputs();

// One area line: the TICs of tag go to the host directory directory_name; flags 0.
AreaEntry area_entry(const char* tag, const char* directory_name);
