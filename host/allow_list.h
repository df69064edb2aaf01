// The BBS's ALLOW.DAT in the data directory: the names no caller may upload again (the files its
// directories hold). 13-byte records, each a lower-case name NUL-padded, sorted byte-wise so that
// the BBS can search it by halves.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The host's on-disk layout of one record.
constexpr size_t kAllowRecordSize = 13;

// The names of an ALLOW.DAT image, in file order (a record cut short at the end is not one).
std::vector<std::string> decode_allow_list(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> encode_allow_list(const std::vector<std::string>& names);

// How a name without extension is written: "readme" by WWIV 5.5 and later, "readme." before.
enum class BareNameForm { without_point, with_point };

// The form the list uses already (the first bare name in it), else the given fallback.
BareNameForm bare_name_form(const std::vector<std::string>& names, BareNameForm fallback);

// file_name ("FOO.ZIP", "README") as an ALLOW.DAT name: lower case, a bare name as form says.
std::string allow_name(const std::string& file_name, BareNameForm form);

// How bare names are added: without point on a WWIV 5.5 or later tree (one with dirs.json), else
// in the form the list uses already, else with point.
BareNameForm bare_name_form_for(const std::vector<std::string>& names, bool dirs_json);

// The list with every removed name taken out and every added one put in (one entry a name, any
// case, with or without a bare name's point), sorted. True when that changes it.
bool change_allow_list(std::vector<std::string>& names, const std::vector<std::string>& added,
                       const std::vector<std::string>& removed, bool dirs_json);

// The first place where the list is out of order (index of the later name), or names.size().
size_t first_unsorted(const std::vector<std::string>& names);

// Changes ALLOW.DAT at path as change_allow_list says, in place under its lock. Never creates it:
// true when absent or updated, false when it could not be changed.
bool update_allow_file(const std::string& path, const std::vector<std::string>& added,
                       const std::vector<std::string>& removed, bool dirs_json);
