// Inside the platform layer: the few helpers every host call shares.
#pragma once

#include <cerrno>
#include <sys/types.h>

#include <string>

#include "platform/dos_testing.h"

// Repeats a system call while it is interrupted by a signal (never use it for close).
template <typename Call>
auto retry_on_interrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// What a failed host call means to the layer.
enum class HostError { none, absent, exists, denied, no_space, io, other };

// The one place where errno values are sorted into outcomes.
HostError classify_errno(int error);

// Keeps error as the reason the file operation under way failed (dos_last_error_text). Every
// failure of a file operation passes through here, an injected one as EIO; a success keeps the
// reason of the last failure.
void note_failure(int error);

// Forgets the last failure's reason (part of the test start).
void forget_failure();

// A file operation's failure value, errno kept as its reason: `return failed(kNoFile);`.
template <typename Value>
Value failed(Value value) {
    note_failure(errno);
    return value;
}

// A file operation's outcome, errno kept as the reason when it is a failure.
inline bool outcome(bool succeeded) {
    if (!succeeded)
        note_failure(errno);
    return succeeded;
}

// Counts one file operation and decides whether it must fail (errno is then EIO); may end the
// process when a crash is asked for at this operation. The host paths are matched against the
// path-suffix rules ("" when the DOS path could not be resolved).
bool operation_fails(DosOperation operation, const std::string& host_path,
                     const std::string& second_host_path = "");

// Handles opened by the layer, with the host path each was opened with. handle_path gives ""
// for an unknown handle; its answer holds until the handle is remembered or forgotten again.
void remember_handle(int handle, const std::string& host_path);
void forget_handle(int handle);
const std::string& handle_path(int handle);

// Forgets a recorded termination signal (part of the test start); the handlers stay.
void forget_termination_signal();

// Resets the clock, pause and console hooks (part of the test start).
void reset_clock_hooks();
void reset_console_hooks();

// The host path of the directory holding host_path's last component (a drive root holds itself).
std::string host_directory_of(const std::string& host_path);

// The host path for a missing file of a resolved DOS path with its last component spelled as
// given in dos_path; "" when the path names no file.
struct ResolvedPath;
std::string host_path_as_spelled(const ResolvedPath& resolved, const std::string& dos_path);

// Removes a host directory tree without following symbolic links; true when nothing is left.
bool remove_host_tree(const std::string& host_path);

// Finds a program by dos_run's rules; "" when there is none.
std::string find_program(const std::string& program);

// The power-cut model (see dos_power_cut_at_operation). Every call does nothing while no cut is
// asked for. Changes are noted before they are made, flushes after they succeeded.
void note_entry_change(const std::string& host_path);  // a name in its directory changes
void note_directory_change(const std::string& host_directory);
void note_handle_change(int handle);  // a write or a cut through the handle
void note_handle_flushed(int handle);
void note_directory_flushed(const std::string& host_directory);
void note_file_system_flushed(dev_t device);  // the bytes of every file on it, not their names
bool power_cut_armed();
void forget_power_cut_model();
[[noreturn]] void carry_out_power_cut(int status);
