// Opening, reading, writing and closing files by handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask

// Opens a host file. O_NONBLOCK keeps a FIFO from blocking the open; a regular file's reads and
// writes never block, so it stays set.
int open_host_file(const std::string& host_path, int flags) {
    // The file's type is known only after the open, so O_NOCTTY matters: a terminal device of that
    // name must not become the controlling terminal. O_CLOEXEC keeps the handle out of programs
    // started by exec.
    return retry_on_interrupt(
        [&] { return open(host_path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
}

// Keeps a handle just opened on host_path only when it is a regular file; status is what its
// fstat saw.
DosFile keep_if_regular(int handle, const std::string& host_path, struct stat& status) {
    if (handle < 0)
        return failed(kNoFile);
    // The type is asked of the open handle, not of the path, so a file swapped in under the name
    // later cannot change the answer.
    if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(handle);
        // Set after close, which may itself change errno. Every refusal gets EISDIR, a FIFO or a
        // failed fstat included.
        errno = EISDIR;
        return failed(kNoFile);
    }
    // Noted only once accepted, so a refused handle, already closed here, never enters the records
    // that dos_close later clears.
    note_handle_opened(handle, host_path);
    return handle;
}

DosFile open_existing_regular(const std::string& host_path, int flags) {
    struct stat status;
    return keep_if_regular(open_host_file(host_path, flags), host_path, status);
}

// Whether an open's error says that nothing of that name is there (or no directory on the way).
bool names_nothing(int error) {
    // A name too long for the file system cannot exist in it, so it counts as absent. Other
    // errors, such as EACCES or ELOOP, mean that something bears the name, and open_dos_name then
    // looks for no other spelling.
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

// Creates a file whose name was just found free; O_NOFOLLOW refuses a symbolic link that
// appeared there in the meantime.
DosFile create_host_file(const std::string& host_path, int extra_flags) {
    // With extra_flags 0 a regular file that appeared in the meantime is opened with its content
    // kept, for O_TRUNC is not given; with O_EXCL the same race ends in EEXIST.
    int handle = retry_on_interrupt([&] {
        return open(host_path.c_str(),
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | extra_flags,
                    kNewFileMode);
    });
    if (handle < 0)
        return failed(kNoFile);
    note_handle_opened(handle, host_path);
    return handle;
}

// Resolves path for an open; false (errno ENOENT) when the drive or a directory is missing.
bool resolve_for_open(const std::string& path, ResolvedPath& resolved) {
    if (resolve_dos_path(path, resolved))
        return true;
    errno = ENOENT;
    return failed(false);
}

// The last component of a DOS path exactly as given; "" for none, "." or "..".
std::string last_component_as_given(const std::string& path) {
    // Trailing separators go first, so a path that ends in one still yields the component before
    // it.
    std::string_view rest = path;
    while (!rest.empty() && is_path_separator(rest.back()))
        rest.remove_suffix(1);
    std::string name(file_part(rest));
    return name == "." || name == ".." ? "" : name;
}

DosFile open_existing(DosOperation operation, const std::string& path, int flags,
                      ResolvedPath& resolved, struct stat& status) {
    // resolved.host goes in by reference, so keep_if_regular reads it after open_dos_name has
    // filled it in, whichever argument is evaluated first.
    return keep_if_regular(open_dos_name(operation, path, flags, resolved), resolved.host, status);
}

DosFile open_existing(DosOperation operation, const std::string& path, int flags) {
    ResolvedPath resolved;
    struct stat status;
    return open_existing(operation, path, flags, resolved, status);
}

}  // namespace

// Tries the name as spelled and searches for another spelling only when that open finds nothing,
// so a name that matches the disk costs no search. The handle comes back with its type unchecked,
// which is left to the caller. On -1, resolved.exists tells a name that is there but would not
// open from one that is absent.
int open_dos_name(DosOperation operation, const std::string& dos_path, int flags,
                  ResolvedPath& resolved) {
    bool resolvable = false;
    if (resolve_dos_directories(dos_path, resolved)) {
        // Each way through asks operation_fails once and before the file is opened, so the second
        // open below does not count as a second operation.
        if (operation_fails(operation, resolved.host))
            return -1;
        int handle = open_host_file(resolved.host, flags);
        // A refusal also proves the name exists: a file without read permission gives -1 with
        // EACCES kept in errno and exists true, and no other spelling is tried.
        if (handle >= 0 || !names_nothing(errno)) {
            resolved.exists = true;
            return handle;
        }
        // Not there as spelled: in another spelling, or not at all.
        resolvable = resolve_other_spelling(dos_path, resolved);
    } else {
        // The result is held back until operation_fails has been asked, so a simulated failure
        // takes effect on a path that leads nowhere too.
        resolvable = resolve_dos_path(dos_path, resolved);
        if (operation_fails(operation, resolved.host)) {
            resolved.exists = false;
            return -1;
        }
    }
    // A missing drive, directory or name all end here as the same ENOENT.
    if (!resolvable || !resolved.exists) {
        resolved.exists = false;
        errno = ENOENT;
        return -1;
    }
    return open_host_file(resolved.host, flags);
}

const DosOperationHook* installed_operation_hook = nullptr;

// Only the pointer is kept, so the hook must outlive its installation. Null is the state at
// program start.
void dos_set_operation_hook(const DosOperationHook* hook) {
    installed_operation_hook = hook;
}

// Codes not listed fall to other, among them the EISDIR that keep_if_regular sets for anything but
// a regular file and the EINVAL of a negative offset.
HostError classify_errno(int error) {
    switch (error) {
        case 0:
            return HostError::none;
        case ENOENT:
        case ENOTDIR:
            return HostError::absent;
        case EEXIST:
            return HostError::exists;
        case EACCES:
        case EPERM:
        case EROFS:
            return HostError::denied;
        // A quota used up and a file grown past its size limit count as no space too: in each case
        // the data does not fit.
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return HostError::no_space;
        case EIO:
            return HostError::io;
        default:
            return HostError::other;
    }
}

namespace {

// Per thread, so that a failure in one thread never gives another thread's message its reason.
thread_local int last_failure = 0;

}  // namespace

// Zero stands for no failure, so noting 0 has the effect of forget_failure.
void note_failure(int error) {
    last_failure = error;
}

void forget_failure() {
    last_failure = 0;
}

// The text is made from the stored number when asked for, so later changes of errno do not alter
// it.
std::string dos_last_error_text() {
    return last_failure == 0 ? std::string() : std::string(std::strerror(last_failure));
}

DosFile dos_open_read(const std::string& path) {
    return open_existing(DosOperation::open_read, path, O_RDONLY);
}

DosFile dos_open_read_write(const std::string& path) {
    return open_existing(DosOperation::open_read_write, path, O_RDWR);
}

// O_NOFOLLOW applies to the last component only; links among the directories are still followed. A
// link at the end fails with ELOOP, which names_nothing does not list, so the search stops there.
DosFile dos_open_read_no_link(const std::string& path) {
    return open_existing(DosOperation::open_read_no_link, path, O_RDONLY | O_NOFOLLOW);
}

DosFile dos_open_read(const std::string& path, std::string& found_path,
                      DosSourceIdentity& identity) {
    // Cleared first, so that after a failed open the caller does not keep the identity of an
    // earlier file.
    identity = DosSourceIdentity{};
    ResolvedPath resolved;
    struct stat status;
    DosFile file = open_existing(DosOperation::open_read, path, O_RDONLY, resolved, status);
    // Set whether or not the open succeeded; the identity below needs a file. It comes from the
    // fstat of the open handle and so describes the file being read even if the name is replaced
    // meanwhile.
    found_path = found_spelling_of(path, resolved);
    if (file != kNoFile)
        identity = identity_of(status);
    return file;
}

// Joins the directories as resolved with the last name as the caller typed it:
// C:\BBS\DATA\UTILS.dir loses its last resolved component and gets UTILS.dir back, giving
// bbs/data/UTILS.dir below the drive's root. An empty result means that the path ends in no name a
// file could be created under.
std::string host_path_as_spelled(const ResolvedPath& resolved, const std::string& dos_path) {
    std::string name = last_component_as_given(dos_path);
    if (name.empty() || resolved.components.empty())
        return "";
    std::vector<std::string> parent = resolved.components;
    parent.pop_back();
    return join_host_path(host_path_of(drive_table().drives[resolved.drive].host_root, parent),
                          name);
}

DosFile dos_open_or_create_as_spelled(const std::string& path) {
    ResolvedPath resolved;
    bool resolvable = resolve_for_open(path, resolved);
    // operation_fails stands first so that the short circuit cannot skip it when the path did not
    // resolve.
    if (operation_fails(DosOperation::open_or_create_as_spelled, resolved.host) || !resolvable)
        return kNoFile;
    // Any spelling already there is opened instead of creating a second file beside it; a
    // directory or FIFO is refused by the type check.
    if (resolved.exists)
        return open_existing_regular(resolved.host, O_RDWR);
    std::string host_path = host_path_as_spelled(resolved, path);
    if (host_path.empty()) {
        errno = EISDIR;
        return failed(kNoFile);
    }
    return create_host_file(host_path, 0);
}

DosFile dos_create_new(const std::string& path) {
    ResolvedPath resolved;
    bool resolvable = resolve_for_open(path, resolved);
    if (operation_fails(DosOperation::create_new, resolved.host) || !resolvable)
        return kNoFile;
    // O_EXCL alone compares exact host names and would let taken.dat be created next to Taken.Dat.
    // This check covers the other spellings, and O_EXCL below covers a file that appears after it.
    if (resolved.exists) {
        errno = EEXIST;
        return failed(kNoFile);
    }
    return create_host_file(resolved.host, O_EXCL);
}

namespace {

// Reads until size bytes came or the file ended: read_some(done) reads the rest after the first
// done bytes. The bytes read, or -1 on an error.
template <typename ReadSome>
long read_until_full(size_t size, ReadSome read_some) {
    // A short count is no end of file; only a count of 0 is. Asking 16 bytes of a 5-byte file
    // reads 5, then 0, and returns 5. An error after some bytes returns -1 and drops their count,
    // though dos_read has by then moved the position past them.
    size_t done = 0;
    while (done < size) {
        ssize_t count = retry_on_interrupt([&] { return read_some(done); });
        if (count < 0)
            return failed(-1L);
        if (count == 0)
            break;
        done += static_cast<size_t>(count);
    }
    return static_cast<long>(done);
}

}  // namespace

long dos_read(DosFile file, void* buffer, size_t size) {
    if (operation_on_handle_fails(DosOperation::read, file))
        return -1;
    return read_until_full(size, [&](size_t done) {
        return read(file, static_cast<char*>(buffer) + done, size - done);
    });
}

long dos_read_at(DosFile file, int64_t offset, void* buffer, size_t size) {
    if (operation_on_handle_fails(DosOperation::read, file))
        return -1;
    if (offset < 0) {
        errno = EINVAL;
        return failed(-1L);
    }
    return read_until_full(size, [&](size_t done) {
        // pread takes its own offset and leaves the handle's position alone, so each round must
        // add what is done: 100 bytes read at offset 3 continue at 103.
        return pread(file, static_cast<char*>(buffer) + done, size - done,
                     static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
}

long dos_write(DosFile file, const void* buffer, size_t size) {
    if (operation_on_handle_fails(DosOperation::write, file))
        return -1;
    // Noted before the first byte, since a write that fails halfway may already have changed the
    // file.
    note_handle_change(file);
    size_t done = 0;
    while (done < size) {
        ssize_t count = retry_on_interrupt(
            [&] { return write(file, static_cast<const char*>(buffer) + done, size - done); });
        if (count < 0)
            return failed(-1L);
        // A write that accepts nothing would keep this loop going forever, so it is reported as a
        // full disk.
        if (count == 0) {
            errno = ENOSPC;
            return failed(-1L);
        }
        done += static_cast<size_t>(count);
    }
    return static_cast<long>(done);
}

bool dos_seek(DosFile file, int64_t offset) {
    if (operation_on_handle_fails(DosOperation::seek, file))
        return false;
    if (offset < 0) {
        errno = EINVAL;
        return failed(false);
    }
    // A position past the end is accepted; a later write there leaves a gap that reads as zeros.
    return outcome(lseek(file, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1));
}

int64_t dos_file_length(DosFile file) {
    if (operation_on_handle_fails(DosOperation::file_length, file))
        return -1;
    struct stat status;
    // fstat gives the length without moving the position, which seeking to the end would do.
    if (fstat(file, &status) != 0)
        return failed(int64_t{-1});
    return status.st_size;
}

bool dos_set_length(DosFile file, int64_t length) {
    if (operation_on_handle_fails(DosOperation::set_length, file))
        return false;
    if (length < 0) {
        errno = EINVAL;
        return failed(false);
    }
    // Growing fills with zeros and cutting drops the tail, but neither moves the position: after a
    // cut it may lie beyond the new end.
    note_handle_change(file);
    return outcome(
        retry_on_interrupt([&] { return ftruncate(file, static_cast<off_t>(length)); }) == 0);
}

bool dos_flush(DosFile file) {
    if (operation_on_handle_fails(DosOperation::flush, file))
        return false;
    if (retry_on_interrupt([&] { return fsync(file); }) != 0)
        return failed(false);
    // Reached only when fsync succeeded, so a failed flush is never recorded as done.
    note_handle_flushed(file);
    return true;
}

bool dos_close(DosFile file) {
    // A simulated failure does not end the call: the handle is still closed below, or each such
    // test would leak one.
    bool injected = operation_on_handle_fails(DosOperation::close, file);
    if (file == kNoFile) {
        if (!injected)
            errno = EBADF;
        return failed(false);
    }
    // Must come before close: once the number is released, another thread's open may get it at
    // once, and this call would then wipe the new file's record.
    note_handle_closed(file);
    // close is never retried: Linux releases the handle even when it reports EINTR.
    int error = close(file) == 0 ? 0 : errno;
    if (injected) {
        errno = EIO;  // the first error seen is the one reported
        return false;
    }
    if (error != 0)
        errno = error;
    return outcome(error == 0);
}

int64_t dos_file_change_time(const std::string& path) {
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(path, resolved);
    if (operation_fails(DosOperation::file_change_time, resolved.host))
        return -1;
    struct stat status;
    if (!resolvable || !resolved.exists) {
        errno = ENOENT;
        return failed(int64_t{-1});
    }
    if (stat(resolved.host.c_str(), &status) != 0)
        return failed(int64_t{-1});
    // The change time moves with renames and mode changes as well as writes, and programs cannot
    // set it as they can the modification time. It is in whole seconds since 1970.
    return status.st_ctime;
}
