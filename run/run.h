// The program's one pass from start to end, and the two directory operations it uses.
#pragma once

#include <functional>
#include <string>

#include "import/import_inputs.h"
#include "run/command_line.h"

struct PassCounts;

// Exit statuses of the program.
constexpr int kStatusClean = 0;         // every TIC imported, waiting for its file, or not carried
constexpr int kStatusNeedsSysop = 1;    // a TIC set aside, refused, kept or in a full directory;
                                        // archiver trouble; a settings error
constexpr int kStatusUsage = 2;         // the command line was not understood: nothing touched
constexpr int kStatusLockTimedOut = 3;  // another run held the lock too long
constexpr int kStatusStopped = 255;     // CONFIG.DAT or KESTRAN.INI cannot be read
constexpr int kStatusSignalBase = 128;  // + the signal's number: a termination signal ended it

// The status a pass's counts call for.
int exit_status_of(const PassCounts& counts);

// What a run is carried out with once CONFIG.DAT and KESTRAN.INI are read: the import pass's
// inputs and the log the settings name ("" for none).
struct RunInputs {
    ImportInputs import;
    std::string log_file;
};

// The whole run as options ask: clears the screen (on a screen), loads CONFIG.DAT and KESTRAN.INI,
// opens the log (not in a dry run; quiet, its warnings and errors echoed on standard error),
// enters the import directory, runs the import pass and returns to the start directory; a dry run
// says so first and last, also when quiet. Pauses for reading only on a terminal, neither quiet
// nor --no-pause. Or, for --check, checks the settings. adjust, when given, may change the
// run's inputs once they are read (the program gives none; tests use it). Returns the exit status.
int run_kestran(const RunOptions& options, const std::function<void(RunInputs&)>& adjust = {});

// The current directory of the current drive, "X:\" and its path, at its full length however deep
// it lies; when add_backslash is non-zero a missing trailing backslash is appended.
std::string current_directory_path(int add_backslash);

// Changes the current directory and, when the path carries a drive ("D:..."), the current drive.
// A failure is not reported.
void change_directory(const char* path);
