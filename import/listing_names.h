// File names in the listing form of the host: base padded to 8, point, extension padded to 3.
#pragma once

constexpr int kListingNameSize = 13;  // 12 characters and NUL

// Rewrites name (a buffer of at least kListingNameSize bytes) into the 12-character listing form,
// or into "!" for a name that cannot be listed.
void listing_name(char* name);

// A compact lower-case copy of a name (path dropped, blanks removed) in a buffer the next call
// overwrites.
const char* short_name(const char* name);
