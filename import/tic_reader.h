// The TIC reader: one TIC file into a TicRecord.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/ftn_address.h"
#include "platform/dos.h"

constexpr int kTicAreaSize = 32;  // as long as the longest area tag the settings hold
constexpr int kTicWordSize = 15;  // origin, replaces: 14 characters
constexpr int kTicLinkSize = 32;  // from, pw: as long as the longest link address and password
constexpr int kTicDescSize = 81;
constexpr int kTicFileSize = 256;  // file, long_name: as long as a Linux file name
// A TIC line is read up to this many characters; the rest of a longer line is skipped, never read
// as a line of its own. Room for a whole file name after the longest keyword, and for a whole
// extended-description line.
constexpr size_t kTicLineLimit = 319;
// Of the description lines (Desc after the first, Ldesc) the reader keeps this many: the host
// shows no more.
constexpr size_t kTicDescriptionLines = 10;
constexpr int kTicToSize = 81;     // the To value: a name and an address, as long as a line holds
constexpr int kTicPathSlots = 64;  // Path lines kept; a TIC that crossed more systems is looping

struct TicRecord {
    char area[kTicAreaSize];
    char origin[kTicWordSize];
    char from[kTicLinkSize];
    char replaces[kTicWordSize];  // "0" when the TIC has none
    char file[kTicFileSize];
    char desc[kTicDescSize];  // the first Desc line's
    char pw[kTicLinkSize];    // empty when the TIC has none
    // A value that did not fit its field: it must never act as a shorter, different name.
    bool area_too_long;
    bool file_too_long;
    bool replaces_too_long;
    bool from_too_long;
    bool pw_too_long;
    // Crc: 1 to 8 hex digits in either case. A Crc line with any other value is still a Crc line,
    // one that no file matches.
    bool has_crc;
    bool crc_valid;
    uint32_t crc;
    // Size: decimal digits; a Size line with any other value counts as none.
    bool has_size;
    int64_t size;
    // The file's long name from an Lfile or Fullname line (the later wins); empty when none, or
    // when it did not fit (long_name_too_long).
    char long_name[kTicFileSize];
    bool long_name_too_long;
    // The description lines beyond desc: the values of the Desc lines after the first, and of the
    // Ldesc lines (after the keyword and one separator, further blanks kept), in order; lines that
    // say there is no long description are left out.
    bool has_desc;  // desc comes from a Desc line: every later one goes to more_desc
    std::vector<std::string> more_desc;
    std::vector<std::string> ldesc;
    // To: the whole value after the keyword, blanks around it dropped; empty when the TIC has none.
    // A To line longer than the reader takes is cut: the address at its end may be cut with it.
    char to[kTicToSize];
    bool to_cut;
    // Path: the address each Path line begins with, in order. The first that is no address is
    // kept as text (cut to its field) so that the sysop can be told which.
    FtnAddress path[kTicPathSlots];
    int path_count;
    bool path_overflowed;  // more Path lines than path holds: the rest were not kept
    bool path_unreadable;
    char unreadable_path[kTicLinkSize];
};

// Reads the open stream to its end into a fresh record (every field empty, replaces "0"). Pw, Crc,
// Size, To and Path are taken wherever they stand; every other keyword only before the first Seenby
// line. Of Desc, Lfile, Fullname and Ldesc see above; of any other keyword the last line wins.
TicRecord read_tic(DosTextStream& stream);
