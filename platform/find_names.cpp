/*
 * Checks and matches DOS 8.3 names and reads the text of DOS attribute values, working from its
 * arguments alone. A search first turns its pattern into an 11-character template and then
 * compares names with it position by position, each name being padded with blanks in the same way.
 * The template is in upper case but the matcher changes no case, so a name must be in upper case
 * before it is compared.
 */
#include "platform/find_names.h"

#include <cstring>

#include "platform/host_paths.h"
#include "platform/names.h"

namespace {

constexpr size_t kBaseSize = 8;
constexpr size_t kExtensionSize = 3;

bool is_name_character(unsigned char c) {
    if (c <= ' ' || c == 0x7F)
        return false;
    // Bytes from 0x80 up pass, and each byte counts as one character towards the 8 and 3.
    return std::strchr("\"*+,/:;<=>?[\\]|.", c) == nullptr;
}

bool all_name_characters(const std::string& text) {
    for (char c : text)
        if (!is_name_character(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Appends one field of the template: its characters (a "*" fills the rest with "?"), cut or
// padded to size.
void add_field(std::string& wildcard, const std::string& field, size_t size) {
    std::string part;
    for (char c : field) {
        if (part.size() == size)
            break;
        if (c == '*') {
            part.resize(size, '?');
            break;
        }
        part += c;
    }
    part.resize(size, ' ');
    wildcard += ascii_upper(part);
}

}  // namespace

bool is_dos_name(const std::string& name) {
    // The split is at the first dot, so a second one lands in the extension, where it is a
    // forbidden character.
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > kBaseSize)
        return false;
    if (dot != std::string::npos && (extension.empty() || extension.size() > kExtensionSize))
        return false;
    return all_name_characters(base) && all_name_characters(extension);
}

bool dos_wildcard_template(const std::string& pattern, std::string& wildcard) {
    wildcard.clear();
    if (pattern.empty())
        return false;
    size_t dot = pattern.find('.');
    std::string extension = dot == std::string::npos ? "" : pattern.substr(dot + 1);
    size_t second_dot = extension.find('.');
    // "A.B.C" gives the same template as "A.B".
    if (second_dot != std::string::npos)
        extension.resize(second_dot);
    add_field(wildcard, pattern.substr(0, dot), kBaseSize);
    add_field(wildcard, extension, kExtensionSize);
    return true;
}

bool dos_wildcard_matches(const std::string& wildcard, const std::string& name) {
    std::string padded;
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    base.resize(kBaseSize, ' ');
    extension.resize(kExtensionSize, ' ');
    padded = base + extension;
    if (padded.size() != wildcard.size())
        return false;
    for (size_t i = 0; i < padded.size(); ++i)
        if (wildcard[i] != '?' && wildcard[i] != padded[i])
            return false;
    return true;
}

unsigned parse_dos_attribute_text(const char* text) {
    if (text[0] != '0' || ascii_lower(text[1]) != 'x')
        return 0;
    unsigned value = 0;
    size_t digits = 0;
    for (const char* c = text + 2; *c != '\0'; ++c, ++digits) {
        const char lower = ascii_lower(*c);
        int digit;
        if (lower >= '0' && lower <= '9')
            digit = lower - '0';
        else if (lower >= 'a' && lower <= 'f')
            digit = lower - 'a' + 10;
        else
            break;
        // Eight digits fill 32 bits; a ninth makes the result 0, even when the leading digits are
        // zeros.
        if (digits >= 8)
            return 0;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return digits == 0 ? 0 : value;
}
