// Fault injection around the host calls: every file operation passes through operation_fails,
// which counts it and decides whether it fails with EIO or ends the process as a power loss would.
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos_testing.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"

namespace {

struct PathRule {
    DosOperation operation;
    std::string suffix;
};

struct FaultSettings {
    long count = 0;
    long fail_at = 0;  // 0: none
    bool fail_every_later = false;
    long crash_at = 0;  // 0: none
    int crash_status = 0;
    long power_cut_at = 0;  // 0: none
    int power_cut_status = 0;
    std::vector<PathRule> path_rules;
};

FaultSettings& faults() {
    static FaultSettings settings;
    return settings;
}

bool ends_with_ignoring_case(const std::string& text, const std::string& suffix) {
    if (text.empty() || suffix.size() > text.size())
        return false;
    return equal_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

// Tells the power-cut model what the operation is about to change. The operations on handles and
// the layer's composite operations note their own changes.
void note_operation(DosOperation operation, const std::string& host_path,
                    const std::string& second_host_path) {
    switch (operation) {
        case DosOperation::open_or_create:
        case DosOperation::create_new:
        case DosOperation::create_truncate:
        case DosOperation::open_or_create_as_spelled:
        case DosOperation::remove:
        case DosOperation::rename:
        case DosOperation::rename_as_spelled:
        case DosOperation::link:
            note_entry_change(host_path);
            note_entry_change(second_host_path);
            break;
        case DosOperation::flush_directory:
            // Optimistic: the flush that follows is taken to succeed.
            note_directory_flushed(host_directory_of(host_path));
            break;
        default:
            break;
    }
}

}  // namespace

bool operation_fails(DosOperation operation, const std::string& host_path,
                     const std::string& second_host_path) {
    FaultSettings& settings = faults();
    long number = ++settings.count;
    if (settings.crash_at != 0 && number == settings.crash_at)
        _exit(settings.crash_status);
    if (settings.power_cut_at != 0 && number == settings.power_cut_at)
        carry_out_power_cut(settings.power_cut_status);
    bool fails =
        settings.fail_at != 0 &&
        (number == settings.fail_at || (settings.fail_every_later && number > settings.fail_at));
    for (const auto& rule : settings.path_rules) {
        if (rule.operation != operation)
            continue;
        if (ends_with_ignoring_case(host_path, rule.suffix) ||
            ends_with_ignoring_case(second_host_path, rule.suffix))
            fails = true;
    }
    if (fails) {
        errno = EIO;
        note_failure(EIO);
    } else if (settings.power_cut_at != 0)
        note_operation(operation, host_path, second_host_path);
    return fails;
}

void dos_fail_operation(long n, bool every_later) {
    faults().fail_at = n;
    faults().fail_every_later = every_later;
}

void dos_fail_operation_on(DosOperation operation, const std::string& path_suffix) {
    faults().path_rules.push_back({operation, path_suffix});
}

void dos_crash_at_operation(long n, int crash_status) {
    faults().crash_at = n;
    faults().crash_status = crash_status;
}

void dos_power_cut_at_operation(long n, int status) {
    faults().power_cut_at = n;
    faults().power_cut_status = status;
}

bool power_cut_armed() {
    return faults().power_cut_at != 0;
}

long dos_operation_count() {
    return faults().count;
}

void dos_reset_faults() {
    faults() = FaultSettings{};
    forget_power_cut_model();
}
