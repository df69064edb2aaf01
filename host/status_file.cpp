/*
 * Raises the day's counters in a status record held in memory, and applies that to the file on
 * disk through a locked update that never creates it.
 */
#include "host/status_file.h"

#include <algorithm>

#include "host/bytes.h"
#include "host/locked_file.h"

bool count_imports_in_status(std::vector<unsigned char>& bytes, int imported, bool file_change) {
    if (bytes.size() < kStatusUploadsTodayOffset + 2)
        return false;
    // Added as int so that the sum can pass 16 bits before it is capped: 65534 + 5 gives 65539,
    // stored as 65535.
    const int uploads = get_u16le(bytes.data() + kStatusUploadsTodayOffset) + imported;
    put_u16le(bytes.data() + kStatusUploadsTodayOffset,
              static_cast<uint16_t>(std::min(uploads, 0xFFFF)));
    if (file_change)
        ++bytes[kStatusFileChangeUploadOffset];
    return true;
}

bool count_imports_in_status_file(const std::string& path, int imported, bool file_change) {
    bool fits = true;
    HostFileResult result = update_host_file(path, false, [&](std::vector<unsigned char>& bytes) {
        fits = count_imports_in_status(bytes, imported, file_change);
        return fits;
    });
    // A record that is too short ends as unchanged, which is a failure here.
    return result == HostFileResult::absent || (result == HostFileResult::changed && fits);
}
