// Inside the platform layer: the drive map, the current directories, and the resolution of DOS
// paths to host paths with case-insensitive lookup of every existing component.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "platform/names.h"

constexpr int kDriveCount = 26;

// One drive: its host root ("" when unmapped) and its current directory as host spellings.
struct Drive {
    std::string host_root;
    std::vector<std::string> current;
};

struct DriveTable {
    Drive drives[kDriveCount];
    int current_drive = 2;
};

// The process-wide drive table.
DriveTable& drive_table();

bool drive_is_mapped(int drive);

// Installs a drive map (letter to host directory) and makes current the drive whose host root is
// the longest prefix of start_host_directory (real paths compared), with the rest as its current
// directory; drive C at its root when no drive holds it.
void start_drives(const std::map<char, std::string>& roots,
                  const std::string& start_host_directory);

// A DOS path turned into host terms.
struct ResolvedPath {
    int drive = -1;
    std::vector<std::string> components;  // host spellings; a missing last one lower-cased
    std::string host;                     // the full host path
    bool exists = false;                  // the last component exists (of any kind)
    // What the look that found the last component saw of it (not followed), when that look was a
    // stat of its name (not a read of the directory): the callers need not look again.
    bool status_known = false;
    struct stat status {};
};

// Resolves a DOS path. False when the drive is unmapped, the path holds a NUL byte, or a
// directory on the way is missing. The directories on the way are resolved once for each
// spelling of them and start; later resolutions reuse that answer for as long as the host
// directory it names is still there (the last name found in it, or one stat of it, shows that), so
// a directory that appears beside it in another spelling is not taken up until then.
bool resolve_dos_path(const std::string& dos_path, ResolvedPath& resolved);

// Resolves the directories on the way to dos_path as resolve_dos_path does, without looking at its
// last component: host ends in that component as dos_path spells it (exists false). False as for
// resolve_dos_path, and when the path ends in no name ("." or "..", or a trailing separator). For
// a caller whose next step on the name (an open) shows whether that spelling is there, as an
// exact spelling wins: only when it is not does resolve_dos_path look for another.
bool resolve_dos_directories(const std::string& dos_path, ResolvedPath& resolved);

// Resolves dos_path as resolve_dos_path does right after its last component was found missing as
// dos_path spells it (an open said so): that spelling is not looked at again, unless a directory
// on the way has gone and is found anew. False as for resolve_dos_directories.
bool resolve_other_spelling(const std::string& dos_path, ResolvedPath& resolved);

// dos_path with its last component as resolved found it on the host; dos_path as it is when
// nothing of that name was found or the path names a directory by a trailing separator.
std::string found_spelling_of(const std::string& dos_path, const ResolvedPath& resolved);

// The host spelling of name inside host_directory: the exact spelling when it exists, otherwise
// the first case-insensitive match in byte order (or the spelling the last directory search there
// returned for it, while that is there); "" when there is none.
std::string find_host_name(const std::string& host_directory, const std::string& name);

// Remembers the host names a directory search returned (DOS name to host name) for later lookups
// in that directory, in place of those of its earlier search; a few directories are kept.
void remember_found_names(const std::string& host_directory,
                          const std::map<std::string, std::string>& names);

// Forgets the resolved directory prefixes and the remembered search results (when the drive map
// changes).
void forget_resolved_paths();

std::string join_host_path(const std::string& directory, const std::string& name);
std::string host_path_of(const std::string& root, const std::vector<std::string>& components);
