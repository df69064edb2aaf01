#include "run/run.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "host/directory.h"
#include "host/host_config.h"
#include "host/host_json.h"
#include "import/area_lookup.h"
#include "import/import_pass.h"
#include "platform/dos.h"
#include "platform/names.h"
#include "run/run_log.h"
#include "run/settings.h"
#include "run/settings_check.h"
#include "run/start_files.h"

namespace {

// The screen is held for reading only where someone may read it: -q and --no-pause are for runs
// that nobody watches (cron, a mailer in a terminal), and off a terminal nobody reads as it goes.
bool pauses_for_reading(const RunOptions& options) {
    return !options.quiet && !options.no_pause && dos_output_is_terminal();
}

// The import's inputs as CONFIG.DAT, KESTRAN.INI and the command line give them.
RunInputs run_inputs(const RunOptions& options, const HostConfig& host) {
    RunInputs inputs;
    ImportInputs& import = inputs.import;
    // A relative import directory starts from the BBS's main directory, as the host's own paths do.
    import.import_directory = host_directory_path(host.main_directory, settings.import_directory);
    import.import_directory_as_set = settings.import_directory;
    import.data_directory = host.data_directory;
    import.main_directory = host.main_directory;
    import.areas.assign(settings.areas, settings.areas + settings.area_count);
    import.links.assign(settings.links, settings.links + settings.link_count);
    import.own_addresses = settings.own_addresses;
    import.archivers = host_archivers(host);
    import.user_layout = {host.user_record_length, host.sysstatus_offset};
    import.replace = settings.replace_setting != 0;
    import.new_first = settings.new_first_setting != 0;
    import.not_carried = settings.not_carried;
    import.archive_reading = settings.archive_reading;
    import.dry_run = options.dry_run;
    import.pause_for_reading = pauses_for_reading(options);
    import.log = log_event;
    inputs.log_file = settings.log_file;
    return inputs;
}

// What stops a run before its log is open: on the screen, and for a quiet run on standard error as
// a log line (the log itself is not open yet), so that cron's mail and the mailer's log carry it.
void say_before_the_log(const std::string& text) {
    console_alert("%s", console_safe(text).c_str());
    log_event(LogLevel::error, "", "", "", text);
}

void say_settings_error(const std::string& error) {
    console_alert("\003ESettings error: %s; nothing was done.", error.c_str());
    log_event(LogLevel::error, "", "", "", "settings error: " + error + "; nothing was done");
}

// Adds the areas that dirs.json's directories carry to the settings' own. Settings that would
// lose files stop the run before it touches a TIC, and so does a dirs.json that cannot be used:
// DIRS.DAT is then no longer the host's table. A tag that several directories carry is said here
// and its TICs are kept by the pass; the other areas import. An unreadable DIRS.DAT is left to the
// pass, which keeps each TIC that needs it.
int take_host_areas(ImportInputs& import, bool& areas_refused) {
    std::vector<DirectoryRecord> records;
    const DirectoryTableRead read = load_directory_table(import.data_directory, records);
    if (read == DirectoryTableRead::json_unusable) {
        console_alert("\003ESettings error: %s; nothing was done.",
                      unusable_dirs_json_text(import.data_directory).c_str());
        return kStatusNeedsSysop;
    }
    if (read == DirectoryTableRead::unreadable)
        return kStatusClean;
    std::vector<AreaTagConflict> conflicts;
    import.areas = areas_with_host_tags(import.areas, records, conflicts);
    areas_refused = !conflicts.empty();
    for (const AreaTagConflict& conflict : conflicts)
        console_alert("\003ESettings error: %s; its TICs are kept.",
                      area_tag_conflict_text(conflict).c_str());
    std::vector<std::string> errors = area_directory_errors(import, records);
    for (const std::string& error : errors)
        say_settings_error(error);
    return errors.empty() ? kStatusClean : kStatusNeedsSysop;
}

}  // namespace

std::string current_directory_path(int add_backslash) {
    std::string path = dos_current_path();
    // The root keeps its backslash: "D:\".
    if (!add_backslash && path.size() > 3)
        path.pop_back();
    return path;
}

