// Inside the platform layer: the few helpers every host call shares.
#pragma once

#include <sys/types.h>
#include <cerrno>

#include <string>

#include "platform/operation_hook.h"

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

// The installed operation hook (platform/operation_hook.h); nullptr in the program.
extern const DosOperationHook* installed_operation_hook;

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

// Whether the file operation about to be made must fail (errno is then EIO). The host paths are
// those the operation names ("" when the DOS path could not be resolved); may end the process.
inline bool operation_fails(DosOperation operation, const std::string& host_path,
                            const std::string& second_host_path = std::string()) {
    if (installed_operation_hook == nullptr ||
        !installed_operation_hook->operation_fails(operation, host_path, second_host_path))
        return false;
    errno = EIO;
    note_failure(EIO);
    return true;
}

inline bool operation_on_handle_fails(DosOperation operation, int handle) {
    if (installed_operation_hook == nullptr ||
        !installed_operation_hook->operation_on_handle_fails(operation, handle))
        return false;
    errno = EIO;
    note_failure(EIO);
    return true;
}

// What the hook is told about handles, changes (before they are made) and flushes (after they
// succeeded); nothing without a hook.
inline void note_handle_opened(int handle, const std::string& host_path) {
    if (installed_operation_hook != nullptr)
        installed_operation_hook->handle_opened(handle, host_path);
}
inline void note_handle_closed(int handle) {
    if (installed_operation_hook != nullptr)
        installed_operation_hook->handle_closed(handle);
}
inline void note_entry_change(const std::string& host_path) {
    if (installed_operation_hook != nullptr)
        installed_operation_hook->entry_changes(host_path);
}
inline void note_directory_change(const std::string& host_directory) {
    if (installed_operation_hook != nullptr)
        installed_operation_hook->directory_changes(host_directory);
}
inline void note_handle_change(int handle) {
    if (installed_operation_hook != nullptr)
        installed_operation_hook->handle_changes(handle);
}
inline void note_handle_flushed(int handle) {
    if (installed_operation_hook != nullptr)
        installed_operation_hook->handle_flushed(handle);
}
inline void note_directory_flushed(const std::string& host_directory) {
    if (installed_operation_hook != nullptr)
        installed_operation_hook->directory_flushed(host_directory);
}
inline void note_file_system_flushed(dev_t device) {
    if (installed_operation_hook != nullptr)
        installed_operation_hook->file_system_flushed(device);
}

// Forgets a recorded termination signal (part of the test start); the handlers stay.
void forget_termination_signal();

// Resets the clock, pause and console hooks (part of the test start).
void reset_clock_hooks();
void reset_console_hooks();

// The host path of the directory holding host_path's last component (a drive root holds itself).
std::string host_directory_of(const std::string& host_path);

// Why this process may not access host_path in mode (access() bits): "" when it may, otherwise
// the system's words; a write to a read-only mount is "Read-only file system", as a write meets it.
std::string write_access_problem(const std::string& host_path, int mode);

// The host path for a missing file of a resolved DOS path with its last component spelled as
// given in dos_path; "" when the path names no file.
struct ResolvedPath;
std::string host_path_as_spelled(const ResolvedPath& resolved, const std::string& dos_path);

// Opens the existing name dos_path names with open(2) flags (O_NONBLOCK, O_CLOEXEC and O_NOCTTY
// added), after asking the operation hook once about operation. The name as dos_path spells it is
// opened first, without a look before: an exact spelling wins, and the open itself shows whether
// it is there. Only when it is not (nor a directory on the way, as resolved before) is it looked
// for in every spelling and that one opened. resolved receives the resolution of the name tried
// last, exists true when the open was tried on a name that is there (it may still have failed).
// The handle, or -1 with errno (ENOENT when no spelling is there or the drive or a directory is
// missing; EIO when the hook failed it).
int open_dos_name(DosOperation operation, const std::string& dos_path, int flags,
                  ResolvedPath& resolved);

// The identity of a source as a status (of a handle or a name) shows it.
struct DosSourceIdentity;
DosSourceIdentity identity_of(const struct stat& status);

// Removes a host directory tree without following symbolic links; true when nothing is left.
bool remove_host_tree(const std::string& host_path);

// Finds a program by dos_run_limited's rules; "" when there is none.
std::string find_program(const std::string& program);
