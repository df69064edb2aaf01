// Resolution of DOS paths to host paths. Every call looks at the names as they are now, because
// the mailer adds files while the program runs, and costs a few system calls whatever a directory
// holds: a name is looked for directly in its own, its upper-case and (from the last directory
// search) its found spelling; then an index or census of the directory (see name_index.h) says
// whether any other spelling exists at all; only when one should exist and none of the likely
// spellings is it is the directory read. The directories on the way to a name are resolved once
// and then only checked to be still there (see resolve_dos_path).
#include "platform/host_paths.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/name_index.h"

namespace {

// The drive a path names ("L:" in front), or the current drive; rest receives what follows.
int path_drive(const std::string& dos_path, std::string& rest) {
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        char letter = ascii_upper(dos_path[0]);
        if (letter >= 'A' && letter <= 'Z') {
            rest = dos_path.substr(2);
            return letter - 'A';
        }
        rest = dos_path;
        return -1;
    }
    rest = dos_path;
    return drive_table().current_drive;
}

std::vector<std::string> split_components(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (is_path_separator(c)) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

bool entry_exists(const std::string& host_path, struct stat& status) {
    return lstat(host_path.c_str(), &status) == 0;
}

}  // namespace

std::string join_host_path(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

std::string host_path_of(const std::string& root, const std::vector<std::string>& components) {
    std::string path = root;
    for (const auto& component : components)
        path = join_host_path(path, component);
    return path;
}

namespace {

// The host spellings the last directory searches returned, by directory and DOS name, where they
// differ from the DOS name itself (those are found by their upper-case spelling anyway).
struct FoundNames {
    std::string host_directory;
    std::map<FoldedKey, std::string> by_dos_name;
};
constexpr size_t kFoundDirectories = 4;

std::vector<FoundNames>& found_names() {
    static std::vector<FoundNames> directories;
    return directories;
}

std::string found_spelling(const std::string& host_directory, const std::string& name) {
    for (const FoundNames& directory : found_names()) {
        if (directory.host_directory != host_directory)
            continue;
        auto found = directory.by_dos_name.find(folded_key(name));
        return found == directory.by_dos_name.end() ? "" : found->second;
    }
    return "";
}

// Resolved directory prefixes: the drive, the start (the current directory for a relative path)
// and the DOS spelling of the directories on the way, to their host components.
constexpr size_t kPrefixLimit = 64;

std::map<std::string, std::vector<std::string>>& resolved_prefixes() {
    static std::map<std::string, std::vector<std::string>> prefixes;
    return prefixes;
}

std::string prefix_key(int drive, const std::vector<std::string>& start,
                       const std::vector<std::string>& parts, size_t count) {
    std::string key(1, static_cast<char>('A' + drive));
    for (const auto& component : start)
        key += "/" + component;
    key += '|';
    for (size_t i = 0; i < count; ++i)
        key += "\\" + parts[i];
    return key;
}

// How much of the last component a resolution looks at.
enum class LastComponent {
    looked_up,       // in every spelling
    left_out,        // not at all (resolve_dos_directories)
    other_spelling,  // in every spelling but its own, just found missing
};

// The lookup; directory_seen tells whether it saw the directory there (a name found in it, or an
// index or census vouching for it), so that the caller need not look again; status_known whether
// status holds what a stat of the name found saw. The name's own spelling is not looked at when
// the caller just found it missing.
std::string find_host_name(const std::string& host_directory, const std::string& name,
                           bool& directory_seen, struct stat& status, bool& status_known,
                           bool own_spelling_missing = false) {
    directory_seen = true;
    status_known = true;
    if (!own_spelling_missing && entry_exists(join_host_path(host_directory, name), status))
        return name;
    NameCount count;
    bool counted = count_matching_names(host_directory, name, count);
    if (counted && count == NameCount::none)
        return "";
    // The all-upper-case spelling comes first in byte order among all spellings of a name.
    std::string upper = ascii_upper(name);
    if (upper != name && entry_exists(join_host_path(host_directory, upper), status))
        return upper;
    std::string found = found_spelling(host_directory, name);
    if (!found.empty() && found != name && found != upper &&
        entry_exists(join_host_path(host_directory, found), status))
        return found;
    // The one spelling there is, when it is the lower-case one, as many mailers write it.
    std::string lower = ascii_lower(name);
    if (counted && count == NameCount::one && lower != name && lower != found &&
        entry_exists(join_host_path(host_directory, lower), status))
        return lower;
    status_known = false;
    directory_seen = read_host_name(host_directory, name, found);
    return directory_seen ? found : "";
}

bool is_directory(const std::string& host_path) {
    struct stat status;
    return stat(host_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Applies parts [begin, end) to components, each found in its directory. False when a directory on
// the way is missing; a missing last part is taken lower-cased when last_may_be_missing, and
// exists tells whether it was there; last_status is what a stat of the last one found saw, when
// the lookup took one. The last part's own spelling is not looked at when last_spelling_missing.
bool walk_parts(const std::string& root, std::vector<std::string>& components,
                const std::vector<std::string>& parts, size_t begin, size_t end,
                bool last_may_be_missing, bool& exists, bool& directory_seen,
                struct stat& last_status, bool& last_status_known,
                bool last_spelling_missing = false) {
    exists = true;
    directory_seen = false;
    last_status_known = false;
    for (size_t i = begin; i < end; ++i) {
        const std::string& part = parts[i];
        if (part == ".")
            continue;
        last_status_known = false;
        if (part == "..") {
            if (!components.empty())
                components.pop_back();
            exists = true;
            directory_seen = false;
            continue;
        }
        bool status_known = false;
        std::string found =
            find_host_name(host_path_of(root, components), part, directory_seen, last_status,
                           status_known, last_spelling_missing && i + 1 == end);
        last_status_known = status_known && !found.empty();
        if (found.empty() && !(last_may_be_missing && i + 1 == end))
            return false;
        exists = !found.empty();
        components.push_back(found.empty() ? ascii_lower(part) : found);
    }
    return true;
}

// The part resolve_dos_directories leaves out: the last component, when it is a name (not "." or
// ".."), and the path does not name a directory by a trailing separator.
bool ends_in_plain_name(const std::vector<std::string>& parts, const std::string& rest) {
    return !parts.empty() && !is_path_separator(rest.back()) && parts.back() != "." &&
           parts.back() != "..";
}

bool resolve(const std::string& dos_path, ResolvedPath& resolved, bool use_prefixes,
             LastComponent last) {
    resolved = ResolvedPath{};
    if (dos_path.find('\0') != std::string::npos)
        return false;
    std::string rest;
    int drive = path_drive(dos_path, rest);
    if (!drive_is_mapped(drive))
        return false;
    const Drive& table_entry = drive_table().drives[drive];
    resolved.drive = drive;
    if (rest.empty() || !is_path_separator(rest.front()))
        resolved.components = table_entry.current;
    std::vector<std::string> parts = split_components(rest);
    if (last != LastComponent::looked_up && !ends_in_plain_name(parts, rest))
        return false;
    // A path ending in a separator names a directory: all of it is a directory prefix.
    bool names_directory = !parts.empty() && is_path_separator(rest.back());
    size_t prefix = names_directory ? parts.size() : parts.empty() ? 0 : parts.size() - 1;
    const std::string& root = table_entry.host_root;
    bool from_cache = false;
    bool exists = true;
    bool directory_seen = false;
    std::string key;
    if (prefix > 0) {
        auto& prefixes = resolved_prefixes();
        key = prefix_key(drive, resolved.components, parts, prefix);
        auto cached = use_prefixes ? prefixes.find(key) : prefixes.end();
        if (cached != prefixes.end()) {
            resolved.components = cached->second;
            from_cache = true;
        } else {
            struct stat status;
            bool status_known = false;
            if (!walk_parts(root, resolved.components, parts, 0, prefix, names_directory, exists,
                            directory_seen, status, status_known))
                return false;
            if (prefixes.size() >= kPrefixLimit)
                prefixes.clear();
            if (exists)
                prefixes[key] = resolved.components;
        }
    }
    std::string directory = host_path_of(root, resolved.components);
    if (last == LastComponent::left_out) {
        resolved.components.push_back(parts.back());
        resolved.host = host_path_of(root, resolved.components);
        return true;
    }
    if (!names_directory)
        walk_parts(root, resolved.components, parts, prefix, parts.size(), true, exists,
                   directory_seen, resolved.status, resolved.status_known,
                   last == LastComponent::other_spelling);
    // A name found, or an index of the directory, shows that it is still there; otherwise one look
    // at the directory does. In another one of that name, the name's own spelling is looked at too.
    if (from_cache && (names_directory || !exists) && !directory_seen && !is_directory(directory)) {
        resolved_prefixes().erase(key);
        return resolve(dos_path, resolved, false, LastComponent::looked_up);
    }
    resolved.exists = exists;
    resolved.host = host_path_of(root, resolved.components);
    return true;
}

}  // namespace

void remember_found_names(const std::string& host_directory,
                          const std::map<std::string, std::string>& names) {
    auto& directories = found_names();
    for (auto it = directories.begin(); it != directories.end(); ++it) {
        if (it->host_directory == host_directory) {
            directories.erase(it);
            break;
        }
    }
    if (directories.size() >= kFoundDirectories)
        directories.erase(directories.begin());
    FoundNames found;
    found.host_directory = host_directory;
    for (const auto& [dos_name, host_name] : names)
        if (host_name != dos_name)
            found.by_dos_name.emplace(folded_key(dos_name), host_name);
    directories.push_back(std::move(found));
}

void forget_resolved_paths() {
    found_names().clear();
    resolved_prefixes().clear();
}

std::string find_host_name(const std::string& host_directory, const std::string& name) {
    bool directory_seen = false;
    struct stat status;
    bool status_known = false;
    return find_host_name(host_directory, name, directory_seen, status, status_known);
}

bool resolve_dos_path(const std::string& dos_path, ResolvedPath& resolved) {
    return resolve(dos_path, resolved, true, LastComponent::looked_up);
}

bool resolve_dos_directories(const std::string& dos_path, ResolvedPath& resolved) {
    return resolve(dos_path, resolved, true, LastComponent::left_out);
}

bool resolve_other_spelling(const std::string& dos_path, ResolvedPath& resolved) {
    return resolve(dos_path, resolved, true, LastComponent::other_spelling);
}

std::string found_spelling_of(const std::string& dos_path, const ResolvedPath& resolved) {
    const size_t start = dos_path.size() - file_part(dos_path).size();
    if (start == dos_path.size() || !resolved.exists || resolved.components.empty())
        return dos_path;
    const std::string& spelling = resolved.components.back();
    if (std::ranges::any_of(spelling, is_path_separator))
        return dos_path;
    return dos_path.substr(0, start) + spelling;
}

namespace {

// The absolute path of a host path with symbolic links and ".." taken out, as far as it exists;
// the path as it is when nothing of it can be found.
std::string real_host_path(const std::string& host_path) {
    char real[PATH_MAX];
    if (realpath(host_path.c_str(), real) != nullptr)
        return real;
    const size_t slash = host_path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return host_path;
    if (realpath(host_path.substr(0, slash).c_str(), real) == nullptr)
        return host_path;
    return join_host_path(real, host_path.substr(slash + 1));
}

}  // namespace

std::string dos_reader_path(const std::string& dos_path) {
    ResolvedPath resolved;
    if (dos_path.empty() || !resolve_dos_path(dos_path, resolved))
        return dos_path;
    const bool directory = is_path_separator(dos_path.back());
    std::string path = real_host_path(resolved.host);
    if (directory && path.back() != '/')
        path += '/';
    const std::string& root = drive_table().drives[resolved.drive].host_root;
    if (root == "/")
        return path;
    std::string dos_form = std::string(1, static_cast<char>('A' + resolved.drive)) + ":";
    for (const std::string& component : resolved.components) {
        dos_form += '\\';
        dos_form += ascii_upper(component);
    }
    if (directory || resolved.components.empty())
        dos_form += '\\';
    return path + " [" + dos_form + "]";
}
