// The run's log file: KESTRAN.LOG in the BBS's main directory, or the file LOGFILE= names. One line
// per event, appended; a log that cannot be written never stops a run.
#pragma once

#include <string>

#include "import/import_inputs.h"

struct PassCounts;

// One line in the log (when open): local ISO 8601 time with offset, level, then the fields
// present: tic, file, area, and the text (what was done and why). Never given a password.
void log_event(LogLevel level, const std::string& tic, const std::string& file,
               const std::string& area, const std::string& text);

// Opens the log at path (a DOS or Linux path, as LOGFILE= gives it); a relative DOS path lies in
// the current directory, so call it in the start directory. An empty path means no log. One
// warning on the screen when it cannot be opened. With echo_problems (a quiet run), every warning
// and error goes to standard error too, as its log line without the time, until the log is closed,
// also when there is no log or it cannot be written.
void open_run_log(const std::string& path, bool echo_problems = false);

// The first and last lines of a run.
void log_run_start(const std::string& start_directory, const std::string& import_directory);
// A run a termination signal ended (signal_number not 0) says so in its last line.
void log_run_end(const PassCounts& counts, int status, int signal_number = 0);

// Closes the log; log_event writes nothing until the next open_run_log.
void close_run_log();
