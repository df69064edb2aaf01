// Test hooks of the platform layer: replace the clock, the pauses and the console sink, and make
// chosen file operations fail. The program itself never calls these.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/dos.h"

// The kinds of file operation that dos.h counts, one per function.
enum class DosOperation {
    open_read,
    open_read_write,
    open_or_create,
    create_new,
    create_truncate,
    open_read_no_link,
    read,
    write,
    seek,
    file_length,
    set_length,
    flush,
    close,
    remove,
    rename,
    link,
    flush_directory,
    file_time,
    find,
    file_change_time,
    open_or_create_as_spelled,
    rename_as_spelled,
    begin_replacement,
    commit_replacement,
    abandon_replacement,
    remove_stale_replacements,
    make_private_directory,
    remove_directory_tree,
    run_limited,
    empty_private_directory,
    flush_file_system,
    open_source,
    link_handle,
    copy_handle,
    path_identity,
    same_file,
    make_scratch_directory,
};

// Sets the drive map and the start directory without reading the environment or the process's
// working directory: drives maps a letter ('A'..'Z') to a host directory (C is not "/" unless
// given), start_host_directory must lie inside one of them. Also resets every hook below, forgets
// the last failure's reason and a recorded termination signal (the handlers stay installed).
void dos_start_for_tests(const std::map<char, std::string>& drives,
                         const std::string& start_host_directory);

// Clock: a function that gives seconds since 1970, and one that gives the local date.
void dos_set_clock(std::function<int64_t()> clock);
void dos_set_today(std::function<DosDate()> today);

// Pauses: the hook receives the seconds asked for instead of sleeping (also when standard output
// is no terminal).
void dos_set_pause_hook(std::function<void(int)> pause);

// Console: the sink receives the raw DOS byte stream (before any code page translation).
void dos_set_console_sink(std::function<void(std::string_view)> sink);

// Fault injection. Every file operation is counted from 1 since the last dos_start_for_tests or
// dos_reset_faults. The operation numbered n fails (returns its error value with errno EIO without
// touching the file); with every_later also all operations after it fail, as on a full disk.
void dos_fail_operation(long n, bool every_later);

// Every operation of one kind whose host path ends with path_suffix (compared without regard to
// ASCII case) fails. For operations on a handle the path is the one the handle was opened with;
// for find it is the directory searched; rename and link fail when either name matches.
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
