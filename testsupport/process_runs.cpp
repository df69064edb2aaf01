/*
 * Starts a child with fork and execve, watches it while it runs and turns its wait status into a
 * ProgramEnd. start_program returns the pid at once; still_running and wait_while_running look at
 * the child without reaping it, so wait_program can still collect its end afterwards.
 * adopt_orphans has to come before a run is killed for that run's descendants to become children
 * here, and wait_for_orphans comes after wait_program, since it reaps whatever child it finds.
 */
#include "testsupport/process_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> run_environment(const ProgramRun& run) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        // The inherited PATH and drives are left out instead of being followed by a second entry
        // of the same name, because a lookup usually stops at the first match.
        if (text.rfind("DOS_DRIVE_", 0) == 0 || text.rfind("PATH=", 0) == 0)
            continue;
        environment.push_back(text);
    }
    for (const auto& [letter, directory] : run.drives)
        environment.push_back(std::string("DOS_DRIVE_") + letter + "=" + directory.string());
    environment.push_back("PATH=" + run.path);
    return environment;
}

}  // namespace

std::vector<char*> exec_pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    // The loop variable is a reference so that data() points into the caller's vector; a copy
    // would leave dangling pointers.
    for (std::string& word : words)
        result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

pid_t start_program(const ProgramRun& run) {
    std::vector<std::string> environment = run_environment(run);
    std::vector<std::string> arguments = {run.program.string()};
    // Everything the child needs is prepared before fork: the test binary may run threads.
    std::vector<char*> environment_pointers = exec_pointers(environment);
    std::vector<char*> argument_pointers = exec_pointers(arguments);
    pid_t child = fork();
    if (child != 0)
        return child;
    int input = open("/dev/null", O_RDONLY);
    int output = open(run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 126 marks a failed setup and 127 a failed execve. _exit keeps the child from flushing
    // stdio buffers copied from the parent.
    if (input < 0 || output < 0 || dup2(input, STDIN_FILENO) < 0 ||
        dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0 ||
        chdir(run.start_directory.c_str()) != 0)
        _exit(126);
    execve(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
    _exit(127);
}

ProgramEnd wait_program(pid_t child) {
    ProgramEnd end;
    int wait_status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &wait_status, 0);
    } while (waited < 0 && errno == EINTR);
    // The untouched ProgramEnd, with exited false and signal 0, differs from a death by signal,
    // where signal is not 0.
    if (waited != child)
        return end;
    if (WIFEXITED(wait_status)) {
        end.exited = true;
        end.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        end.signal = WTERMSIG(wait_status);
    }
    return end;
}

bool still_running(pid_t child) {
    siginfo_t info{};
    // With WNOHANG a running child gives success and si_pid 0; WNOWAIT leaves an ended child's
    // status for wait_program.
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

bool wait_while_running(pid_t child, const std::function<bool()>& condition,
                        std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!still_running(child))
            return false;
        // The child is looked at again because it may have ended while condition was being
        // evaluated.
        if (condition())
            return still_running(child);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
}

void adopt_orphans() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void wait_for_orphans() {
    for (;;) {
        // Ends with ECHILD once no child is left; an interrupted wait is repeated.
        pid_t waited = waitpid(-1, nullptr, 0);
        if (waited < 0 && errno != EINTR)
            return;
    }
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
