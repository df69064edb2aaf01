// Inside the platform layer: DOS 8.3 names, the DOS wildcard rules and attribute text.
#pragma once

#include <string>

// True for a valid DOS 8.3 name: base of 1-8 characters, at most one ".", an extension of 1-3
// characters after it, no blank, control character or character DOS forbids in names.
bool is_dos_name(const std::string& name);

// Turns a name pattern into its 11-character template (8 base, 3 extension, blank-padded, upper
// case) as DOS does: "*" fills the rest of its field with "?". False for an empty pattern.
bool dos_wildcard_template(const std::string& pattern, std::string& wildcard);

// Matches an upper-case 8.3 name against a template; "?" matches any character and the blank
// padding.
bool dos_wildcard_matches(const std::string& wildcard, const std::string& name);

// The extended attribute in which DOS emulators and file servers keep a file's DOS attributes.
constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// The attribute bits of a user.DOSATTRIB value: text "0x" and hex digits (a NUL or anything else
// may follow); 0 when the text has another form.
unsigned parse_dos_attribute_text(const char* text);
