// Resolution of DOS paths to host paths. Every call looks at the directories as they are now,
// because the mailer adds files while the program runs. A directory with a name index (kept true
// by the kernel's change notification, see name_index.h) answers from it; elsewhere a name is
// looked for directly in its own and its upper-case spelling, and only when neither exists is the
// directory read, once, into a new index (or, where none can be had, every time).
#include "platform/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/host_calls.h"
#include "platform/name_index.h"

namespace {

char lower_char(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper_char(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The drive a path names ("L:" in front), or the current drive; rest receives what follows.
int path_drive(const std::string& dos_path, std::string& rest) {
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        char letter = upper_char(dos_path[0]);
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
        if (is_dos_separator(c)) {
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

bool entry_exists(const std::string& host_path) {
    struct stat status;
    return lstat(host_path.c_str(), &status) == 0;
}

}  // namespace

std::string ascii_lower(std::string text) {
    for (char& c : text)
        c = lower_char(c);
    return text;
}

std::string ascii_upper(std::string text) {
    for (char& c : text)
        c = upper_char(c);
    return text;
}

bool ascii_equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_char(a[i]) != lower_char(b[i]))
            return false;
    return true;
}

bool is_dos_separator(char c) {
    return c == '\\' || c == '/';
}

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

std::string find_host_name(const std::string& host_directory, const std::string& name) {
    std::string found;
    if (indexed_host_name(host_directory, name, IndexUse::existing, found))
        return found;
    if (entry_exists(join_host_path(host_directory, name)))
        return name;
    // The all-upper-case spelling comes first in byte order among all spellings of a name.
    std::string upper = ascii_upper(name);
    if (upper != name && entry_exists(join_host_path(host_directory, upper)))
        return upper;
    if (indexed_host_name(host_directory, name, IndexUse::new_or_existing, found))
        return found;
    DIR* directory = opendir(host_directory.c_str());
    if (directory == nullptr)
        return "";
    std::string best;
    while (const dirent* entry = readdir(directory)) {
        std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..")
            continue;
        if (!ascii_equal_ignoring_case(candidate, name))
            continue;
        if (best.empty() || candidate < best)
            best = candidate;
    }
    closedir(directory);
    return best;
}

bool resolve_dos_path(const std::string& dos_path, ResolvedPath& resolved) {
    resolved = ResolvedPath{};
    if (dos_path.find('\0') != std::string::npos)
        return false;
    std::string rest;
    int drive = path_drive(dos_path, rest);
    if (!drive_is_mapped(drive))
        return false;
    const Drive& table_entry = drive_table().drives[drive];
    resolved.drive = drive;
    if (rest.empty() || !is_dos_separator(rest.front()))
        resolved.components = table_entry.current;
    resolved.exists = true;
    std::vector<std::string> parts = split_components(rest);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".")
            continue;
        if (part == "..") {
            if (!resolved.components.empty())
                resolved.components.pop_back();
            resolved.exists = true;
            continue;
        }
        std::string directory = host_path_of(table_entry.host_root, resolved.components);
        std::string found = find_host_name(directory, part);
        bool last = i + 1 == parts.size();
        if (found.empty() && !last)
            return false;
        resolved.exists = !found.empty();
        resolved.components.push_back(found.empty() ? ascii_lower(part) : found);
    }
    resolved.host = host_path_of(table_entry.host_root, resolved.components);
    return true;
}
