// The one hook the file operations offer, empty in the program: tests fill it (see
// platform/testing/faults.h) to count the operations, make chosen ones fail, and model what a
// power cut keeps. The program carries no fault rules; with no hook each check is one test of a
// null pointer.
#pragma once

#include <sys/types.h>

#include <string>

// The kinds of file operation that dos.h counts, one per function.
enum class DosOperation {
    open_read,
    open_read_write,
    create_new,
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
    begin_replacement,
    commit_replacement,
    abandon_replacement,
    remove_stale_replacements,
    remove_directory_tree,
    run_limited,
    flush_file_system,
    open_source,
    link_handle,
    copy_handle,
    path_identity,
    same_file,
    make_scratch_directory,
    remove_stale_scratch_directories,
    list_files,
    lock_file,
    open_file_attributes,
};

// What a hook is told. Host paths are "" when the DOS path could not be resolved. Every member
// must be set. The calls come from the thread that makes the file operation.
struct DosOperationHook {
    // Before each operation, with the host paths it names; true makes it fail (errno EIO) without
    // touching anything. May end the process.
    bool (*operation_fails)(DosOperation operation, const std::string& host_path,
                            const std::string& second_host_path);
    // As operation_fails, for an operation on a handle.
    bool (*operation_on_handle_fails)(DosOperation operation, int handle);
    // A handle the layer opened, with the host path its faults are matched against; its release.
    void (*handle_opened)(int handle, const std::string& host_path);
    void (*handle_closed)(int handle);
    // Before a change: a name in host_path's directory, the names of a directory, the bytes of a
    // file through a handle.
    void (*entry_changes)(const std::string& host_path);
    void (*directory_changes)(const std::string& host_directory);
    void (*handle_changes)(int handle);
    // After a flush succeeded: a file's bytes, a directory's names, the bytes of every file on a
    // file system (not their names).
    void (*handle_flushed)(int handle);
    void (*directory_flushed)(const std::string& host_directory);
    void (*file_system_flushed)(dev_t device);
};

// Installs the hook (nullptr: none, as in the program); it must stay valid while installed.
void dos_set_operation_hook(const DosOperationHook* hook);
