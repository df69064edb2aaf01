// Questions the settings check and the command line ask of the host: does a directory exist, may
// files be created in it, would a program be found.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console_out.h"
#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"

namespace {

std::string existing_host_directory(const std::string& path) {
    ResolvedPath resolved;
    if (!resolve_dos_path(path, resolved) || !resolved.exists)
        return "";
    struct stat status;
    if (stat(resolved.host.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return "";
    return resolved.host;
}

}  // namespace

bool dos_directory_exists(const std::string& path) {
    return !existing_host_directory(path).empty();
}

bool dos_directory_writable(const std::string& path) {
    std::string host = existing_host_directory(path);
    return !host.empty() && access(host.c_str(), W_OK | X_OK) == 0;
}

// access() answers for the process's real ids, which are its ids: the program is never set-uid.
// A write to a read-only mount fails with "Read-only file system" whatever the permission bits say,
// while access() asks the bits first: the mount is asked first here, as a write would meet it.
std::string write_access_problem(const std::string& host_path, int mode) {
    struct statvfs file_system;
    if ((mode & W_OK) != 0 && statvfs(host_path.c_str(), &file_system) == 0 &&
        (file_system.f_flag & ST_RDONLY) != 0)
        return std::strerror(EROFS);
    if (access(host_path.c_str(), mode) == 0)
        return "";
    return std::strerror(errno);
}

std::string dos_directory_access_problem(const std::string& path) {
    ResolvedPath resolved;
    if (!resolve_dos_path(path, resolved) || !resolved.exists)
        return std::strerror(ENOENT);
    struct stat status;
    if (stat(resolved.host.c_str(), &status) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return std::strerror(ENOTDIR);
    std::string problem = write_access_problem(resolved.host, R_OK | X_OK);
    return problem.empty() ? write_access_problem(resolved.host, W_OK) : problem;
}

std::string dos_file_access_problem(const std::string& path, DosAccess access) {
    ResolvedPath resolved;
    if (!resolve_dos_path(path, resolved) || !resolved.exists)
        return "";
    struct stat status;
    if (stat(resolved.host.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
    std::string problem = write_access_problem(resolved.host, R_OK);
    return problem.empty() && access == DosAccess::read_write
               ? write_access_problem(resolved.host, W_OK)
               : problem;
}

bool dos_program_found(const std::string& program) {
    return !find_program(program).empty();
}

// DOS_DRIVE_<L> values relative to the directory the program was started in keep meaning the
// same directories after the change.
bool dos_enter_host_directory(const std::string& host_directory) {
    char working[PATH_MAX];
    if (getcwd(working, sizeof working) == nullptr)
        return failed(false);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = std::string("DOS_DRIVE_") + letter;
        const char* value = getenv(name.c_str());
        if (value != nullptr && *value != '\0' && *value != '/')
            setenv(name.c_str(), (std::string(working) + "/" + value).c_str(), 1);
    }
    return outcome(chdir(host_directory.c_str()) == 0);
}

void dos_error_write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t count = retry_on_interrupt(
            [&] { return write(STDERR_FILENO, text.data() + done, text.size() - done); });
        if (count <= 0)
            return;
        done += static_cast<size_t>(count);
    }
}

void dos_error_write_dos_text(const std::string& dos_bytes) {
    dos_error_write(cp437_to_utf8(dos_bytes));
}

std::string dos_path_of_host_path(const std::string& host_path) {
    char real[PATH_MAX];
    if (host_path.empty() || realpath(host_path.c_str(), real) == nullptr)
        return "";
    std::string path = real;
    DriveTable& table = drive_table();
    int holder = -1;
    for (int drive = 0; drive < kDriveCount; ++drive) {
        const std::string& root = table.drives[drive].host_root;
        bool holds = root == "/" || (path.compare(0, root.size(), root) == 0 &&
                                     (path.size() == root.size() || path[root.size()] == '/'));
        if (!root.empty() && holds &&
            (holder < 0 || root.size() > table.drives[holder].host_root.size()))
            holder = drive;
    }
    if (holder < 0) {
        for (int drive = kDriveCount - 1; drive >= 0 && holder < 0; --drive)
            if (table.drives[drive].host_root.empty())
                holder = drive;
        if (holder < 0)
            return "";
        table.drives[holder].host_root.assign(1, '/');
    }
    const std::string& root = table.drives[holder].host_root;
    std::string rest = root == "/" ? path : path.substr(root.size());
    std::string dos_path;
    dos_path += static_cast<char>('A' + holder);
    dos_path += ':';
    for (char c : rest)
        dos_path += c == '/' ? '\\' : c;
    if (dos_path.size() == 2)
        dos_path += '\\';
    return dos_path;
}
