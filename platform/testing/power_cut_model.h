// Inside the fault library: the power-cut model behind dos_power_cut_at_operation, told of every
// change and flush through the operation hook. Every call does nothing while no cut is asked for.
// Changes are noted before they are made, flushes after they succeeded.
#pragma once

#include <sys/types.h>

#include <string>

void power_cut_entry_changes(const std::string& host_path);  // a name in its directory changes
void power_cut_directory_changes(const std::string& host_directory);
void power_cut_handle_changes(int handle);  // a write or a cut through the handle
void power_cut_handle_flushed(int handle);
void power_cut_directory_flushed(const std::string& host_directory);
void power_cut_file_system_flushed(dev_t device);  // the bytes of every file on it, not their names
bool power_cut_armed();
void forget_power_cut_model();
[[noreturn]] void carry_out_power_cut(int status);

// The host path a handle was opened with ("" for an unknown handle).
const std::string& handle_path(int handle);
