// Sources taken by descriptor: the file opened (and checked) once is the file that is linked or
// copied into place, whatever another process does to its name in the meantime.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos.h"
#include "platform/find_names.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"

namespace {

constexpr size_t kCopyChunkSize = 1 << 16;
// A copy is never readable by anyone the source is not readable by (the umask narrows it more).
constexpr mode_t kCopyModeBits = 0666;

DosFileKind kind_of(mode_t mode) {
    if (S_ISREG(mode))
        return DosFileKind::regular;
    if (S_ISDIR(mode))
        return DosFileKind::directory;
    if (S_ISLNK(mode))
        return DosFileKind::link;
    return DosFileKind::other;
}

}  // namespace

DosSourceIdentity identity_of(const struct stat& status) {
    DosSourceIdentity identity;
    identity.kind = kind_of(status.st_mode);
    identity.size = status.st_size;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.link_count = status.st_nlink;
    identity.mode = status.st_mode & 07777;
    identity.owner = status.st_uid;
    return identity;
}

namespace {

// What the name shows of itself (not followed), for the caller's reason when the open is refused;
// missing when there is nothing of that name. errno is kept.
DosSourceIdentity identity_of_name(const std::string& host_path) {
    int error = errno;
    struct stat status;
    DosSourceIdentity identity;
    if (!host_path.empty() && lstat(host_path.c_str(), &status) == 0)
        identity = identity_of(status);
    errno = error;
    return identity;
}

// What the resolved name shows of itself (not followed): as the resolution's own look at it saw
// it, or a look now. False with errno when it cannot be looked at.
bool status_of_name(const ResolvedPath& resolved, struct stat& status) {
    if (resolved.status_known) {
        status = resolved.status;
        return true;
    }
    return lstat(resolved.host.c_str(), &status) == 0;
}

// Resolves the destination of a placement: a name that is free (in any spelling) in an existing
// directory. False with errno ENOENT or EEXIST otherwise.
bool free_destination(const std::string& path, ResolvedPath& resolved) {
    if (!resolve_dos_path(path, resolved) || resolved.components.empty()) {
        errno = ENOENT;
        return false;
    }
    if (resolved.exists) {
        errno = EEXIST;
        return false;
    }
    return true;
}

// Writes all of the bytes at the copy's position; false on an error (a full disk is ENOSPC).
bool write_all(int file, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t count = retry_on_interrupt([&] { return write(file, bytes, size); });
        if (count < 0)
            return false;
        if (count == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

// Copies every byte of source from offset 0 (its file position untouched) into copy and flushes
// it; the count copied, or -1 on an error.
int64_t copy_bytes(int source, int copy) {
    std::vector<char> buffer(kCopyChunkSize);
    int64_t copied = 0;
    for (;;) {
        ssize_t count = retry_on_interrupt([&] {
            return pread(source, buffer.data(), buffer.size(), static_cast<off_t>(copied));
        });
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        if (!write_all(copy, buffer.data(), static_cast<size_t>(count)))
            return -1;
        copied += count;
    }
    if (retry_on_interrupt([&] { return fsync(copy); }) != 0)
        return -1;
    return copied;
}

}  // namespace

DosFile dos_open_source(const std::string& path, DosSourceIdentity& identity) {
    std::string found_path;
    return dos_open_source(path, identity, found_path);
}

DosFile dos_open_source(const std::string& path, DosSourceIdentity& identity,
                        std::string& found_path) {
    identity = DosSourceIdentity{};
    ResolvedPath resolved;
    // O_NONBLOCK (added): a FIFO put in the file's place must not hang the open.
    int handle = open_dos_name(DosOperation::open_source, path, O_RDONLY | O_NOFOLLOW, resolved);
    found_path = found_spelling_of(path, resolved);
    if (handle < 0) {
        if (resolved.exists)
            identity = identity_of_name(resolved.host);
        return failed(kNoFile);
    }
    struct stat status;
    if (fstat(handle, &status) != 0) {
        int error = errno;
        close(handle);
        errno = error;
        return failed(kNoFile);
    }
    identity = identity_of(status);
    if (identity.kind != DosFileKind::regular) {
        close(handle);
        errno = identity.kind == DosFileKind::directory ? EISDIR : ENOTSUP;
        return failed(kNoFile);
    }
    note_handle_opened(handle, resolved.host);
    return handle;
}

bool dos_link_handle(DosFile source, const std::string& new_name) {
    ResolvedPath destination;
    bool free = free_destination(new_name, destination);
    int error = errno;
    if (operation_fails(DosOperation::link_handle, destination.host))
        return false;
    if (!free) {
        errno = error;
        return failed(false);
    }
    note_entry_change(destination.host);
    // The new name shares the open file's bytes: a power-cut model must know them (and the
    // source's directory) as they are, as it does for dos_link.
    note_handle_change(source);
    // The descriptor's own file, even when its name now leads elsewhere or nowhere: the kernel
    // follows /proc's link to the open file itself (no privilege needed, unlike AT_EMPTY_PATH).
    std::string open_file = "/proc/self/fd/" + std::to_string(source);
    return outcome(linkat(AT_FDCWD, open_file.c_str(), AT_FDCWD, destination.host.c_str(),
                          AT_SYMLINK_FOLLOW) == 0);
}

int64_t dos_copy_handle(DosFile source, const std::string& new_name) {
    ResolvedPath destination;
    bool free = free_destination(new_name, destination);
    int error = errno;
    if (operation_fails(DosOperation::copy_handle, destination.host))
        return -1;
    if (!free) {
        errno = error;
        return failed(int64_t{-1});
    }
    struct stat status;
    if (fstat(source, &status) != 0)
        return failed(int64_t{-1});
    note_entry_change(destination.host);
    int copy = retry_on_interrupt([&] {
        return open(destination.host.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    status.st_mode & kCopyModeBits);
    });
    if (copy < 0)
        return failed(int64_t{-1});
    note_handle_opened(copy, destination.host);
    note_handle_change(copy);
    int64_t copied = copy_bytes(source, copy);
    if (copied >= 0)
        note_handle_flushed(copy);
    error = errno;
    note_handle_closed(copy);
    bool closed = close(copy) == 0;
    if (copied >= 0 && !closed) {
        error = errno;
        copied = -1;
    }
    if (copied < 0) {
        unlink(destination.host.c_str());
        errno = error;
        return failed(int64_t{-1});
    }
    return copied;
}

bool dos_path_identity(const std::string& path, DosSourceIdentity& identity) {
    identity = DosSourceIdentity{};
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(path, resolved);
    if (operation_fails(DosOperation::path_identity, resolved.host))
        return false;
    struct stat status;
    if (!resolvable || !resolved.exists) {
        errno = ENOENT;
        return failed(false);
    }
    if (!status_of_name(resolved, status))
        return failed(false);
    identity = identity_of(status);
    return true;
}

bool dos_same_file(DosFile file, const std::string& path) {
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(path, resolved);
    if (operation_fails(DosOperation::same_file, resolved.host))
        return false;
    struct stat open_status;
    struct stat name_status;
    if (fstat(file, &open_status) != 0)
        return failed(false);
    if (!resolvable || !resolved.exists) {
        errno = ENOENT;
        return failed(false);
    }
    if (!status_of_name(resolved, name_status))
        return failed(false);
    return S_ISREG(name_status.st_mode) && name_status.st_dev == open_status.st_dev &&
           name_status.st_ino == open_status.st_ino;
}

bool dos_open_file_attributes(DosFile file, unsigned& attributes) {
    attributes = 0;
    if (operation_on_handle_fails(DosOperation::open_file_attributes, file))
        return false;
    struct stat status;
    if (fstat(file, &status) != 0)
        return failed(false);
    // As for a search: an attribute that cannot be read is none.
    char value[64];
    const ssize_t length = fgetxattr(file, kDosAttributeName, value, sizeof value - 1);
    if (length > 0) {
        value[length] = '\0';
        attributes = parse_dos_attribute_text(value) & (kDosHidden | kDosSystem);
    }
    if ((status.st_mode & 0222) == 0)
        attributes |= kDosReadOnly;
    return true;
}
