#include "import/tic_checks.h"

#include <cstring>
#include <string_view>

#include "console/console.h"
#include "import/tic_reader.h"
#include "run/settings.h"

namespace {

char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

const LinkEntry* link_of(const char* address) {
    for (int i = 0; i < settings.link_count; ++i)
        if (same_ignoring_case(settings.links[i].address, address)) return &settings.links[i];
    return nullptr;
}

bool is_own_extension(std::string_view name) {
    size_t point = name.rfind('.');
    if (point == std::string_view::npos) return false;
    std::string extension(name.substr(point + 1));
    for (char& c : extension) c = upper_case(c);
    return extension == "TIC" || extension == "SEC" || extension == "BAD" || extension == "DUP";
}

}  // namespace

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (upper_case(*a) != upper_case(*b)) return false;
    return *a == *b;
}

std::optional<std::string> link_refusal() {
    if (settings.link_count == 0) return std::nullopt;
    std::string from = "link '" + console_safe(tic.from) + "'";
    const LinkEntry* link = tic.from_too_long ? nullptr : link_of(tic.from);
    if (link == nullptr) return "no password set for " + from;
    if (!link->usable) return "the password set for " + from + " is unusable";
    if (tic.pw[0] == '\0') return "no password from " + from;
    if (tic.pw_too_long || !same_ignoring_case(tic.pw, link->password)) return "wrong password from " + from;
    return std::nullopt;
}

bool is_acceptable_file_name(const char* name) {
    std::string_view value(name);
    if (tic.file_too_long || value.empty() || value == "." || value == ".." || value[0] == '-') return false;
    for (char c : value) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || std::strchr("\\/:*?", c) != nullptr) return false;
    }
    return !is_own_extension(value);
}
