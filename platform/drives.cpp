// The drive map and each drive's current directory. The state lives here rather than in the
// process's working directory, so the start directory can always be made current again.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"

namespace {

// The real path of a host directory; an absolute form of it when it does not resolve.
std::string real_host_path(const std::string& path) {
    // Symbolic links are resolved so that roots and the start directory can be compared as plain
    // text. A path that does not resolve still becomes absolute where possible, by joining it to
    // the working directory.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    if (!path.empty() && path.front() == '/')
        return path;
    char working[PATH_MAX];
    if (getcwd(working, sizeof working) == nullptr)
        return path;
    return join_host_path(working, path);
}

std::string without_trailing_slashes(std::string path) {
    // Stops at one character, so the root "/" survives.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The components of path below root, or false when path does not lie inside root.
bool components_below(const std::string& root, const std::string& path,
                      std::vector<std::string>& components) {
    // An empty list with a true result means that path is root itself. The root must come without
    // a trailing slash, except for "/", which contains every absolute path and so skips the prefix
    // test.
    components.clear();
    if (root != "/") {
        if (path.compare(0, root.size(), root) != 0)
            return false;
        // The prefix must end at a component border: root "/srv/c" holds "/srv/c/X" but not
        // "/srv/cd", where the next character is 'd'.
        if (path.size() > root.size() && path[root.size()] != '/')
            return false;
    }
    std::string part;
    // Runs one step past the end so that the last component is stored too. Empty parts are
    // dropped, so the slash left after the root adds nothing: "/srv/c/A/B" below "/srv/c" gives A
    // and B.
    for (size_t i = root == "/" ? 0 : root.size(); i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty())
                components.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    return true;
}

}  // namespace

// Built at the first call and shared by reference: a change made through the result is seen by all
// callers.
DriveTable& drive_table() {
    static DriveTable table;
    return table;
}

bool drive_is_mapped(int drive) {
    // The range is tested before the index is used; an empty host_root marks a letter without a
    // drive.
    return drive >= 0 && drive < kDriveCount && !drive_table().drives[drive].host_root.empty();
}

void start_drives(const std::map<char, std::string>& roots,
                  const std::string& start_host_directory) {
    DriveTable& table = drive_table();
    // Starts from an empty table, so no root or current directory of an earlier map remains.
    table = DriveTable{};
    forget_resolved_paths();
    for (const auto& [letter, root] : roots) {
        // Either case of a letter gives the same index: 'c' and 'C' both become 2.
        int drive = letter >= 'a' ? letter - 'a' : letter - 'A';
        if (drive < 0 || drive >= kDriveCount || root.empty())
            continue;
        table.drives[drive].host_root = without_trailing_slashes(real_host_path(root));
    }
    std::string start = real_host_path(start_host_directory);
    int holder = -1;  // the drive with the longest root holding the start directory
    std::vector<std::string> start_components;
    for (int drive = 0; drive < kDriveCount; ++drive) {
        const std::string& root = table.drives[drive].host_root;
        std::vector<std::string> components;
        if (root.empty() || !components_below(root, start, components))
            continue;
        // The innermost root wins. With C as "/" and D as "/srv/d", a start in "/srv/d/x" is first
        // taken by C, then by D with the single component x. Of two equal roots the lower letter
        // keeps it.
        if (holder >= 0 && root.size() <= table.drives[holder].host_root.size())
            continue;
        holder = drive;
        start_components = std::move(components);
    }
    // When no root holds the start directory, the table's initial current drive and directories
    // stay.
    if (holder >= 0) {
        table.current_drive = holder;
        table.drives[holder].current = std::move(start_components);
    }
}

void dos_start() {
    // C covers the whole host tree unless DOS_DRIVE_C replaces it; an empty variable counts as
    // unset.
    std::map<char, std::string> roots = {{'C', "/"}};
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char* value = getenv((std::string("DOS_DRIVE_") + letter).c_str());
        if (value != nullptr && *value != '\0')
            roots[letter] = value;
    }
    char working[PATH_MAX];
    start_drives(roots, getcwd(working, sizeof working) != nullptr ? working : "/");
}

int dos_current_drive() {
    return drive_table().current_drive;
}

bool dos_set_current_drive(int drive) {
    if (!drive_is_mapped(drive))
        return false;
    drive_table().current_drive = drive;
    return true;
}

std::string dos_current_directory(int drive) {
    // An unmapped drive and a drive at its root both give an empty text. Otherwise the names are
    // joined without a leading or trailing backslash.
    if (!drive_is_mapped(drive))
        return "";
    std::string text;
    for (const auto& component : drive_table().drives[drive].current) {
        if (!text.empty())
            text += '\\';
        text += component;
    }
    return text;
}

std::string dos_current_path() {
    int drive = dos_current_drive();
    std::string path =
        std::string(1, static_cast<char>('A' + drive)) + ":\\" + dos_current_directory(drive);
    // The result ends in exactly one backslash, so a file name can be appended directly: "C:\" at
    // the root, "C:\GAMES\" below it.
    if (path.back() != '\\')
        path += '\\';
    return path;
}

bool dos_change_directory(const std::string& path) {
    if (path.empty())
        return false;
    ResolvedPath resolved;
    if (!resolve_dos_path(path, resolved) || !resolved.exists)
        return false;
    struct stat status;
    // stat follows symbolic links, so a link to a directory is accepted as well.
    if (stat(resolved.host.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    // Only the directory of the drive named by the path changes; the current drive stays as it is.
    drive_table().drives[resolved.drive].current = resolved.components;
    return true;
}

std::string dos_host_path(const std::string& path) {
    ResolvedPath resolved;
    if (!resolve_dos_path(path, resolved))
        return "";
    return resolved.host;
}

std::string dos_found_spelling(const std::string& path) {
    // Without a file name at the end there is no spelling to look up, and the path goes back
    // unchanged, as it does when it cannot be resolved.
    if (file_part(path).empty())
        return path;
    ResolvedPath resolved;
    if (!resolve_dos_path(path, resolved))
        return path;
    return found_spelling_of(path, resolved);
}
