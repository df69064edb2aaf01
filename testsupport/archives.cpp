#include "testsupport/archives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> find_on_path(const std::string& tool) {
    const char* path = getenv("PATH");
    std::stringstream elements(path ? path : "");
    std::string directory;
    while (std::getline(elements, directory, ':')) {
        if (directory.empty())
            continue;
        fs::path candidate = fs::path(directory) / tool;
        if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Runs the tool with its arguments in directory, its output discarded. The exit status, or -1.
int run_tool(const fs::path& directory, const std::vector<std::string>& command) {
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int null_device = open("/dev/null", O_RDWR);
        if (null_device >= 0) {
            dup2(null_device, STDIN_FILENO);
            dup2(null_device, STDOUT_FILENO);
            dup2(null_device, STDERR_FILENO);
        }
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path stage_members(const fs::path& archive, const std::vector<ArchiveMember>& members) {
    fs::path staging = archive.parent_path() / (".staging-" + archive.filename().string());
    fs::remove_all(staging);
    fs::create_directories(staging);
    for (const ArchiveMember& member : members) {
        fs::path path = staging / member.name;
        fs::create_directories(path.parent_path());
        if (!member.link_target.empty()) {
            fs::create_symlink(member.link_target, path);
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        out.write(member.content.data(), static_cast<std::streamsize>(member.content.size()));
    }
    return staging;
}

bool build_archive(const std::string& tool, std::vector<std::string> command,
                   const fs::path& archive, const std::vector<ArchiveMember>& members) {
    if (!require_tool(tool))
        return false;
    fs::remove(archive);
    fs::path staging = stage_members(archive, members);
    for (const ArchiveMember& member : members)
        command.push_back(member.name);
    int status = run_tool(staging, command);
    fs::remove_all(staging);
    EXPECT_EQ(status, 0) << tool << " could not build " << archive;
    EXPECT_TRUE(fs::exists(archive)) << tool << " left no " << archive;
    return status == 0 && fs::exists(archive);
}

}  // namespace

bool require_tool(const std::string& tool) {
    if (find_on_path(tool))
        return true;
    ADD_FAILURE() << "the archiver '" << tool << "' is not installed (apt-get install " << tool
                  << "); these tests run the real program";
    return false;
}

bool make_zip(const fs::path& archive, const std::vector<ArchiveMember>& members) {
    return build_archive("zip", {"zip", "-q", "-X", "-y", archive.string()}, archive, members);
}

bool make_arj(const fs::path& archive, const std::vector<ArchiveMember>& members) {
    return build_archive("arj", {"arj", "a", "-y", archive.string()}, archive, members);
}

void write_recording_program(const fs::path& program, const fs::path& record_file,
                             int exit_status) {
    fs::create_directories(program.parent_path());
    std::ofstream script(program, std::ios::trunc);
    script << "#!/bin/sh\n"
           << ": > '" << record_file.string() << "'\n"
           << "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '" << record_file.string()
           << "'; done\n"
           << "exit " << exit_status << "\n";
    script.close();
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::optional<std::vector<std::string>> recorded_arguments(const fs::path& record_file) {
    std::ifstream in(record_file);
    if (!in)
        return std::nullopt;
    std::vector<std::string> arguments;
    std::string line;
    while (std::getline(in, line))
        arguments.push_back(line);
    return arguments;
}

ScopedPath::ScopedPath(const std::string& value) {
    const char* path = getenv("PATH");
    had_previous_ = path != nullptr;
    previous_ = path ? path : "";
    setenv("PATH", value.c_str(), 1);
}

ScopedPath::~ScopedPath() {
    if (had_previous_)
        setenv("PATH", previous_.c_str(), 1);
    else
        unsetenv("PATH");
}
