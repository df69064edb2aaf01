// Finding a program to run: a DOS path, or along PATH (never in the current directory).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"
#include "platform/names.h"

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
    std::string directory(directory_part(program));
    std::string name(file_part(program));
    if (name.empty())
        return "";
    ResolvedPath resolved;
    if (!resolve_dos_path(directory, resolved) || !resolved.exists)
        return "";
    return find_in_directory(resolved.host, name);
}

// Only absolute PATH elements count: a relative one would stand for the working directory.
std::string find_along_path(const std::string& program) {
    std::string elements = dos_program_search_path();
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
    return std::ranges::any_of(program, is_path_separator) ||
           (program.size() >= 2 && program[1] == ':');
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
    const std::string key = dos_program_search_path() + '\0' + program;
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

// cron, a mailer's unit or `env -i` may start the program with no PATH at all: the archivers are
// then looked for where a Debian system keeps them, as a shell's default PATH would.
std::string dos_program_search_path() {
    const char* path = getenv("PATH");
    return path == nullptr ? std::string(kDefaultProgramSearchPath) : std::string(path);
}

bool dos_program_search_path_given() {
    return getenv("PATH") != nullptr;
}

std::string find_program(const std::string& program) {
    if (program.empty() || program.find('\0') != std::string::npos)
        return "";
    return names_a_directory(program) ? find_by_dos_path(program) : find_along_path_once(program);
}
