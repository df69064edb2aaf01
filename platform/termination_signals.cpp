// Termination signals taken as a request: the handler only records which signal came, and the
// program (and a running archiver's wait) looks at the record where it can stop cleanly.
#include <signal.h>

#include <csignal>
#include <string>

#include "platform/dos.h"
#include "platform/host_calls.h"

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kTerminationSignalCount = 3;

volatile sig_atomic_t recorded_signal = 0;

struct SavedActions {
    bool saved = false;
    struct sigaction actions[kTerminationSignalCount] = {};
};

SavedActions& saved_actions() {
    static SavedActions saved;
    return saved;
}

// Async-signal-safe: one store. The first signal is the one the run ends with.
void record_signal(int signal_number) {
    if (recorded_signal == 0)
        recorded_signal = signal_number;
}

}  // namespace

void dos_catch_termination_signals() {
    SavedActions& saved = saved_actions();
    struct sigaction action = {};
    action.sa_handler = record_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kTerminationSignals)
        sigaddset(&action.sa_mask, signal_number);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kTerminationSignalCount; ++i)
        sigaction(kTerminationSignals[i], &action, saved.saved ? nullptr : &saved.actions[i]);
    saved.saved = true;
}

void dos_release_termination_signals() {
    SavedActions& saved = saved_actions();
    if (saved.saved)
        for (int i = 0; i < kTerminationSignalCount; ++i)
            sigaction(kTerminationSignals[i], &saved.actions[i], nullptr);
    saved.saved = false;
    recorded_signal = 0;
}

std::string dos_signal_name(int signal_number) {
    switch (signal_number) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
    }
    return "signal " + std::to_string(signal_number);
}

int dos_termination_signal() {
    return recorded_signal;
}

void forget_termination_signal() {
    recorded_signal = 0;
}
