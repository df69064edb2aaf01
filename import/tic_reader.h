// The TIC reader: one TIC file into the process-wide TicRecord.
#pragma once

#include "platform/dos.h"

constexpr int kTicAreaSize = 32;  // as long as the longest area tag the settings hold
constexpr int kTicWordSize = 15;  // origin, from, replaces, file: 14 characters
constexpr int kTicDescSize = 81;

struct TicRecord {
    char area[kTicAreaSize];
    char origin[kTicWordSize];
    char from[kTicWordSize];
    char replaces[kTicWordSize];  // "0" when the TIC has none
    char file[kTicWordSize];
    char desc[kTicDescSize];
    // A value that did not fit its field: it must never act as a shorter, different name.
    bool area_too_long;
    bool file_too_long;
    bool replaces_too_long;
};

// The TIC being handled.
extern TicRecord tic;

// Clears every field (replaces to "0") and reads the open stream to its end or its first Seenby
// line.
void read_tic(DosTextStream& stream);
