#include "import/tic_checks.h"

#include <cstring>
#include <string_view>

#include "console/console.h"
#include "platform/names.h"

namespace {

const LinkEntry* link_of(const std::vector<LinkEntry>& links, const char* address) {
    for (const LinkEntry& link : links)
        if (equal_ignoring_case(link.address, address))
            return &link;
    return nullptr;
}

bool is_own_extension(std::string_view name) {
    size_t point = name.rfind('.');
    if (point == std::string_view::npos)
        return false;
    std::string_view extension = name.substr(point + 1);
    for (std::string_view own : {"TIC", "SEC", "BAD", "DUP"})
        if (equal_ignoring_case(extension, own))
            return true;
    return false;
}

}  // namespace

std::optional<std::string> link_refusal(const TicRecord& tic, const std::vector<LinkEntry>& links) {
    if (links.empty())
        return std::nullopt;
    std::string from = "link '" + console_safe(tic.from) + "'";
    const LinkEntry* link = tic.from_too_long ? nullptr : link_of(links, tic.from);
    if (link == nullptr)
        return "no password set for " + from;
    if (!link->usable)
        return "the password set for " + from + " is unusable";
    if (tic.pw[0] == '\0')
        return "no password from " + from;
    if (tic.pw_too_long || !equal_ignoring_case(tic.pw, link->password))
        return "wrong password from " + from;
    return std::nullopt;
}

bool is_acceptable_file_name(const TicRecord& tic) {
    std::string_view value(tic.file);
    if (tic.file_too_long || value.empty() || value == "." || value == ".." || value[0] == '-')
        return false;
    for (char c : value) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || std::strchr("\\/:*?", c) != nullptr)
            return false;
    }
    return !is_own_extension(value);
}
