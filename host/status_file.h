// The BBS's STATUS.DAT in the data directory: its day's counters. An upload raises uptoday and
// filechange[1], which tells running instances that a directory changed (they re-read its date).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The host's on-disk layout (only these fields are changed).
constexpr size_t kStatusFileSize = 151;
constexpr size_t kStatusFileChangeUploadOffset = 63;  // filechange[1]: one byte, wraps
constexpr size_t kStatusUploadsTodayOffset = 83;      // uptoday: u16
static_assert(kStatusFileChangeUploadOffset < kStatusUploadsTodayOffset);
static_assert(kStatusUploadsTodayOffset + 2 <= kStatusFileSize);

// The record with uptoday raised by imported (saturating at 65535) and, when file_change is set,
// filechange[1] raised by one (wrapping), every other byte as it was. False (bytes untouched) when
// the record is shorter than the fields it holds.
bool count_imports_in_status(std::vector<unsigned char>& bytes, int imported, bool file_change);

// Counts the run's imports in STATUS.DAT at path, in place under its lock. Never creates it: true
// when it is absent (a BBS without it has nothing to tell) or counted; false when it could not be
// changed or is too short.
bool count_imports_in_status_file(const std::string& path, int imported, bool file_change);
