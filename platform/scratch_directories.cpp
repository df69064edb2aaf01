// Private scratch directories: made for one archive's contents, removed with everything an
// archiver put there, whatever that was (links pointing anywhere, unreadable subdirectories).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"
#include "platform/names.h"

namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;
// mkdtemp fills the six X with letters and digits: no name another run or user made is reused.
constexpr const char* kScratchTemplate = "kestran-XXXXXX";
constexpr std::string_view kScratchPrefix = "kestran-";
constexpr size_t kScratchNameLength = 14;
// The one scratch directory of earlier versions, made and emptied again by every run.
constexpr std::string_view kOldScratchName = "KESTRAN.TMP";

struct NameInDirectory {
    std::string name;
    unsigned char type;  // DT_REG, DT_DIR, ...; DT_UNKNOWN where the file system does not say
};

// The names in the open directory, read from its start straight through the handle.
std::vector<NameInDirectory> names_in(int directory) {
    std::vector<NameInDirectory> names;
    if (lseek(directory, 0, SEEK_SET) != 0)
        return names;
    alignas(dirent64) char buffer[16384];
    for (;;) {
        ssize_t count = getdents64(directory, buffer, sizeof buffer);
        if (count <= 0)
            break;
        for (ssize_t offset = 0; offset < count;) {
            const dirent64* item = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += item->d_reclen;
            std::string name = item->d_name;
            if (name != "." && name != "..")
                names.push_back({name, item->d_type});
        }
    }
    return names;
}

// An archiver may leave a directory without read, write or search permission for its owner.
void make_owner_accessible(int directory, const std::string& name) {
    struct stat status;
    if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode))
        fchmodat(directory, name.c_str(), (status.st_mode & 07777) | S_IRWXU, 0);
}

