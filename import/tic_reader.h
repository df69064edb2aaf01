// The TIC reader: one TIC file into a TicRecord.
#pragma once

#include <cstdint>

#include "import/ftn_address.h"
#include "platform/dos.h"

constexpr int kTicAreaSize = 32;  // as long as the longest area tag the settings hold
constexpr int kTicWordSize = 15;  // origin, replaces, file: 14 characters
constexpr int kTicLinkSize = 32;  // from, pw: as long as the longest link address and password
constexpr int kTicDescSize = 81;
constexpr int kTicToSize = 81;     // the To value: a name and an address, as long as a line holds
constexpr int kTicPathSlots = 64;  // Path lines kept; a TIC that crossed more systems is looping

struct TicRecord {
    char area[kTicAreaSize];
    char origin[kTicWordSize];
    char from[kTicLinkSize];
    char replaces[kTicWordSize];  // "0" when the TIC has none
    char file[kTicWordSize];
    char desc[kTicDescSize];
    char pw[kTicLinkSize];  // empty when the TIC has none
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
// line.
TicRecord read_tic(DosTextStream& stream);
