/*
 * Each entry point opens the file, takes its exclusive lock, does its reads and writes, then
 * leaves through closed_after, which unlocks and closes. A whole-file update reads all bytes into
 * memory, lets a callback edit them and rewrites the same file. The lock spans both read and
 * write, so a change made by another holder of the lock cannot be lost in between. Range reads and
 * bit changes follow the same course without loading the rest.
 */
#include "host/locked_file.h"

#include "platform/dos.h"

namespace {

// The file open and locked, or kNoFile (closed again when the lock could not be had).
DosFile open_locked(const std::string& path, bool create, bool writable = true) {
    DosFile file = writable ? dos_open_read_write(path) : dos_open_read(path);
    if (file == kNoFile && create)
        file = dos_create_new(path);
    if (file == kNoFile && create)
        file = dos_open_read_write(path);  // created by the BBS in the same moment
    if (file == kNoFile)
        return kNoFile;
    if (dos_lock_file(file, DosFileLockKind::exclusive, kHostFileLockSeconds) !=
        DosLockResult::locked) {
        dos_close(file);
        return kNoFile;
    }
    return file;
}

bool read_all(DosFile file, std::vector<unsigned char>& bytes) {
    const int64_t length = dos_file_length(file);
    if (length < 0 || !dos_seek(file, 0))
        return false;
    bytes.resize(static_cast<size_t>(length));
    // An empty file succeeds without a read; otherwise a short read counts as failure.
    return bytes.empty() || dos_read(file, bytes.data(), bytes.size()) == length;
}

bool closed_after(DosFile file, bool ok) {
    dos_unlock_file(file);
    // The close stands first in the expression so that it runs even when ok is false, and a failed
    // close turns success into failure.
    return dos_close(file) && ok;
}

}  // namespace

HostFileResult update_host_file(const std::string& path, bool create,
                                const std::function<bool(std::vector<unsigned char>&)>& change) {
    DosSourceIdentity seen;
    if (!create && !dos_path_identity(path, seen))
        return HostFileResult::absent;
    DosFile file = open_locked(path, create);
    // The file can vanish after the check above, so the path is looked up again to tell absent
    // from failed.
    if (file == kNoFile)
        return dos_path_identity(path, seen) ? HostFileResult::failed : HostFileResult::absent;
    std::vector<unsigned char> bytes;
    if (!read_all(file, bytes)) {
        closed_after(file, false);
        return HostFileResult::failed;
    }
    if (!change(bytes))
        return closed_after(file, true) ? HostFileResult::unchanged : HostFileResult::failed;
    // Each step runs only if the one before succeeded, so a failed write never leads to the cut.
    // Shrinking "abcdef" to "a" writes one byte at 0, then sets the length to 1; an empty result
    // skips the write and only cuts.
    const bool written = dos_seek(file, 0) &&
                         (bytes.empty() || dos_write(file, bytes.data(), bytes.size()) ==
                                               static_cast<long>(bytes.size())) &&
                         dos_set_length(file, static_cast<int64_t>(bytes.size())) &&
                         dos_flush(file);
    return closed_after(file, written) ? HostFileResult::changed : HostFileResult::failed;
}

bool read_host_file(const std::string& path, std::vector<unsigned char>& bytes) {
    DosFile file = open_locked(path, false, false);
    if (file == kNoFile)
        return false;
    const bool read = read_all(file, bytes);
    return closed_after(file, read);
}

bool read_host_file_range(const std::string& path, int64_t offset, size_t size,
                          std::vector<unsigned char>& bytes) {
    DosFile file = open_locked(path, false, false);
    if (file == kNoFile)
        return false;
    bytes.resize(size);
    // A failed seek is given the count of a failed read, so both end as false.
    long count = dos_seek(file, offset) ? dos_read(file, bytes.data(), size) : -1;
    if (count >= 0)
        bytes.resize(static_cast<size_t>(count));
    return closed_after(file, count >= 0);
}

bool set_host_file_bits(const std::string& path, int64_t offset, unsigned char mask) {
    DosFile file = open_locked(path, false);
    if (file == kNoFile)
        return false;
    unsigned char byte = 0;
    bool ok = dos_seek(file, offset) && dos_read(file, &byte, 1) == 1;
    if (ok && (byte & mask) != mask) {
        byte |= mask;
        // The read moved the position past the byte, hence the second seek.
        ok = dos_seek(file, offset) && dos_write(file, &byte, 1) == 1 && dos_flush(file);
    }
    return closed_after(file, ok);
}
