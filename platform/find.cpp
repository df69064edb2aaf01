// Directory search with DOS 8.3 names, DOS wildcards and DOS attribute masks.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <map>

#include "platform/dos.h"
#include "platform/find_names.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"
#include "platform/name_index.h"

namespace {

// Splits "L:\DIR\*.TIC" into the directory ("L:\DIR\") and the name pattern ("*.TIC").
void split_pattern(const std::string& pattern, std::string& directory, std::string& name) {
    directory = directory_part(pattern);
    name = file_part(pattern);
}

// The attribute bits DOS emulators and file servers keep in user.DOSATTRIB ("0x%x"), 0 when absent.
unsigned stored_attributes(const std::string& host_path) {
    char value[64];
    ssize_t length = lgetxattr(host_path.c_str(), kDosAttributeName, value, sizeof value - 1);
    if (length <= 0)
        return 0;
    value[length] = '\0';
    return parse_dos_attribute_text(value);
}

// The entry for one name when the file it stands for may be seen with the attributes asked for.
bool make_entry(const std::string& directory, const std::string& host_name,
                const std::string& dos_name, unsigned attributes, DosDirectoryEntry& entry) {
    std::string host_path = join_host_path(directory, host_name);
    struct stat status;
    if (lstat(host_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    unsigned stored = stored_attributes(host_path);
    if (stored & kDosSystem)
        return false;
    if ((stored & kDosHidden) && !(attributes & kDosHidden))
        return false;
    entry.name = dos_name;
    entry.attributes = stored & kDosHidden;
    if ((status.st_mode & 0222) == 0)
        entry.attributes |= kDosReadOnly;
    entry.size = status.st_size;
    entry.modified = status.st_mtime;
    return true;
}

// The one 8.3 name a template without "?" can match ("FOO     TXT" is FOO.TXT), or "" when it
// matches none.
std::string only_name_matching(const std::string& wildcard) {
    if (wildcard.find('?') != std::string::npos)
        return "";
    std::string base = wildcard.substr(0, 8);
    std::string extension = wildcard.substr(8);
    base.erase(base.find_last_not_of(' ') + 1);
    extension.erase(extension.find_last_not_of(' ') + 1);
    std::string name = extension.empty() ? base : base + "." + extension;
    return is_dos_name(name) && dos_wildcard_matches(wildcard, name) ? name : "";
}

// A search for one name: the file a lookup of its upper-case spelling finds, which is the first
// of its spellings in byte order, as in a snapshot.
std::vector<DosDirectoryEntry> find_one_name(const std::string& host_directory,
                                             const std::string& wildcard, unsigned attributes,
                                             const std::string& after) {
    std::string dos_name = only_name_matching(wildcard);
    if (dos_name.empty() || dos_name <= after)
        return {};
    std::string host_name = find_host_name(host_directory, dos_name);
    DosDirectoryEntry entry;
    if (host_name.empty() || !make_entry(host_directory, host_name, dos_name, attributes, entry))
        return {};
    return {entry};
}

}  // namespace

std::vector<DosDirectoryEntry> dos_find(const std::string& pattern, unsigned attributes) {
    return dos_find_after(pattern, attributes, "", SIZE_MAX);
}

std::vector<DosDirectoryEntry> dos_find_after(const std::string& pattern, unsigned attributes,
                                              const std::string& after, size_t limit) {
    return dos_find_batch(pattern, attributes, after, limit, {}).found;
}

DosSearchBatch dos_find_batch(
    const std::string& pattern, unsigned attributes, const std::string& after, size_t limit,
    const std::function<bool(const std::string& name)>& long_name_wanted) {
    DosSearchBatch batch;
    if (limit == 0)
        return batch;
    std::string directory_path;
    std::string name_pattern;
    split_pattern(pattern, directory_path, name_pattern);
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(directory_path, resolved);
    if (operation_fails(DosOperation::find, resolved.host) || !resolvable || !resolved.exists)
        return batch;
    std::string wildcard;
    if (!dos_wildcard_template(name_pattern, wildcard))
        return batch;
    if (wildcard.find('?') == std::string::npos) {
        batch.found = find_one_name(resolved.host, wildcard, attributes, after);
        batch.complete = true;
        return batch;
    }

    // The snapshot: every host name that is an 8.3 name matching the pattern. Names that differ
    // only in case stand for the one file a lookup of the upper-case name finds: the first in byte
    // order, which is the upper-case spelling itself when it exists. Only that one is kept.
    // The same read serves the directory's index (or census), so that the lookups that follow a
    // search of a crowded directory need not read it again. Only the first limit names after
    // `after` are held at any time, however many the directory has.
    std::map<std::string, std::string> chosen;  // DOS name -> host name
    std::vector<std::string> long_names;
    bool cut = false;
    bool read = read_directory_names(resolved.host, [&](const std::string& host_name) {
        if (!is_dos_name(host_name)) {
            if (long_name_wanted && host_name.find('\\') == std::string::npos &&
                long_name_wanted(host_name))
                long_names.push_back(host_name);
            return;
        }
        std::string dos_name = ascii_upper(host_name);
        if (dos_name <= after || !dos_wildcard_matches(wildcard, dos_name))
            return;
        if (chosen.size() == limit && dos_name > std::prev(chosen.end())->first) {
            cut = true;
            return;
        }
        auto [place, inserted] = chosen.emplace(dos_name, host_name);
        if (!inserted && host_name < place->second)
            place->second = host_name;
        if (chosen.size() > limit) {
            chosen.erase(std::prev(chosen.end()));
            cut = true;
        }
    });
    if (!read)
        return batch;
    remember_found_names(resolved.host, chosen);
    batch.complete = !cut;

    for (const auto& [dos_name, host_name] : chosen) {
        DosDirectoryEntry entry;
        if (make_entry(resolved.host, host_name, dos_name, attributes, entry))
            batch.found.push_back(entry);
    }
    std::sort(long_names.begin(), long_names.end());
    for (const std::string& name : long_names) {
        DosDirectoryEntry entry;
        if (make_entry(resolved.host, name, name, attributes, entry))
            batch.long_names.push_back(entry);
    }
    return batch;
}

bool dos_list_files(const std::string& directory, unsigned attributes,
                    std::vector<DosDirectoryEntry>& entries) {
    return dos_list_files(
        directory, attributes, [](const std::string&) { return true; }, entries);
}

bool dos_list_files(const std::string& directory, unsigned attributes,
                    const std::function<bool(const std::string& name)>& wanted,
                    std::vector<DosDirectoryEntry>& entries) {
    entries.clear();
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(directory, resolved);
    if (operation_fails(DosOperation::list_files, resolved.host))
        return false;
    if (!resolvable || !resolved.exists) {
        errno = ENOENT;
        return failed(false);
    }
    std::vector<std::string> names;
    bool read = read_directory_names(resolved.host, [&](const std::string& host_name) {
        if (host_name.find('\\') == std::string::npos && wanted(host_name))
            names.push_back(host_name);
    });
    if (!read)
        return failed(false);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        DosDirectoryEntry entry;
        if (make_entry(resolved.host, name, name, attributes, entry))
            entries.push_back(entry);
    }
    return true;
}
