// Names as DOS and the host compare them, and the parts of a path. The one home of the ASCII case
// fold: only ASCII letters fold (code page 437 letters above 0x7F stay as they are), as DOS and the
// host fold them. Every layer may use this; it reaches nothing else.
#pragma once

#include <compare>
#include <string>
#include <string_view>

// Inline: every name of a listing is folded a character at a time when the listing is read.
inline char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

bool equal_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix);

// A name or DOS path as a key of a set or map: two spellings that differ only in ASCII case are
// one key. The folded text is upper case.
struct FoldedKey {
    std::string folded;
    auto operator<=>(const FoldedKey&) const = default;
};
FoldedKey folded_key(std::string_view name);

// "\\" and "/" both separate the components of a path; ":" ends a drive.
bool is_path_separator(char c);
// The last component: what follows the last "\\", "/" or ":" (all of it when there is none).
std::string_view file_part(std::string_view path);
// What comes before the last component, its separator included ("" when there is none).
std::string_view directory_part(std::string_view path);
// The directory with one separator at its end (the one given when it has one; "\\" otherwise).
// An empty directory stays empty.
std::string with_trailing_separator(std::string_view directory);
