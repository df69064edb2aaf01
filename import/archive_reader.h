// Description files read from an archive inside this process (libarchive), through the file already
// open for the import: no archiver, no scratch directory, nothing written to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos.h"

// What one archive may cost at most, so that a hostile one (a bomb, a directory of millions of
// members, sizes that lie) ends the walk instead of the run.
struct ArchiveReadLimits {
    int64_t bytes_read = int64_t{16} << 20;  // of the archive file itself, in all
    int entries = 4096;                      // members looked at
    // Bytes of members walked past in kinds that unpack them to get by (solid 7z and RAR), as
    // their headers declare them.
    int64_t bytes_walked_past = int64_t{64} << 20;
    // Of the description file itself: it is read to its end, past what is kept, so that the
    // archive's check of it (a CRC, a size that lies) is seen.
    int64_t member_bytes = int64_t{1} << 20;
    // Memory the reader may take while it reads (libarchive sizes its buffers, dictionaries and
    // decoded headers as the archive declares them): room for the dictionaries archivers give
    // their highest settings by default, nowhere near what a lying header can ask for.
    int64_t memory_bytes = int64_t{256} << 20;
};

enum class MemberReadResult {
    found,       // text holds the member's first bytes
    none,        // the archive holds neither description file in its root
    refused,     // damaged or hostile: no description; reason says why
    unreadable,  // the disk failed while reading: reason says why (the archive is not at fault)
};

struct MemberRead {
    MemberReadResult result = MemberReadResult::none;
    const char* member = nullptr;  // "FILE_ID.DIZ" or "DESC.SDI" when found
    std::string text;              // at most the limit's bytes, as stored (NULs included)
    std::string reason;            // for refused and unreadable
};

// Whether read_description_member reads archives of the kind archive_extension_by_content names
// ("ZIP", "7Z", "RAR", "LZH"); false for null and every other kind.
bool reads_in_process(const char* kind);

// Reads the description file of the archive open as file (its position is moved; it ends at 0):
// the member in the archive's root named FILE_ID.DIZ, else DESC.SDI, either spelled in any case,
// its first limit bytes. Refused: a damaged archive (a failed check of the member included), a walk
// past the limits before a description file was seen, a candidate that is encrypted, no regular
// file (a link, a device, a directory) or longer than limits.member_bytes, reading that needs
// more than limits.memory_bytes of memory, two members of the
// chosen name, and a description file named outside the root ("../FILE_ID.DIZ", "/DESC.SDI"). A
// member in a subdirectory ("sub/FILE_ID.DIZ") is no candidate.
MemberRead read_description_member(DosFile file, size_t limit,
                                   const ArchiveReadLimits& limits = {});
