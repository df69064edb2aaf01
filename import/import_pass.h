// The import pass: every TIC in the import directory, read, shown and acted on, the imports of a
// chunk of TICs carried out together as one journaled transaction.
#pragma once

#include <cstddef>

// The version text shown in the banner title.
extern const char* const kVersionText;

// What the pass did, for the exit status and the log.
struct PassCounts {
    int tics = 0;              // TICs read
    int imported = 0;
    int waiting = 0;           // kept for their file (or a full directory)
    int not_carried = 0;       // area not in KESTRAN.INI: TIC and file deleted
    int set_aside = 0;         // renamed .SEC, .BAD, .DUP
    int refused = 0;           // File name refused, or waited too long: TIC deleted
    int kept = 0;              // kept for the sysop: could not be placed, settings error, DIRS.DAT unreadable
    int archiver_trouble = 0;  // an archiver failed or ran too long
    bool lock_timed_out = false;  // another run held the directories too long: nothing was done
};

// How the pass shares its work; tests set smaller values.
struct PassTuning {
    int lock_wait_seconds = 600;
    size_t chunk_size = 100;  // TICs whose imports share one journal and one set of flushes
};
extern PassTuning pass_tuning;

// Expects the settings and the host configuration loaded.
PassCounts process_tics();
