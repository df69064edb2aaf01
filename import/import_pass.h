// The import pass: every TIC in the import directory, read, shown and acted on, the imports of a
// chunk of TICs carried out together as one journaled transaction.
#pragma once

#include "import/import_inputs.h"

// The version text shown in the banner title.
extern const char* const kVersionText;

// What the pass did, for the exit status and the log.
struct PassCounts {
    int tics = 0;  // TICs read
    int imported = 0;
    int waiting = 0;      // kept for their file
    int full = 0;         // kept: their directory holds as many files as DIRS.DAT allows
    int not_carried = 0;  // area not in KESTRAN.INI: TIC and file deleted
    int set_aside = 0;    // renamed .SEC, .BAD, .DUP
    int refused = 0;      // File name refused, or waited too long: TIC deleted
    int kept = 0;  // kept for the sysop: could not be placed, settings error, DIRS.DAT unreadable
    int archiver_trouble = 0;     // an archiver failed or ran too long
    bool lock_timed_out = false;  // another run held the directories too long: nothing was done
};

// Visits every TIC in the inputs' import directory and acts on it as the inputs say.
PassCounts process_tics(const ImportInputs& inputs);
