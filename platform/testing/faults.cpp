// Fault injection around the host calls: this library's operation hook counts every file
// operation and decides whether it fails with EIO or ends the process as a power loss would, and
// passes the changes and flushes on to the power-cut model.
#include "platform/testing/faults.h"

#include <unistd.h>

#include <map>
#include <vector>

#include "platform/host_calls.h"
#include "platform/host_paths.h"
#include "platform/name_index.h"
#include "platform/names.h"
#include "platform/testing/power_cut_model.h"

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

// The handles the layer opened, with the host path each was opened with.
std::map<int, std::string>& open_handles() {
    static std::map<int, std::string> handles;
    return handles;
}

bool path_ends_with(const std::string& host_path, const std::string& suffix) {
    return !host_path.empty() && ends_with_ignoring_case(host_path, suffix);
}

// Tells the power-cut model what the operation is about to change. The operations on handles and
// the layer's composite operations note their own changes.
void note_operation(DosOperation operation, const std::string& host_path,
                    const std::string& second_host_path) {
    switch (operation) {
        case DosOperation::create_new:
        case DosOperation::open_or_create_as_spelled:
        case DosOperation::remove:
        case DosOperation::rename:
        case DosOperation::link:
            power_cut_entry_changes(host_path);
            power_cut_entry_changes(second_host_path);
            break;
        case DosOperation::flush_directory:
            // Optimistic: the flush that follows is taken to succeed.
            power_cut_directory_flushed(host_path);
            break;
        default:
            break;
    }
}

bool counted_operation_fails(DosOperation operation, const std::string& host_path,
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
        if (path_ends_with(host_path, rule.suffix) || path_ends_with(second_host_path, rule.suffix))
            fails = true;
    }
    if (!fails && settings.power_cut_at != 0)
        note_operation(operation, host_path, second_host_path);
    return fails;
}

bool counted_handle_operation_fails(DosOperation operation, int handle) {
    return counted_operation_fails(operation, handle_path(handle), "");
}

void handle_opened(int handle, const std::string& host_path) {
    open_handles()[handle] = host_path;
}

void handle_closed(int handle) {
    open_handles().erase(handle);
}

const DosOperationHook kFaultHook = {
    counted_operation_fails,
    counted_handle_operation_fails,
    handle_opened,
    handle_closed,
    power_cut_entry_changes,
    power_cut_directory_changes,
    power_cut_handle_changes,
    power_cut_handle_flushed,
    power_cut_directory_flushed,
    power_cut_file_system_flushed,
};

}  // namespace

const std::string& handle_path(int handle) {
    static const std::string unknown;
    auto found = open_handles().find(handle);
    return found == open_handles().end() ? unknown : found->second;
}

void dos_start_for_tests(const std::map<char, std::string>& drives,
                         const std::string& start_host_directory) {
    start_drives(drives, start_host_directory);
    force_unindexed_lookups(false);
    reset_clock_hooks();
    reset_console_hooks();
    dos_set_operation_hook(&kFaultHook);
    dos_reset_faults();
    forget_failure();
    forget_termination_signal();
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