int open_subdirectory(int directory, const std::string& name) {
    auto open_it = [&] {
        return retry_on_interrupt([&] {
            return openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
    };
    int handle = open_it();
    if (handle < 0 && errno == EACCES) {
        make_owner_accessible(directory, name);
        handle = open_it();
    }
    return handle;
}

bool remove_name(int directory, const std::string& name, int flags) {
    return unlinkat(directory, name.c_str(), flags) == 0 || errno == ENOENT;
}

// Removes everything inside the open directory; true when it is empty afterwards.
bool empty_directory(int directory, const std::string& host_path) {
    note_directory_change(host_path);
    bool emptied = true;
    for (const NameInDirectory& item : names_in(directory)) {
        const std::string& name = item.name;
        // What the directory says is no directory is removed as it is; a directory that took its
        // place meanwhile fails the removal, and the caller makes the directory afresh.
        if (item.type != DT_DIR && item.type != DT_UNKNOWN) {
            emptied = remove_name(directory, name, 0) && emptied;
            continue;
        }
        struct stat status;
        if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(status.st_mode)) {
            emptied = remove_name(directory, name, 0) && emptied;
            continue;
        }
        int child = open_subdirectory(directory, name);
        if (child < 0) {
            emptied = false;
            continue;
        }
        bool child_emptied = empty_directory(child, join_host_path(host_path, name));
        close(child);
        emptied = child_emptied && remove_name(directory, name, AT_REMOVEDIR) && emptied;
    }
    return emptied;
}

bool is_scratch_name(const std::string& name) {
    if (equal_ignoring_case(name, kOldScratchName))
        return true;
    if (name.size() != kScratchNameLength || !name.starts_with(kScratchPrefix))
        return false;
    return std::all_of(name.begin() + kScratchPrefix.size(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::string host_directory_of(const std::string& host_path) {
    const DriveTable& table = drive_table();
    for (const Drive& drive : table.drives)
        if (!drive.host_root.empty() && drive.host_root == host_path)
            return host_path;
    size_t cut = host_path.find_last_of('/');
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? "/" : host_path.substr(0, cut);
}

bool remove_host_tree(const std::string& host_path) {
    struct stat status;
    if (lstat(host_path.c_str(), &status) != 0)
        return errno == ENOENT;
    note_entry_change(host_path);
    if (!S_ISDIR(status.st_mode))
        return unlink(host_path.c_str()) == 0 || errno == ENOENT;
    int directory = retry_on_interrupt(
        [&] { return open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (directory < 0 && errno == EACCES) {
        chmod(host_path.c_str(), (status.st_mode & 07777) | S_IRWXU);
        directory = retry_on_interrupt([&] {
            return open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
    }
    if (directory < 0)
        return false;
    bool emptied = empty_directory(directory, host_path);
    close(directory);
    return emptied && (rmdir(host_path.c_str()) == 0 || errno == ENOENT);
}

namespace {

// What a removal of the directory at path starts from: true with resolved set when there is a
// directory below a drive's root to remove; false when the removal is over before it starts, with
// its result in removed (a failure the hook asked for, nothing there, or a drive's root, which is
// never removed).
bool directory_to_remove(const std::string& path, ResolvedPath& resolved, bool& removed) {
    bool resolvable = resolve_dos_path(path, resolved);
    removed = false;
    if (operation_fails(DosOperation::remove_directory_tree, resolved.host))
        return false;
    removed = true;
    if (!resolvable || !resolved.exists)
        return false;
    if (resolved.components.empty()) {
        errno = EBUSY;
        removed = failed(false);
        return false;
    }
    return true;
}

}  // namespace

bool dos_remove_directory_tree(const std::string& path) {
    ResolvedPath resolved;
    bool removed = false;
    if (!directory_to_remove(path, resolved, removed))
        return removed;
    struct stat status;
    if (lstat(resolved.host.c_str(), &status) != 0)
        return outcome(errno == ENOENT);
    if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode)) {
        errno = ENOTDIR;
        return failed(false);
    }
    return outcome(remove_host_tree(resolved.host));
}

bool dos_remove_scratch_directory(const std::string& path, const std::vector<std::string>& names) {
    ResolvedPath resolved;
    bool removed = false;
    if (!directory_to_remove(path, resolved, removed))
        return removed;
    note_entry_change(resolved.host);
    for (const std::string& name : names)
        for (const std::string& spelling : {name, ascii_upper(name), ascii_lower(name)})
            unlink(join_host_path(resolved.host, spelling).c_str());
    if (rmdir(resolved.host.c_str()) == 0 || errno == ENOENT)
        return true;
    // The archiver left more than it was asked for, or another spelling of it.
    return outcome(remove_host_tree(resolved.host));
}

std::string dos_make_scratch_directory(const std::string& parent) {
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(parent, resolved);
    if (operation_fails(DosOperation::make_scratch_directory, resolved.host))
        return "";
    struct stat status;
    if (!resolvable || !resolved.exists) {
        errno = ENOENT;
        return failed(std::string());
    }
    if (stat(resolved.host.c_str(), &status) != 0)
        return failed(std::string());
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return failed(std::string());
    }
    std::string host_template = join_host_path(resolved.host, kScratchTemplate);
    note_directory_change(resolved.host);
    if (mkdtemp(host_template.data()) == nullptr)
        return failed(std::string());
    // mkdtemp asks for 0700, which the umask may have narrowed; the owner needs all three rights.
    if (chmod(host_template.c_str(), kPrivateDirectoryMode) != 0) {
        int error = errno;
        rmdir(host_template.c_str());
        errno = error;
        return failed(std::string());
    }
    return with_trailing_separator(parent) + std::string(file_part(host_template));
}

int dos_remove_stale_scratch_directories(const std::string& directory) {
    ResolvedPath resolved;
    bool resolvable = resolve_dos_path(directory, resolved);
    if (operation_fails(DosOperation::remove_stale_scratch_directories, resolved.host))
        return -1;
    if (!resolvable || !resolved.exists) {
        errno = ENOENT;
        return failed(-1);
    }
    int handle = retry_on_interrupt([&] {
        return open(resolved.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (handle < 0)
        return failed(-1);
    std::vector<NameInDirectory> names = names_in(handle);
    int removed = 0;
    for (const NameInDirectory& item : names) {
        struct stat status;
        if (!is_scratch_name(item.name) ||
            fstatat(handle, item.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
            continue;
        if (remove_host_tree(join_host_path(resolved.host, item.name)))
            ++removed;
    }
    close(handle);
    return removed;
}

std::string dos_temporary_directory() {
    const char* variable = std::getenv("TMPDIR");
    std::string host_directory = variable != nullptr && variable[0] == '/' ? variable : "/tmp";
    struct stat status;
    if (stat(host_directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        host_directory = "/tmp";
    return dos_path_of_host_path(host_directory);
}
