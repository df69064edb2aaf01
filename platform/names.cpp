/*
 * Folds, compares and splits names byte by byte, with no locale and no file access. The prefix and
 * suffix tests cut a slice and hand it to the whole-name comparison. Both path parts are cut at
 * one shared boundary, so directory_part followed by file_part gives the path back.
 */
#include "platform/names.h"

std::string ascii_upper(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = ascii_upper(c);
    return folded;
}

std::string ascii_lower(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = ascii_lower(c);
    return folded;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i]))
            return false;
    return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    // The size test comes first because the subtraction is unsigned: "tic" against ".TIC" would
    // give 3 - 4, a huge offset at which substr throws.
    return text.size() >= suffix.size() &&
           equal_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

FoldedKey folded_key(std::string_view name) {
    return FoldedKey{ascii_upper(name)};
}

bool is_path_separator(char c) {
    return c == '\\' || c == '/';
}

namespace {

// Scans back from the end: 2 for "D:FOO.TIC", 0 for a bare name, the full length after a trailing
// separator.
size_t last_component_start(std::string_view path) {
    size_t start = path.size();
    while (start > 0 && !is_path_separator(path[start - 1]) && path[start - 1] != ':')
        --start;
    return start;
}

}  // namespace

std::string_view file_part(std::string_view path) {
    return path.substr(last_component_start(path));
}

std::string_view directory_part(std::string_view path) {
    return path.substr(0, last_component_start(path));
}

std::string with_trailing_separator(std::string_view directory) {
    std::string result(directory);
    if (!result.empty() && !is_path_separator(result.back()))
        result += '\\';
    return result;
}
