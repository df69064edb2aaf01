// The test start and fault injection: a test-only library that fills the platform layer's
// operation hook (platform/operation_hook.h). The program never links it.
#pragma once

#include <map>
#include <string>

#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "platform/operation_hook.h"

// Sets the drive map and the start directory without reading the environment or the process's
// working directory: drives maps a letter ('A'..'Z') to a host directory (C is not "/" unless
// given), start_host_directory must lie inside one of them. Puts back the real clock, pauses and
// console sink, installs this library's operation hook and clears every fault setting below, the
// last failure's reason and a recorded termination signal (the signal handlers stay installed).
void dos_start_for_tests(const std::map<char, std::string>& drives,
                         const std::string& start_host_directory);

// Every file operation is counted from 1 since the last dos_start_for_tests or dos_reset_faults.
// The operation numbered n fails (returns its error value with errno EIO without touching the
// file); with every_later also all operations after it fail, as on a full disk.
void dos_fail_operation(long n, bool every_later);

// Every operation of one kind whose host path ends with path_suffix (compared without regard to
// ASCII case) fails. For operations on a handle the path is the one the handle was opened with;
// for find it is the directory searched, for a directory flush the directory; rename and link
// fail when either name matches.
void dos_fail_operation_on(DosOperation operation, const std::string& path_suffix);

// At the operation numbered n the process ends at once with _exit(crash_status), as in a power
// loss: nothing after it is written.
void dos_crash_at_operation(long n, int crash_status);

// At the operation numbered n (before it is carried out) the process ends with _exit(status) after
// putting every file and directory the layer touched back to what a power loss would leave on a
// disk that keeps exactly what was flushed: each file's bytes as at its last dos_flush (through
// any handle on it; as before its first change when never flushed; empty when created and never
// flushed), each directory's names as at its last flush (dos_flush_directory, a replacement's
// commit) or as before its first change: created names vanish, removed and renamed-away names
// come back, each pointing at the file it pointed at then (shared files become hard links again).
// What the layer touched is remembered from the first such call after dos_start_for_tests or
// dos_reset_faults (ask for the cut right after them; a later call only moves the cut); nothing
// is remembered while no cut is asked for.
// Bytes are remembered up to 64 MiB per file: a larger file keeps what it has at the cut (and is
// empty when it must be recreated). Names that other processes add to a directory after its first
// change count as never flushed.
void dos_power_cut_at_operation(long n, int status);

// The number of file operations counted so far.
long dos_operation_count();

// Clears every failure and crash setting and the operation count.
void dos_reset_faults();
