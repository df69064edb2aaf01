/*
 * Runs the executable once to its end and gathers its exit status, standard output and standard
 * error. run_program prepares the environment, the arguments and the receiving end of the output
 * before fork, so the child has little left to do but redirect, change directory and execute.
 * Terminal output is drained before waitpid, while file output and the errors are read back after
 * it from two files in the root of the tree.
 */
#include "testsupport/program_run.h"

#include <fcntl.h>
#include <stdlib.h>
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
    // Extras are applied in order, so a later one wins over an earlier one of the same name.
    // "LC_ALL=" leaves an empty variable, while "LC_ALL" takes it out.
    for (const std::string& extra : extra_environment) {
        const bool removal = extra.find('=') == std::string::npos;
        // The name keeps its equals sign, so that removing "PATH" compares with "PATH=" and spares
        // an entry such as "PATHS=x".
        std::string name = removal ? extra + "=" : extra.substr(0, extra.find('=') + 1);
        std::erase_if(environment,
                      [&](const std::string& entry) { return entry.starts_with(name); });
        if (!removal)
            environment.push_back(extra);
    }
    return environment;
}

ProgramResult run_program(const ScratchBbs& bbs, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra_environment, ProgramOutput output,
                          const std::string& directory) {
    const fs::path output_path = bbs.root() / "stdout";
    const fs::path errors_path = bbs.root() / "stderr";
    // The pointer arrays below point into these strings, so neither vector of strings may change
    // once its pointers are taken.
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

    // The child's standard output when it is no file: the writing end, opened here so that the
    // reading end can be gone before the child starts.
    int given_out = -1;
    int terminal_side = -1;
    if (output == ProgramOutput::closed_pipe) {
        int pipe_ends[2] = {-1, -1};
        if (pipe(pipe_ends) != 0)
            return {};
        // Closed before fork, so the child inherits no reading end either and its writes meet a
        // broken pipe.
        close(pipe_ends[0]);
        given_out = pipe_ends[1];
    } else if (output == ProgramOutput::terminal || output == ProgramOutput::hung_up) {
        terminal_side = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal_side < 0 || grantpt(terminal_side) != 0 || unlockpt(terminal_side) != 0)
            return {};
        // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
        given_out = open(ptsname(terminal_side), O_RDWR | O_NOCTTY);
        if (given_out < 0)
            return {};
        if (output == ProgramOutput::hung_up) {
            close(terminal_side);
            terminal_side = -1;
        }
    }
    ProgramResult result;
    pid_t child = fork();
    if (child == 0) {
        int out = given_out >= 0 ? given_out
                                 : open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || errors < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(errors, STDERR_FILENO) < 0 || chdir(start.c_str()) != 0)
            _exit(127);
        execve(program.c_str(), argument_pointers.data(), environment_pointers.data());
        _exit(127);
    }
    // The parent must give up its copy before reading: while it held the terminal open, the read
    // loop below would not see the end.
    if (given_out >= 0)
        close(given_out);
    if (terminal_side >= 0) {
        // Read while the program runs (a terminal holds little); EIO once its side is closed.
        char buffer[4096];
        ssize_t count = 0;
        // Reading comes before waitpid because a child blocked on a full terminal would not exit.
        while ((count = read(terminal_side, buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<size_t>(count));
        close(terminal_side);
    }
    int wait_status = 0;
    // A failed fork, a failed wait and a death by signal leave status at -1.
    if (child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    // For the other kinds a stdout file could only stem from an earlier run, so it is not read.
    if (output == ProgramOutput::file)
        result.output = bbs.read(output_path);
    result.errors = bbs.read(errors_path);
    return result;
}
