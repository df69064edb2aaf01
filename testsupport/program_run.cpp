#include "testsupport/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::vector<std::string> program_environment(const ScratchBbs& bbs,
                                             const std::vector<std::string>& extra_environment) {
    std::vector<std::string> environment = {
        "DOS_DRIVE_C=" + (bbs.root() / "c").string(),
        "DOS_DRIVE_D=" + (bbs.root() / "d").string(),
        "PATH=/usr/bin:/bin",
        "LC_ALL=C",
    };
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    return environment;
}

ProgramResult run_program(const ScratchBbs& bbs, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra_environment, ProgramOutput output,
                          const std::string& directory) {
    const fs::path output_path = bbs.root() / "stdout";
    const fs::path errors_path = bbs.root() / "stderr";
    std::vector<std::string> environment = program_environment(bbs, extra_environment);
    std::vector<char*> environment_pointers;
    for (std::string& entry : environment)
        environment_pointers.push_back(entry.data());
    environment_pointers.push_back(nullptr);
    std::string program = KESTRAN_BINARY;
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argument_pointers;
    for (std::string& word : words)
        argument_pointers.push_back(word.data());
    argument_pointers.push_back(nullptr);
    std::string start = directory.empty() ? bbs.bbs().string() : directory;

    int pipe_ends[2] = {-1, -1};
    if (output == ProgramOutput::closed_pipe) {
        if (pipe(pipe_ends) != 0)
            return {};
        close(pipe_ends[0]);  // before the child exists: no reader is ever left
    }
    ProgramResult result;
    pid_t child = fork();
    if (child == 0) {
        int out = -1;
        if (output == ProgramOutput::closed_pipe) {
            out = pipe_ends[1];
        } else {
            out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || errors < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(errors, STDERR_FILENO) < 0 || chdir(start.c_str()) != 0)
            _exit(127);
        execve(program.c_str(), argument_pointers.data(), environment_pointers.data());
        _exit(127);
    }
    if (output == ProgramOutput::closed_pipe)
        close(pipe_ends[1]);
    int wait_status = 0;
    if (child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    if (output == ProgramOutput::file)
        result.output = bbs.read(output_path);
    result.errors = bbs.read(errors_path);
    return result;
}
