/*
 * Appends one line per event to a log and, when echoing is on, sends warnings and errors to
 * standard error too. Opening the log sets the state the other functions share, and the run's
 * first and last lines take the same path as any other event. Log and echo work independently:
 * either can be on without the other. A failed open, or the first failed write after a good one,
 * brings one console alert; later failures stay silent until the next open.
 */
#include "run/run_log.h"

#include "console/console.h"
#include "import/import_pass.h"
#include "platform/dos.h"
#include "run/start_files.h"

namespace {

bool log_open = false;
bool echo_open = false;
// Cleared by open_run_log but not by close_run_log, so each opened log can bring one alert of its
// own.
bool failure_shown = false;
std::string log_path;  // of the open log, for the warning

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::info:
            return "info";
        case LogLevel::warning:
            return "warning";
        case LogLevel::error:
            return "error";
    }
    return "info";
}

// A value from a TIC may hold line ends or escape bytes: the log stays one line per event.
void add_field(std::string& line, const char* name, const std::string& value) {
    if (value.empty())
        return;
    line += ' ';
    line += name;
    line += '=';
    line += console_safe(value);
}

// The screen hears of a log that cannot be written once per run, never at every line.
void write_line(const std::string& line) {
    if (!log_open)
        return;
    // The append comes first in the condition so that it is tried for each line, even after a
    // failure. With the flag tested first, one full disk would end the logging although space may
    // be freed later.
    if (!dos_log_append(line) && !failure_shown) {
        failure_shown = true;
        console_alert("\003EThe log '%s' cannot be written: %s; the import goes on without it.",
                      console_safe(reader_path(log_path)).c_str(), dos_last_error_text().c_str());
    }
}

// The leading ", " lets the counts be chained after "TICs read". Zero counts are written too, as
// in ", 0 with archiver trouble".
std::string count_text(int count, const char* what) {
    return ", " + std::to_string(count) + " " + what;
}

}  // namespace

void log_event(LogLevel level, const std::string& tic, const std::string& file,
               const std::string& area, const std::string& text) {
    const bool echoed = echo_open && level != LogLevel::info;
    if (!log_open && !echoed)
        return;
    std::string event = level_name(level);
    add_field(event, "tic", tic);
    add_field(event, "file", file);
    add_field(event, "area", area);
    if (!text.empty()) {
        event += ' ';
        // Cleaned like the field values: CR, LF and ESC in the text each become "?", so the text
        // cannot begin a second line.
        event += console_safe(text);
    }
    event += '\n';
    // Cron mails it and a mailer logs it: what needs the sysop reaches him without the screen.
    if (echoed)
        dos_error_write_dos_text(event);
    write_line(dos_iso_local_time(dos_time()) + " " + event);
}

void open_run_log(const std::string& path, bool echo_problems) {
    // Closing first also clears log_open, so the return for an empty path below leaves no earlier
    // log in use.
    close_run_log();
    // Set before the path is looked at: problems are echoed even with an empty path or after a
    // failed open.
    echo_open = echo_problems;
    failure_shown = false;
    log_path = path;
    if (path.empty())
        return;
    log_open = dos_log_open(path);
    if (!log_open) {
        failure_shown = true;
        console_alert("\003EThe log '%s' cannot be opened: %s; the import goes on without it.",
                      console_safe(reader_path(path)).c_str(), dos_last_error_text().c_str());
    }
}

void log_run_start(const std::string& start_directory, const std::string& import_directory) {
    log_event(LogLevel::info, "", "", "",
              std::string("run started: KESTRAN ") + kVersionText + " in " + start_directory +
                  ", import directory " + import_directory);
}

void log_run_end(const PassCounts& counts, int status, int signal_number) {
    const std::string ended =
        signal_number == 0 ? "run ended" : "run ended by signal " + dos_signal_name(signal_number);
    std::string text =
        ended + " with status " + std::to_string(status) + ": " + std::to_string(counts.tics) +
        " TICs read" + count_text(counts.imported, "imported") +
        count_text(counts.waiting, "waiting for their file") +
        count_text(counts.full, "for a full directory") +
        count_text(counts.not_carried, "for areas not carried") +
        count_text(counts.set_aside, "set aside") + count_text(counts.refused, "refused") +
        count_text(counts.kept, "kept for the sysop") +
        count_text(counts.archiver_trouble, "with archiver trouble");
    if (counts.lock_timed_out)
        text += "; another run held the lock too long";
    // A status other than 0 makes this line a warning, so a quiet run echoes it as well. Call this
    // before close_run_log, which turns off both outputs.
    log_event(status == 0 ? LogLevel::info : LogLevel::warning, "", "", "", text);
}

void close_run_log() {
    dos_log_close();
    log_open = false;
    echo_open = false;
}
