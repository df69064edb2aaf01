// The program's one pass from start to end, and the two directory operations it uses.
#pragma once

#include <string>

struct PassCounts;

constexpr int kStartDirectorySize = 80;

// Exit statuses of the program.
constexpr int kStatusClean = 0;        // every TIC imported, waiting for its file, or not carried
constexpr int kStatusNeedsSysop = 1;   // a TIC set aside, refused or kept; archiver trouble
constexpr int kStatusUsage = 2;        // the command line was not understood: nothing touched
constexpr int kStatusLockTimedOut = 3; // another run held the lock too long
constexpr int kStatusStopped = 255;    // CONFIG.DAT or KESTRAN.INI cannot be read

// The status a pass's counts call for.
int exit_status_of(const PassCounts& counts);

// The whole run as run_options ask: clears the screen (on a screen), loads CONFIG.DAT and
// KESTRAN.INI, opens the log (when run_options.write_log), enters the import directory, runs the
// import pass and returns to the start directory; or, for --check, checks the settings. Returns
// the exit status.
int run_kestran();

// Writes "X:\" and the current directory of the current drive into buffer (kStartDirectorySize
// bytes); when add_backslash is non-zero a missing trailing backslash is appended.
void current_directory(char* buffer, int add_backslash);

// The same path at its full length, however deep the directory lies.
std::string current_directory_path(int add_backslash);

// Changes the current directory and, when the path carries a drive ("D:..."), the current drive.
// A failure is not reported.
void change_directory(const char* path);
