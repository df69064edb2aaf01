/*
 * Builds the extended description of an import as text, from the parsed TIC and from what its
 * archive gave. extended_description puts the noted long name first, then takes either the
 * archive's text untouched or the TIC's lines, which go through description_lines and
 * description_line to be filtered, cut and ended. Nothing is kept between calls.
 */
#include "import/tic_description.h"

#include <string>
#include <string_view>
#include <vector>

#include "host/ext_desc.h"
#include "platform/names.h"

namespace {

constexpr char kEndOfFileMark = 26;

bool is_blank_text(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// One line of the extended description from a TIC value, with its line end.
std::string description_line(std::string_view value) {
    std::string line;
    for (char c : value)
        if (c != kEndOfFileMark)
            line += c;
    blank_control_bytes(line, true);
    // Cut after the marks are dropped, so that they use up no width, and before CR LF is added, so
    // that the line end is never lost.
    if (line.size() > kExtDescLineWidth)
        line.resize(kExtDescLineWidth);
    return line + "\r\n";
}

// At most room of the lines, "" when they hold nothing but blanks.
std::string description_lines(const std::vector<std::string>& values, size_t room) {
    std::string text;
    for (size_t i = 0; i < values.size() && i < room; ++i)
        text += description_line(values[i]);
    return is_blank_text(text) ? "" : text;
}

}  // namespace

std::string noted_long_name(const TicRecord& tic) {
    if (equal_ignoring_case(tic.long_name, tic.file))
        return "";
    return tic.long_name;
}

std::string extended_description(const TicRecord& tic, const ArchiveDescription& archive) {
    const std::string long_name = noted_long_name(tic);
    const std::string first = long_name.empty() ? "" : description_line(long_name);
    // An empty rest counts too: a description file of one line still keeps the TIC's own lines
    // out.
    if (!archive.trouble && archive.member != nullptr)
        return first + archive.rest;
    const size_t room = kExtDescShownLines - (first.empty() ? 0 : 1);
    std::string lines = description_lines(tic.ldesc, room);
    if (lines.empty())
        lines = description_lines(tic.more_desc, room);
    return first + lines;
}
