#include "run/run.h"

#include <string>

#include "console/console.h"
#include "host/bytes.h"
#include "import/import_pass.h"
#include "platform/dos.h"
#include "run/command_line.h"
#include "run/host_config.h"
#include "run/run_log.h"
#include "run/settings.h"
#include "run/settings_check.h"

std::string current_directory_path(int add_backslash) {
    int drive = dos_current_drive();
    std::string path =
        std::string(1, static_cast<char>('A' + drive)) + ":\\" + dos_current_directory(drive);
    if (add_backslash && path.back() != '\\')
        path += '\\';
    return path;
}

void current_directory(char* buffer, int add_backslash) {
    copy_text(buffer, kStartDirectorySize, current_directory_path(add_backslash).c_str());
}

void change_directory(const char* path) {
    const std::string given = path;
    std::string directory = given;
    bool is_root = directory == "\\" || (directory.size() == 3 && directory[1] == ':');
    if (!directory.empty() && directory.back() == '\\' && !is_root)
        directory.pop_back();
    dos_change_directory(directory);

    if (given.size() >= 2 && given[1] == ':') {
        char letter = given[0];
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        if (letter >= 'A' && letter <= 'Z')
            dos_set_current_drive(letter - 'A');
    }
}

int exit_status_of(const PassCounts& counts) {
    if (counts.lock_timed_out)
        return kStatusLockTimedOut;
    if (counts.set_aside > 0 || counts.refused > 0 || counts.kept > 0 ||
        counts.archiver_trouble > 0)
        return kStatusNeedsSysop;
    return kStatusClean;
}

int run_kestran() {
    console_set_quiet(run_options.quiet);
    if (run_options.check)
        return run_settings_check();
    if (dos_console_is_screen())
        console_print("\006");
    reset_settings();
    if (load_host_config() != 0) {
        console_alert("Couldn't open CONFIG.DAT File");
        return kStatusStopped;
    }
    settings.replace_setting = 0;
    if (!load_settings()) {
        console_alert("Couldn't open KESTRAN.INI File");
        return kStatusStopped;
    }
    if (!settings.errors.empty()) {
        for (const std::string& error : settings.errors)
            console_alert("\003ESettings error: %s; nothing was done.", error.c_str());
        return kStatusNeedsSysop;
    }

    // Kept at full length: the start directory may lie deeper than the host's path fields allow.
    std::string start = current_directory_path(1);
    if (run_options.write_log && !run_options.dry_run) {
        open_run_log();
        log_run_start(start, settings.import_directory);
    }
    change_directory(settings.import_directory);
    PassCounts counts = process_tics();
    change_directory(start.c_str());
    int status = exit_status_of(counts);
    log_run_end(counts, status);
    close_run_log();
    return status;
}
