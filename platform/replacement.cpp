// Replacing a file as a whole: the new version is written beside the old one and renamed over it,
// so a reader (or a power loss) sees either version complete, and the file keeps its place, its
// permissions, its owner and any symbolic link that leads to it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"

namespace {

// Keeps a table of the replacements under way, keyed by the open handle of each temporary.
// Beginning one follows links to the final target, creates a temporary in that file's directory
// and returns its handle for the caller to write through. Committing or abandoning then ends it:
// both close the handle and drop its entry, so a handle must not be used afterwards. Leftovers of
// earlier runs are recognised by name alone, while the table shows which temporaries this process
// still uses. The table and the name counter have no lock, so calls must not overlap between
// threads.
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr int kLinkHops = 40;          // as the kernel allows
constexpr int kNameAttempts = 1000;

// The target is the file at the end of any links, not the name asked for. Both paths lie in one
// directory, since rename cannot cross file systems.
struct Replacement {
    std::string temporary;  // host paths
    std::string target;
};

// The system reuses handle numbers, so whatever closes a handle here must also erase its entry.
std::map<int, Replacement>& open_replacements() {
    static std::map<int, Replacement> replacements;
    return replacements;
}

// Never counts down, so one run does not repeat a name: process 1234 makes ".kestran-1234-1.tmp",
// then ".kestran-1234-2.tmp".
long& temporaries_made() {
    static long count = 0;
    return count;
}

// Follows symbolic links from host_path to the file they end at (which may be missing).
bool final_target(std::string host_path, std::string& target) {
    // 41 lookups allow 40 links and the file behind them; a 41st link ends in ELOOP.
    for (int hop = 0; hop <= kLinkHops; ++hop) {
        struct stat status;
        // A name that cannot be examined also ends the chain, which lets a missing file become the
        // target.
        if (lstat(host_path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            target = host_path;
            return true;
        }
        std::string link(4096, '\0');
        ssize_t length = readlink(host_path.c_str(), link.data(), link.size());
        if (length < 0)
            return false;
        // readlink adds no terminator; its result gives the length.
        link.resize(static_cast<size_t>(length));
        // A relative link starts from the directory holding the link: "lists/real.dir" in
        // /shared/middle.dir leads to /shared/lists/real.dir.
        host_path = link.front() == '/' ? link : join_host_path(host_directory_of(host_path), link);
    }
    errno = ELOOP;
    return false;
}

// True for ".kestran-<digits>-<digits>.tmp".
bool is_replacement_name(const std::string& name) {
    const std::string prefix = ".kestran-";
    const std::string suffix = ".tmp";
    // Prefix and suffix take 13 characters, so a shorter name must be refused before the
    // subtraction below.
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Digits are needed on both sides of the first dash: "12-345" passes, "1-" and "x-1" fail, and
    // so does a second dash.
    size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size())
        return false;
    for (size_t i = 0; i < middle.size(); ++i)
        if (i != dash && (middle[i] < '0' || middle[i] > '9'))
            return false;
    return true;
}

// Gives the temporary the target's owner, group and permission bits (the owner first: a change
// of owner clears set-user-ID bits).
void copy_identity(int handle, const std::string& target) {
    struct stat status;
    // With no old file there is nothing to copy, and the temporary keeps the mode it was created
    // with.
    if (stat(target.c_str(), &status) != 0)
        return;
    // A process that may not give the file away can often still set the group; an owner of -1
    // means no change.
    if (fchown(handle, status.st_uid, status.st_gid) != 0)
        (void)fchown(handle, static_cast<uid_t>(-1), status.st_gid);
    (void)fchmod(handle, status.st_mode & 07777);
}

// Syncing a file does not make its name durable; a rename is sure to survive a power loss only
// once the directory is synced.
bool flush_host_directory(const std::string& host_directory) {
    int handle = retry_on_interrupt(
        [&] { return open(host_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (handle < 0)
        return false;
    bool flushed = retry_on_interrupt([&] { return fsync(handle); }) == 0;
    int error = errno;
    close(handle);
    errno = error;
    return flushed;
}

// Closes the temporary's handle and removes it.
void discard(int handle, const Replacement& replacement, bool still_open) {
    // The clean-up calls may overwrite errno, and the caller should see the error that led here.
    int error = errno;
    // After a close, even a failed one, the number may already belong to another file, so it must
    // not be closed again.
    if (still_open) {
        note_handle_closed(handle);
        close(handle);
    }
    note_entry_change(replacement.temporary);
    unlink(replacement.temporary.c_str());
    open_replacements().erase(handle);
    errno = error;
}

}  // namespace

DosFile dos_begin_replacement(const std::string& path) {
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(path, resolved);
    if (operation_fails(DosOperation::begin_replacement, resolved.host))
        return kNoFile;
    // No components means a drive's root, which cannot be replaced.
    if (!resolvable || resolved.components.empty()) {
        errno = ENOENT;
        return failed(kNoFile);
    }
    // A new file is named as the host will open it.
    std::string named = resolved.exists ? resolved.host : host_path_as_spelled(resolved, path);
    std::string target;
    if (named.empty()) {
        errno = EISDIR;
        return failed(kNoFile);
    }
    if (!final_target(named, target))
        return failed(kNoFile);
    struct stat status;
    // Only a regular or a missing file may be the target; renaming over a device or pipe would
    // destroy it.
    if (lstat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        errno = EISDIR;
        return failed(kNoFile);
    }
    std::string directory = host_directory_of(target);
    note_directory_change(directory);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string temporary =
            join_host_path(directory, ".kestran-" + std::to_string(getpid()) + "-" +
                                          std::to_string(++temporaries_made()) + ".tmp");
        int handle = retry_on_interrupt([&] {
            return open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kNewFileMode);
        });
        // O_EXCL refuses an existing name, perhaps left by an earlier process with the same
        // number. The next count is tried; other errors end the attempt.
        if (handle < 0 && errno == EEXIST)
            continue;
        if (handle < 0)
            return failed(kNoFile);
        // Done before the caller gets the handle, so the contents are written under the old file's
        // permissions.
        copy_identity(handle, target);
        // Faults on the target's name reach the writes of its new version too.
        note_handle_opened(handle, target);
        open_replacements()[handle] = Replacement{temporary, target};
        return handle;
    }
    errno = EEXIST;
    return failed(kNoFile);
}

// The order is what keeps either version complete: sync the contents, close, rename, sync the
// directory. A failure up to the rename removes the temporary and leaves the old version.
bool dos_commit_replacement(DosFile file) {
    auto found = open_replacements().find(file);
    if (found == open_replacements().end()) {
        // The hook hears of this call too, though the result is failure either way.
        operation_fails(DosOperation::commit_replacement, "");
        errno = EBADF;
        return failed(false);
    }
    // A copy, because discard erases the table entry while still using the paths.
    Replacement replacement = found->second;
    if (operation_fails(DosOperation::commit_replacement, replacement.target) ||
        retry_on_interrupt([&] { return fsync(file); }) != 0) {
        discard(file, replacement, true);
        return failed(false);
    }
    note_handle_flushed(file);
    note_handle_closed(file);
    if (close(file) != 0) {
        discard(file, replacement, false);
        return failed(false);
    }
    note_entry_change(replacement.target);
    if (rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) {
        discard(file, replacement, false);
        return failed(false);
    }
    open_replacements().erase(file);
    std::string directory = host_directory_of(replacement.target);
    // The new version already has its place here, so false means only that the rename may not be
    // durable yet.
    if (!flush_host_directory(directory))
        return failed(false);
    note_directory_flushed(directory);
    return true;
}

void dos_abandon_replacement(DosFile file) {
    auto found = open_replacements().find(file);
    std::string target = found == open_replacements().end() ? "" : found->second.target;
    bool injected = operation_fails(DosOperation::abandon_replacement, target);
    // An unknown or already finished handle is ignored.
    if (found == open_replacements().end())
        return;
    Replacement replacement = found->second;
    if (!injected) {
        discard(file, replacement, true);
        return;
    }
    // As a failed removal would: the handle is released, the temporary stays for the next run.
    note_handle_closed(file);
    close(file);
    open_replacements().erase(file);
}

int dos_remove_stale_replacements(const std::string& directory) {
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(directory, resolved);
    if (operation_fails(DosOperation::remove_stale_replacements, resolved.host))
        return -1;
    if (!resolvable || !resolved.exists)
        return -1;
    DIR* listing = opendir(resolved.host.c_str());
    if (listing == nullptr)
        return -1;
    // Names are gathered first, so that the directory does not change while it is being read.
    std::vector<std::string> stale;
    while (const dirent* item = readdir(listing))
        if (is_replacement_name(item->d_name))
            stale.push_back(join_host_path(resolved.host, item->d_name));
    closedir(listing);
    int removed = 0;
    for (const std::string& path : stale) {
        bool own = false;
        // Replacements still open in this process must keep their temporaries, or their commit
        // would find nothing to rename.
        for (const auto& [handle, replacement] : open_replacements())
            own = own || replacement.temporary == path;
        struct stat status;
        if (own || lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        note_entry_change(path);
        if (unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}
