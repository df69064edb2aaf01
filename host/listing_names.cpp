/*
 * Brings file names and wildcard patterns into the fixed form a listing holds, eight characters, a
 * point and three more, and compares in that form. The pattern functions run listing_name on a
 * copy, so names and patterns follow the same rules. A name that cannot be listed becomes "!",
 * whose length makes the matchers refuse it.
 */
#include "host/listing_names.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/names.h"

namespace {

constexpr size_t kBaseLength = 8;
constexpr size_t kExtensionLength = 3;

// Characters that never belong in a listed name: a leading point, or any path separator or DOS
// device redirection.
bool can_be_listed(const char* name) {
    return name[0] != '.' && std::strpbrk(name, "\\/:<>|") == nullptr;
}

// From the first "*" on, every character becomes "?"; in the base, everything after an embedded
// blank becomes a blank (the star rule wins).
void apply_wildcard_rules(std::string& field, bool blanks_end_name) {
    bool star = false;
    bool blank = false;
    for (char& c : field) {
        if (c == '*')
            star = true;
        if (blanks_end_name && c == ' ')
            blank = true;
        if (blank)
            c = ' ';
        if (star)
            c = '?';
    }
}

// The pattern in listing form, or "!" when it cannot be listed.
std::string listing_form_of_pattern(const char* pattern) {
    std::string buffer(pattern);
    // listing_name writes its full form even for a short pattern, so the copy needs that much
    // room.
    buffer.resize(std::max(buffer.size() + 1, static_cast<size_t>(kListingNameSize)), '\0');
    listing_name(buffer.data());
    return buffer.c_str();
}

}  // namespace

// Rewrites name in place, so the buffer must hold kListingNameSize bytes however short the name
// is. "readme.text" becomes "README  .TEX".
void listing_name(char* name) {
    if (!can_be_listed(name)) {
        std::strcpy(name, "!");
        return;
    }
    std::string whole(name);
    size_t point = whole.find('.');
    std::string base = whole.substr(0, point);
    std::string extension =
        point == std::string::npos ? "" : whole.substr(point + 1, kExtensionLength);
    base.resize(kBaseLength, ' ');
    extension.resize(kExtensionLength, ' ');
    apply_wildcard_rules(base, true);
    apply_wildcard_rules(extension, false);

    const std::string listed = ascii_upper(base + "." + extension);
    std::memcpy(name, listed.c_str(), listed.size() + 1);
}

bool is_8_3_name(std::string_view name) {
    const size_t point = name.find('.');
    const size_t base = point == std::string_view::npos ? name.size() : point;
    const std::string_view extension =
        point == std::string_view::npos ? std::string_view() : name.substr(point + 1);
    // The second point needs its own test: the extension of "a.b.c" is "b.c", short enough to pass
    // by length.
    return base >= 1 && base <= kBaseLength && extension.size() <= kExtensionLength &&
           extension.find('.') == std::string_view::npos;
}

const char* short_name(const char* name) {
    // Shared by all calls: the next one overwrites the result.
    static std::string result;
    result.clear();
    for (char c : file_part(name))
        if (c != ' ')
            result += ascii_lower(c);
    return result.c_str();
}

// Padding counts: "A*" has a blank extension and does not match AB.ZIP, while "A*.*" does.
bool listing_name_matches(const char* pattern, const char* name12) {
    const std::string form = listing_form_of_pattern(pattern);
    const size_t length = kListingNameSize - 1;
    if (form.size() != length || std::strlen(name12) != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (form[i] != '?' && ascii_upper(form[i]) != ascii_upper(name12[i]))
            return false;
    return true;
}

bool pattern_is_all_wildcards(const char* pattern) {
    const std::string form = listing_form_of_pattern(pattern);
    if (form.size() != kListingNameSize - 1)
        return false;
    std::string base = form.substr(0, kBaseLength);
    base.erase(base.find_last_not_of(' ') + 1);
    return !base.empty() && base.find_first_not_of('?') == std::string::npos;
}
