// Inside the platform layer: the few helpers every host call shares.
#pragma once

#include <cerrno>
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

// Resets the clock, pause and console hooks (part of the test start).
void reset_clock_hooks();
void reset_console_hooks();
