#include "run/run.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "host/directory.h"
#include "host/host_config.h"
#include "import/import_pass.h"
#include "platform/dos.h"
#include "platform/names.h"
#include "run/run_log.h"
#include "run/settings.h"
#include "run/settings_check.h"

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

// Settings that would lose files stop the run before it touches a TIC. An unreadable DIRS.DAT is
// left to the pass, which keeps each TIC that needs it.
int refuse_area_directories(const ImportInputs& import) {
    std::vector<DirectoryRecord> records;
    if (!read_directory_table(import.data_directory + "DIRS.DAT", records))
        return kStatusClean;
    std::vector<std::string> errors = area_directory_errors(import, records);
    for (const std::string& error : errors)
        console_alert("\003ESettings error: %s; nothing was done.", error.c_str());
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
    HostConfig host;
    if (load_host_config(host) != 0) {
        if (dos_find("CONFIG.DAT", kDosHidden).empty())
            console_alert("Couldn't open CONFIG.DAT File");
        else
            console_alert(
                "CONFIG.DAT cannot be used: it cannot be read, or the data directory it names is "
                "longer than its field");
        return kStatusStopped;
    }
    settings.replace_setting = 0;
    bool loaded = load_settings();
    show_area_lines(settings, pauses_for_reading(options));
    if (!loaded) {
        console_alert("Couldn't open KESTRAN.INI File");
        return kStatusStopped;
    }
    if (!settings.errors.empty()) {
        for (const std::string& error : settings.errors)
            console_alert("\003ESettings error: %s; nothing was done.", error.c_str());
        return kStatusNeedsSysop;
    }
    for (const std::string& warning : settings.warnings)
        console_alert("\003ESettings warning: %s.", warning.c_str());

    RunInputs inputs = run_inputs(options, host);
    if (adjust)
        adjust(inputs);
    if (int status = refuse_area_directories(inputs.import); status != kStatusClean)
        return status;
    // Kept at full length: the start directory may lie deeper than the host's path fields allow.
    std::string start = current_directory_path(1);
    if (!options.dry_run) {
        open_run_log(inputs.log_file, options.quiet);
        log_run_start(start, settings.import_directory);
    }
    change_directory(settings.import_directory);
    PassCounts counts = process_tics(inputs.import);
    change_directory(start.c_str());
    const int signal_number = dos_termination_signal();
    int status = signal_number != 0 ? kStatusSignalBase + signal_number : exit_status_of(counts);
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
    if (!options.dry_run)
        return run_import(options, adjust);
    // Said also in a quiet run: output that tells of imports and set-aside TICs must not be taken
    // for a real run's.
    console_alert("\003hDry run: nothing is changed; each TIC shows what a run would do.");
    const int status = run_import(options, adjust);
    console_alert("\003hDry run ended: nothing was changed.");
    return status;
}
