/*
 * Turns an image of fixed-size name records into a list of strings and back, and edits that list.
 * An update decodes, changes and encodes inside the one callback given to update_host_file, and
 * replaces the image only when the list really changed. Names have two forms here: the spelling
 * kept in the list, and a key without the final point that serves comparison alone, so neither
 * case nor that point makes a second entry.
 */
#include "host/allow_list.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "host/locked_file.h"
#include "platform/names.h"

namespace {

// One key a name, whatever its case and whether a bare name has its point.
std::string name_key_of(std::string_view name) {
    std::string key = ascii_lower(name);
    // Both "readme." and "readme" give the key "readme". The empty test comes first because back()
    // needs at least one character.
    if (!key.empty() && key.back() == '.')
        key.pop_back();
    return key;
}

}  // namespace

std::vector<std::string> decode_allow_list(const std::vector<unsigned char>& bytes) {
    std::vector<std::string> names;
    // Testing the end of the record leaves out a partial tail: 38 bytes give the names at 0 and
    // 13, since 26 + 13 is past the end.
    for (size_t at = 0; at + kAllowRecordSize <= bytes.size(); at += kAllowRecordSize) {
        const char* record = reinterpret_cast<const char*>(bytes.data() + at);
        // The bound keeps a record without a NUL from running on into the next one.
        names.emplace_back(record, strnlen(record, kAllowRecordSize));
    }
    return names;
}

std::vector<unsigned char> encode_allow_list(const std::vector<std::string>& names) {
    // The zero fill supplies the padding; copying at most 12 bytes leaves each record its final
    // NUL.
    std::vector<unsigned char> bytes(names.size() * kAllowRecordSize, 0);
    for (size_t i = 0; i < names.size(); ++i)
        std::memcpy(bytes.data() + i * kAllowRecordSize, names[i].data(),
                    std::min(names[i].size(), kAllowRecordSize - 1));
    return bytes;
}

BareNameForm bare_name_form(const std::vector<std::string>& names, BareNameForm fallback) {
    for (const std::string& name : names) {
        const size_t point = name.find('.');
        if (point == std::string::npos)
            return BareNameForm::without_point;
        // The first point is also the last character, as in "readme."; "foo.zip" says nothing
        // about the form and the search goes on.
        if (point + 1 == name.size())
            return BareNameForm::with_point;
    }
    return fallback;
}

std::string allow_name(const std::string& file_name, BareNameForm form) {
    std::string name;
    // Listing names carry padding inside: "OLD     .ZIP" becomes "old.zip", and "README  .   "
    // becomes "readme.", which then loses its point so that form alone decides.
    for (char c : file_name)
        if (c != ' ')
            name += ascii_lower(c);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.find('.') == std::string::npos && form == BareNameForm::with_point)
        name += '.';
    return name;
}

BareNameForm bare_name_form_for(const std::vector<std::string>& names, bool dirs_json) {
    return dirs_json ? BareNameForm::without_point
                     : bare_name_form(names, BareNameForm::with_point);
}

bool change_allow_list(std::vector<std::string>& names, const std::vector<std::string>& added,
                       const std::vector<std::string>& removed, bool dirs_json) {
    const std::vector<std::string> before = names;
    // Taken before anything is removed: with {"readme"}, removing README and adding NOTES still
    // gives "notes", not "notes.".
    const BareNameForm form = bare_name_form_for(names, dirs_json);
    std::set<std::string> gone;
    for (const std::string& name : removed)
        gone.insert(name_key_of(allow_name(name, form)));
    // Removal goes before adding, so a name in both lists ends up present.
    std::erase_if(names, [&](const std::string& name) { return gone.count(name_key_of(name)); });
    std::set<std::string> present;
    for (const std::string& name : names)
        present.insert(name_key_of(name));
    for (const std::string& file_name : added) {
        const std::string name = allow_name(file_name, form);
        // A name of 13 characters or more would leave no room for the NUL and is passed over. The
        // insert fails for a key already there, which also catches repeats within added.
        if (!name.empty() && name.size() < kAllowRecordSize &&
            present.insert(name_key_of(name)).second)
            names.push_back(name);
    }
    // Sorting happens even when nothing was added, so a list that was merely out of order counts
    // as changed.
    std::sort(names.begin(), names.end());
    return names != before;
}

size_t first_unsorted(const std::vector<std::string>& names) {
    for (size_t i = 1; i < names.size(); ++i)
        if (names[i] < names[i - 1])
            return i;
    return names.size();
}

bool update_allow_file(const std::string& path, const std::vector<std::string>& added,
                       const std::vector<std::string>& removed, bool dirs_json) {
    HostFileResult result = update_host_file(path, false, [&](std::vector<unsigned char>& bytes) {
        std::vector<std::string> names = decode_allow_list(bytes);
        if (!change_allow_list(names, added, removed, dirs_json))
            return false;
        bytes = encode_allow_list(names);
        return true;
    });
    // Every result but failed is success, including an update that found nothing to change.
    return result != HostFileResult::failed;
}
