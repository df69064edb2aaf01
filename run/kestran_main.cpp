#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_local_time.h"
#include "run/command_line.h"
#include "run/run.h"

int main(int argc, char** argv) {
    CommandLine command_line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (!command_line.error.empty()) {
        dos_error_write("kestran: " + command_line.error + "\n" + kUsageLine + "\n" +
                        "Try 'kestran --help' for more.\n");
        return kStatusUsage;
    }
    const RunOptions& run_options = command_line.options;
    dos_console_start(run_options.color);
    if (run_options.help || run_options.version) {
        std::string text =
            run_options.help ? help_text() : std::string("kestran ") + KESTRAN_VERSION_TEXT + "\n";
        dos_console_write(text.data(), text.size());
        dos_console_flush();
        return kStatusClean;
    }
    if (!run_options.directory.empty() && !dos_enter_host_directory(run_options.directory)) {
        dos_error_write("kestran: cannot enter the directory " + run_options.directory + ": " +
                        dos_last_error_text() + "\n");
        return kStatusStopped;
    }
    dos_start();
    keep_time_zone_for_run();
    // SIGTERM, SIGINT and SIGHUP end the run where it can stop soundly, not where they come.
    dos_catch_termination_signals();
    int status = run_kestran(run_options);
    dos_console_flush();
    // Ended by a signal, the program exits with 128 + its number, as a shell reports a signal:
    // the mailer's and cron's logs show why the run ended, after it ended soundly.
    if (const int signal_number = dos_termination_signal(); signal_number != 0)
        return kStatusSignalBase + signal_number;
    return status;
}
