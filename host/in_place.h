// The host's files taken as the host takes them (an exclusive flock on the live file, also to
// read) and rewritten where they stand, never replaced by rename: an instance of the host that has
// the file open keeps seeing the one file. A rewrite first goes to a redo record beside the file,
// so that one cut short anywhere is finished by the next opening.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/block_file.h"
#include "platform/dos.h"

// How long an update waits for the host's lock on a file when its caller names no wait.
constexpr int kDefaultHostLockWaitSeconds = 600;

// The name of the redo record of the file at path: ".NAME.kestran-redo" in its directory.
std::string redo_record_path(const std::string& path);

// Opens path as open_for_update does and takes its exclusive flock, waiting up to
// lock_wait_seconds; a rewrite of it that was cut short is then finished before anything is read.
// On failed the file is closed and failure says why when it was opened ("'PATH' is locked by
// another program; waited N seconds", or an unfinished rewrite that could not be finished); a
// file that cannot be opened leaves failure empty (dos_last_error_text tells).
UpdateOpening open_locked_for_update(const std::string& path, bool adds, int lock_wait_seconds,
                                     DosFile& file, std::string& failure);

// Opens path to read it under its exclusive flock, finishing a cut-short rewrite first (for which
// the file is opened for writing too). kNoFile when the file is missing (failure empty) or cannot
// be opened, locked or finished (failure says why).
DosFile open_locked_for_reading(const std::string& path, int lock_wait_seconds,
                                std::string& failure);

// Finishes a rewrite of path that was cut short, under the file's flock, when its redo record is
// there; true when there is none or it was finished (failure says why not).
bool finish_rewrite_if_cut_short(const std::string& path, int lock_wait_seconds,
                                 std::string& failure);

// One stretch of a file's new content: size bytes at offset, which write gives to the writer
// (false when it could not, for instance a read of the old content failed).
struct RewritePiece {
    int64_t offset = 0;
    int64_t size = 0;
    std::function<bool(BlockWriter&)> write;
};

// Gives the open, locked file at path its new content: the pieces at their offsets (in order,
// not overlapping), then the file cut to length. The pieces go to the redo record first, which is
// flushed and named durably before the file is touched; then the file is written, cut, flushed,
// and the record removed and that removal flushed (a record that came back later would undo what
// follows). False when the record cannot be written (the file is then untouched) or the file
// cannot be written (the record stays and the next opening finishes the rewrite).
bool rewrite_in_place(const std::string& path, DosFile file,
                      const std::vector<RewritePiece>& pieces, int64_t length);