void change_directory(const char* path) {
    const std::string given = path;
    std::string directory = given;
    bool is_root = directory == "\\" || (directory.size() == 3 && directory[1] == ':');
    if (!directory.empty() && directory.back() == '\\' && !is_root)
        directory.pop_back();
    dos_change_directory(directory);

    if (given.size() >= 2 && given[1] == ':') {
        char letter = ascii_upper(given[0]);
        if (letter >= 'A' && letter <= 'Z')
            dos_set_current_drive(letter - 'A');
    }
}

int exit_status_of(const PassCounts& counts) {
    if (counts.lock_timed_out)
        return kStatusLockTimedOut;
    if (counts.set_aside > 0 || counts.refused > 0 || counts.kept > 0 || counts.full > 0 ||
        counts.archiver_trouble > 0)
        return kStatusNeedsSysop;
    return kStatusClean;
}

namespace {

// The run after the screen is cleared: settings, the pass, and back to the start directory.
int run_import(const RunOptions& options, const std::function<void(RunInputs&)>& adjust) {
    reset_settings();
    // No log yet, but a quiet run's problems reach standard error from the start.
    if (options.quiet && !options.dry_run)
        open_run_log("", true);
    HostConfig host;
    const int host_loaded = load_host_config(host);
    if (host_loaded == kHostConfigJsonUnusable) {
        console_alert("\003ESettings error: %s; nothing was done.", kUnusableConfigJsonText);
        return kStatusNeedsSysop;
    }
    if (host_loaded != 0) {
        if (dos_find("CONFIG.DAT", kDosHidden).empty())
            say_before_the_log("Couldn't open CONFIG.DAT File");
        say_before_the_log(config_dat_problem());
        return kStatusStopped;
    }
    settings.replace_setting = 0;
    bool loaded = load_settings();
    show_area_lines(settings, pauses_for_reading(options));
    if (!loaded) {
        say_before_the_log("Couldn't open KESTRAN.INI File");
        // Only a file that is there tells more than that line: why it cannot be read.
        if (dos_find("KESTRAN.INI", kDosHidden).size() == 1)
            say_before_the_log(settings_file_problem());
        return kStatusStopped;
    }
    if (!settings.errors.empty()) {
        for (const std::string& error : settings.errors)
            say_settings_error(error);
        return kStatusNeedsSysop;
    }
    for (const std::string& warning : settings.warnings)
        console_alert("\003ESettings warning: %s.", warning.c_str());

    RunInputs inputs = run_inputs(options, host);
    if (adjust)
        adjust(inputs);
    bool areas_refused = false;
    if (int status = take_host_areas(inputs.import, areas_refused); status != kStatusClean)
        return status;
    // Kept at full length: the start directory may lie deeper than the host's path fields allow.
    std::string start = current_directory_path(1);
    if (!options.dry_run) {
        open_run_log(inputs.log_file, options.quiet);
        log_run_start(dos_reader_path(start), dos_reader_path(inputs.import.import_directory));
        for (const std::string& warning : settings.warnings)
            log_event(LogLevel::warning, "", "", "", warning);
    }
    change_directory(settings.import_directory);
    PassCounts counts = process_tics(inputs.import);
    change_directory(start.c_str());
    const int signal_number = dos_termination_signal();
    int status = signal_number != 0 ? kStatusSignalBase + signal_number : exit_status_of(counts);
    if (status == kStatusClean && areas_refused)
        status = kStatusNeedsSysop;
    log_run_end(counts, status, signal_number);
    close_run_log();
    return status;
}

}  // namespace

int run_kestran(const RunOptions& options, const std::function<void(RunInputs&)>& adjust) {
    console_set_quiet(options.quiet);
    if (options.check)
        return run_settings_check();
    if (options.journal)
        return run_journal_report();
    if (dos_console_is_screen())
        console_print("\006");
    if (!options.dry_run) {
        const int status = run_import(options, adjust);
        close_run_log();  // also what a run stopped before its log opened had opened for stderr
        return status;
    }
    // Said also in a quiet run: output that tells of imports and set-aside TICs must not be taken
    // for a real run's.
    console_alert("\003hDry run: nothing is changed; each TIC shows what a run would do.");
    const int status = run_import(options, adjust);
    console_alert("\003hDry run ended: nothing was changed.");
    return status;
}
