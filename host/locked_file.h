// The BBS's small shared files (ALLOW.DAT, STATUS.DAT, SMW.DAT, USER.LST) changed as the BBS
// changes them: in place, under an exclusive flock on the live file, never by rename, so that a
// running instance that holds the file open keeps seeing the one file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How long a host file's flock is waited for: the BBS holds one only while it reads or writes.
constexpr int kHostFileLockSeconds = 30;

enum class HostFileResult { changed, unchanged, absent, failed };

// Opens the file (created when absent and create is set; absent otherwise), takes the exclusive
// flock, reads it whole and hands its bytes to change. When change returns true the new bytes are
// written from offset 0, the file cut to their length and flushed, all while still locked; the lock
// is then released and the file closed. failed: the file could not be opened, locked, read or
// written (the reason in dos_last_error_text).
HostFileResult update_host_file(const std::string& path, bool create,
                                const std::function<bool(std::vector<unsigned char>&)>& change);

// Reads the whole file under the exclusive flock (the BBS takes one to read too). False when it is
// absent or cannot be opened, locked or read.
bool read_host_file(const std::string& path, std::vector<unsigned char>& bytes);

// Reads a byte range of the file under the exclusive flock: at most size bytes from offset (fewer
// at the end of the file). False when the file cannot be opened, locked or read.
bool read_host_file_range(const std::string& path, int64_t offset, size_t size,
                          std::vector<unsigned char>& bytes);

// Sets the bits of mask in the byte at offset under the exclusive flock, the rest of the file left
// as it is: the byte is read and, when a bit is missing, written back and flushed before the lock
// goes. False when the file cannot be opened, locked, read or written, or ends before offset.
bool set_host_file_bits(const std::string& path, int64_t offset, unsigned char mask);
