// Running a program: found along PATH (never in the current directory), started directly with an
// argument vector, in the current DOS directory, waited for.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"

extern char** environ;

namespace {

bool is_executable_file(const std::string& host_path) {
    struct stat status;
    return stat(host_path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(host_path.c_str(), X_OK) == 0;
}

bool has_extension(const std::string& name) {
    return name.find('.') != std::string::npos;
}

// The names to try for a program: as it is, then with ".COM" and ".EXE" unless it has its own
// extension.
std::vector<std::string> program_names(const std::string& name) {
    if (has_extension(name))
        return {name};
    return {name, name + ".COM", name + ".EXE"};
}

// Looks for the program in one host directory, case-insensitively; "" when it is not there.
std::string find_in_directory(const std::string& host_directory, const std::string& name) {
    for (const auto& candidate : program_names(name)) {
        std::string found = find_host_name(host_directory, candidate);
        if (found.empty())
            continue;
        std::string host_path = join_host_path(host_directory, found);
        if (is_executable_file(host_path))
            return host_path;
    }
    return "";
}

// A name with a directory part is a DOS path: looked for in that directory only.
std::string find_by_dos_path(const std::string& program) {
    size_t cut = program.find_last_of("\\/");
    std::string directory =
        cut == std::string::npos ? program.substr(0, 2) : program.substr(0, cut + 1);
    std::string name = program.substr(directory.size());
    if (name.empty())
        return "";
    ResolvedPath resolved;
    if (!resolve_dos_path(directory, resolved) || !resolved.exists)
        return "";
    return find_in_directory(resolved.host, name);
}

// Only absolute PATH elements count: a relative one would stand for the working directory.
std::string find_along_path(const std::string& program) {
    const char* path = getenv("PATH");
    if (path == nullptr)
        return "";
    std::string elements = path;
    size_t start = 0;
    while (start <= elements.size()) {
        size_t end = elements.find(':', start);
        if (end == std::string::npos)
            end = elements.size();
        std::string element = elements.substr(start, end - start);
        if (!element.empty() && element.front() == '/') {
            std::string found = find_in_directory(element, program);
            if (!found.empty())
                return found;
        }
        start = end + 1;
    }
    return "";
}

bool names_a_directory(const std::string& program) {
    return program.find_first_of("\\/") != std::string::npos ||
           (program.size() >= 2 && program[1] == ':');
}

// The host directory of the current drive's current directory.
std::string working_directory() {
    const DriveTable& table = drive_table();
    const Drive& drive = table.drives[table.current_drive];
    return host_path_of(drive.host_root, drive.current);
}

// Starts the program and waits. posix_spawn shares the parent's memory until the exec instead of
// copying its page tables (a fork would make every later write of the parent a page fault), and
// reports a failed exec as its result.
int spawn_and_wait(const std::string& host_path, const std::vector<std::string>& arguments,
                   const std::string& directory) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(host_path.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    pid_t child = -1;
    int failed = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    if (failed == 0)
        failed = posix_spawn(&child, host_path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return -1;
    int status = 0;
    if (retry_on_interrupt([&] { return waitpid(child, &status, 0); }) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether a program found before is still an executable regular file there.
bool still_runnable(const std::string& host_path) {
    struct stat status;
    return stat(host_path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(host_path.c_str(), X_OK) == 0;
}

// The search along PATH is the same for every archive of a run: its answer is kept, by PATH and
// name, for as long as that file is still there to run.
std::string find_along_path_once(const std::string& program) {
    static std::map<std::string, std::string> found_before;
    const char* path = getenv("PATH");
    const std::string key = std::string(path == nullptr ? "" : path) + '\0' + program;
    auto found = found_before.find(key);
    if (found != found_before.end() && still_runnable(found->second))
        return found->second;
    std::string host_path = find_along_path(program);
    if (host_path.empty())
        found_before.erase(key);
    else
        found_before[key] = host_path;
    return host_path;
}

}  // namespace

std::string find_program(const std::string& program) {
    if (program.empty() || program.find('\0') != std::string::npos)
        return "";
    return names_a_directory(program) ? find_by_dos_path(program) : find_along_path_once(program);
}

int dos_run(const std::string& program, const std::vector<std::string>& arguments) {
    std::string host_path = find_program(program);
    if (host_path.empty())
        return -1;
    dos_console_flush();
    return spawn_and_wait(host_path, arguments, working_directory());
}
