// Operations on file names: delete, rename, link, directory and file-system flushes, modification
// time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"

namespace {

bool is_directory_entry(const std::string& host_path) {
    struct stat status;
    // lstat looks at the entry itself: a symbolic link to a directory does not count as a
    // directory, and dos_rename can rename it.
    return lstat(host_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_regular_entry(const std::string& host_path) {
    struct stat status;
    return lstat(host_path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The host directory holding the resolved path's last component.
std::string containing_directory(const ResolvedPath& resolved) {
    // The last component need not exist. At the root of a drive there is nothing to remove, and
    // the root itself is the result.
    std::vector<std::string> parent = resolved.components;
    if (!parent.empty())
        parent.pop_back();
    return host_path_of(drive_table().drives[resolved.drive].host_root, parent);
}

}  // namespace

bool dos_delete(const std::string& path) {
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(path, resolved);
    // Asked before the early returns below, so the operation is counted even when the path does
    // not resolve or the file is absent. The other operations here keep the same order, which
    // keeps the numbers used for fault injection predictable.
    if (operation_fails(DosOperation::remove, resolved.host))
        return false;
    // A file that is not there counts as deleted.
    if (!resolvable || !resolved.exists)
        return true;
    // unlink never removes a directory on Linux (EISDIR), so no look at the entry comes first.
    if (unlink(resolved.host.c_str()) == 0)
        return true;
    // The file may have vanished since the path was resolved, which is success too. A directory is
    // kept and reported as a failure.
    return outcome(errno != EISDIR && classify_errno(errno) == HostError::absent);
}

bool dos_rename(const std::string& from, const std::string& to) {
    ResolvedPath source;
    ResolvedPath destination;
    bool resolvable = resolve_dos_path(from, source) && resolve_dos_path(to, destination);
    if (operation_fails(DosOperation::rename, source.host, destination.host))
        return false;
    if (!resolvable || !source.exists) {
        errno = ENOENT;
        return failed(false);
    }
    // Only entries other than directories are renamed; host rename would move a directory as well.
    if (is_directory_entry(source.host)) {
        errno = EISDIR;
        return failed(false);
    }
    // An existing destination file is replaced in one step, unlike in dos_link, which refuses one.
    return outcome(rename(source.host.c_str(), destination.host.c_str()) == 0);
}

bool dos_link(const std::string& existing, const std::string& new_name) {
    ResolvedPath source;
    ResolvedPath destination;
    bool resolvable = resolve_dos_path(existing, source) && resolve_dos_path(new_name, destination);
    if (operation_fails(DosOperation::link, source.host, destination.host))
        return false;
    if (!resolvable || !source.exists || !is_regular_entry(source.host)) {
        errno = ENOENT;
        return failed(false);
    }
    if (destination.exists) {
        errno = EEXIST;
        return failed(false);
    }
    // linkat fails with EEXIST if the new name appeared after the test above, so an existing file
    // is never replaced. With flags 0 it does not follow a symbolic link put in the source's
    // place.
    return outcome(linkat(AT_FDCWD, source.host.c_str(), AT_FDCWD, destination.host.c_str(), 0) ==
                   0);
}

namespace {

// Opens a host directory and gives it to flush (which returns whether it flushed); the first
// error is kept in errno.
bool flush_through(const std::string& host_directory, const std::function<bool(int)>& flush) {
    // syncfs and fsync need a descriptor. O_DIRECTORY makes the open fail when the path names
    // something other than a directory.
    int handle = retry_on_interrupt(
        [&] { return open(host_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (handle < 0)
        return failed(false);
    bool flushed = flush(handle);
    // close may overwrite errno, so the error of the flush is saved before it and put back after
    // it.
    int error = errno;
    close(handle);
    if (!flushed)
        errno = error;
    return outcome(flushed);
}

}  // namespace

bool dos_flush_file_system(const std::string& path) {
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(path, resolved);
    if (operation_fails(DosOperation::flush_file_system, resolved.host))
        return false;
    if (!resolvable) {
        errno = ENOENT;
        return false;
    }
    // Any descriptor on the file system serves syncfs. The containing directory is used because
    // the file itself need not exist.
    return flush_through(containing_directory(resolved), [](int handle) {
        struct stat status;
        if (syncfs(handle) != 0)
            return false;
        // The power-cut model is told only after syncfs has succeeded. If fstat fails the note is
        // left out, but the flush still counts as done.
        if (fstat(handle, &status) == 0)
            note_file_system_flushed(status.st_dev);
        return true;
    });
}

bool dos_flush_directory(const std::string& directory) {
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(directory, resolved);
    if (operation_fails(DosOperation::flush_directory, resolved.host))
        return false;
    if (!resolvable || !resolved.exists) {
        errno = ENOENT;
        return false;
    }
    return flush_through(resolved.host, [](int handle) {
        // fsync on the directory makes created, removed and renamed names durable; flushing a
        // file's own bytes does not ensure that. An interrupted call is repeated.
        return retry_on_interrupt([&] { return fsync(handle); }) == 0;
    });
}

bool dos_flush_directory_of(const std::string& path) {
    // Counts as one flush_directory operation, since the work is done by dos_flush_directory.
    return dos_flush_directory(std::string(directory_part(path)));
}

int64_t dos_file_time(const std::string& path) {
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(path, resolved);
    if (operation_fails(DosOperation::file_time, resolved.host))
        return -1;
    struct stat status;
    if (!resolvable || !resolved.exists) {
        errno = ENOENT;
        return failed(int64_t{-1});
    }
    // stat follows a symbolic link, so the time is that of the file it points at, in seconds since
    // 1970.
    if (stat(resolved.host.c_str(), &status) != 0)
        return failed(int64_t{-1});
    return status.st_mtime;
}
