// File names in the listing form of the host: base padded to 8, point, extension padded to 3.
#pragma once

#include <string_view>

constexpr int kListingNameSize = 13;  // 12 characters and NUL

// Rewrites name (a buffer of at least kListingNameSize bytes) into the 12-character listing form,
// or into "!" for a name that cannot be listed.
void listing_name(char* name);

// Whether the name is a DOS 8.3 name, which the listing form holds whole: a base of 1 to 8
// characters, then at most one point and an extension of 0 to 3 characters. A longer name would be
// listed cut, and two long names could share one entry.
bool is_8_3_name(std::string_view name);

// A compact lower-case copy of a name (path dropped, blanks removed) in a buffer the next call
// overwrites.
const char* short_name(const char* name);

// Whether a name in the 12-character listing form matches a Replaces pattern (any spelling; it
// is put into listing form itself, `?` and `*` as in DOS names: `*` fills the rest of its 8- or
// 3-field with `?`, `?` also matches the blank padding), ignoring ASCII case. A pattern that
// cannot be listed, or a name that is not 12 characters long, matches nothing.
bool listing_name_matches(const char* pattern, const char* name12);

// A pattern whose base is nothing but wildcards (`*.*`, `????????.ZIP`, `*`) replaces nothing: it
// would take out every entry of the directory (or of a kind) on one hub's word.
bool pattern_is_all_wildcards(const char* pattern);
