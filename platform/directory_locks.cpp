// Directory locks between runs: flock on the directories themselves, so no lock file can be left
// behind, and the operating system lets go when a run dies however it dies. Locks on the host's
// files: flock on the open file, as the host takes them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"

namespace {

// 50 milliseconds between attempts: a released lock is noticed about that much later, and a
// timeout can overrun by about as much.
constexpr long kPollNanoseconds = 50 * 1000 * 1000;

// Device and inode identify a directory whatever path led to it. The descriptor is not closed by a
// destructor, so each way out must close it or hand it over.
struct OpenDirectory {
    dev_t device;
    ino_t inode;
    int descriptor;
};

// The monotonic clock keeps a timeout right when the system time is changed, and the test hook for
// dos_time does not affect it.
double monotonic_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A signal does not shorten the pause: the sleep goes on with the remaining time, and the caller
// looks for a termination signal afterwards.
void short_real_sleep() {
    timespec pause{0, kPollNanoseconds};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

void close_all(const std::vector<OpenDirectory>& directories) {
    for (const OpenDirectory& directory : directories)
        close(directory.descriptor);
}

// Opens each directory once (by device and inode), sorted by device and inode.
bool open_directories(const std::vector<std::string>& paths, std::vector<OpenDirectory>& opened) {
    for (const std::string& path : paths) {
        ResolvedPath resolved;
        // On failure the descriptors opened so far are closed but stay in the vector, so the
        // caller must not use its contents.
        if (!resolve_dos_path(path, resolved) || !resolved.exists) {
            close_all(opened);
            note_failure(ENOENT);
            return false;
        }
        int descriptor = retry_on_interrupt(
            [&] { return open(resolved.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        struct stat status;
        if (descriptor < 0 || fstat(descriptor, &status) != 0) {
            // The error is noted before the closes, which could change errno.
            note_failure(errno);
            if (descriptor >= 0)
                close(descriptor);
            close_all(opened);
            return false;
        }
        // flock belongs to the open file, not to the process. A second descriptor for the same
        // directory would wait for the first one until the timeout.
        bool seen = std::any_of(opened.begin(), opened.end(), [&](const OpenDirectory& other) {
            return other.device == status.st_dev && other.inode == status.st_ino;
        });
        if (seen)
            close(descriptor);
        else
            opened.push_back({status.st_dev, status.st_ino, descriptor});
    }
    // A common order keeps two runs from blocking each other: given A, B and B, A, both try the
    // same directory first, so neither holds what the other needs.
    std::sort(opened.begin(), opened.end(), [](const OpenDirectory& a, const OpenDirectory& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    return true;
}

}  // namespace

DosLockResult dos_lock_directories(const std::vector<std::string>& paths, int timeout_seconds,
                                   const std::function<void()>& on_wait, DosDirectoryLock& lock) {
    // Whatever the lock held before is released first, so a result other than locked leaves it
    // empty.
    dos_unlock_directories(lock);
    std::vector<OpenDirectory> directories;
    if (!open_directories(paths, directories))
        return DosLockResult::failed;
    // One deadline covers all the directories together. A timeout of zero or less still makes one
    // attempt at each before giving up.
    double deadline = monotonic_seconds() + std::max(timeout_seconds, 0);
    bool waited = false;
    for (const OpenDirectory& directory : directories) {
        // Without LOCK_NB the call would block, and neither the deadline nor a termination signal
        // could be checked.
        while (flock(directory.descriptor, LOCK_EX | LOCK_NB) != 0) {
            bool busy = errno == EWOULDBLOCK || errno == EINTR;
            if (busy && dos_termination_signal() != 0) {
                // The descriptors already in the lock are among these, so they are closed here
                // too. Clearing the lock keeps a later unlock from closing the same numbers again,
                // when they may belong to other files.
                close_all(directories);
                lock.descriptors.clear();
                return DosLockResult::interrupted;
            }
            if (!busy || monotonic_seconds() >= deadline) {
                if (!busy)
                    note_failure(errno);
                close_all(directories);
                lock.descriptors.clear();
                return busy ? DosLockResult::timed_out : DosLockResult::failed;
            }
            // The caller hears of the wait once, however many attempts or directories it takes.
            if (!waited && on_wait) {
                on_wait();
                // What the caller said of the wait is read while the wait lasts, not after it.
                dos_console_flush();
            }
            waited = true;
            short_real_sleep();
        }
        // From here the lock owns the descriptor, which must stay open for as long as the
        // directory is to be locked.
        lock.descriptors.push_back(directory.descriptor);
    }
    return DosLockResult::locked;
}

void dos_unlock_directories(DosDirectoryLock& lock) {
    // Closing the only descriptor of each lock releases it.
    for (int descriptor : lock.descriptors)
        close(descriptor);
    lock.descriptors.clear();
}

// Works like the directory lock, but the file stays the caller's: no outcome closes it.
DosLockResult dos_lock_file(DosFile file, DosFileLockKind kind, int timeout_seconds) {
    if (operation_on_handle_fails(DosOperation::lock_file, file))
        return DosLockResult::failed;
    const int operation = kind == DosFileLockKind::exclusive ? LOCK_EX : LOCK_SH;
    const double deadline = monotonic_seconds() + std::max(timeout_seconds, 0);
    while (flock(file, operation | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK || errno == EINTR;
        if (!busy)
            return failed(DosLockResult::failed);
        // Checked before the deadline, so a run that is to end reports interrupted even when its
        // time is up.
        if (dos_termination_signal() != 0)
            return DosLockResult::interrupted;
        if (monotonic_seconds() >= deadline)
            return DosLockResult::timed_out;
        short_real_sleep();
    }
    return DosLockResult::locked;
}

// Releases the lock and leaves the file open; kNoFile is accepted and does nothing.
void dos_unlock_file(DosFile file) {
    if (file != kNoFile)
        flock(file, LOCK_UN);
}
