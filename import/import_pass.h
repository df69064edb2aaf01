// The import pass: every TIC in the import directory, read, shown and acted on.
#pragma once

// The version text shown in the banner title.
extern const char* const kVersionText;

// What a pass did with the TICs it found; the run's exit status and its log's last line come from it.
struct PassCounts {
    int tics = 0;              // TICs read
    int imported = 0;
    int waiting = 0;           // kept for their file (or a full directory)
    int not_carried = 0;       // area not in KESTRAN.INI: TIC and file deleted
    int set_aside = 0;         // renamed .SEC, .BAD, .DUP
    int refused = 0;           // File name refused, TIC deleted
    int kept = 0;              // kept for the sysop: could not be placed, settings error, DIRS.DAT unreadable
    int archiver_trouble = 0;  // an archiver failed or ran too long
    bool lock_timed_out = false;  // another run held the tree too long: nothing was done
};

// Expects the settings loaded and the import directory current.
PassCounts process_tics();
