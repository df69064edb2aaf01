// The TIC reader: one TIC file into a TicRecord.
#pragma once

#include <cstdint>

#include "platform/dos.h"

constexpr int kTicAreaSize = 32;  // as long as the longest area tag the settings hold
constexpr int kTicWordSize = 15;  // origin, replaces, file: 14 characters
constexpr int kTicLinkSize = 32;  // from, pw: as long as the longest link address and password
constexpr int kTicDescSize = 81;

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
};

// Reads the open stream to its end into a fresh record (every field empty, replaces "0"). Pw, Crc
// and Size are taken wherever they stand; every other keyword only before the first Seenby line.
TicRecord read_tic(DosTextStream& stream);
