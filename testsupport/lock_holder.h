// Another process holding an exclusive flock on a directory, as another run does, or on a file, as
// the BBS does while it has the file open, until it is ended (or for hold_ms at most).
#pragma once

#include <sys/types.h>

#include <filesystem>

struct LockHolder {
    pid_t pid = -1;    // -1 when the lock could not be taken
    int release = -1;  // write end: closing it ends the holder

    explicit LockHolder(const std::filesystem::path& directory, int hold_ms = 60000);
    void end();
    ~LockHolder() { end(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
};
