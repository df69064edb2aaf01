// Running an archiver that can neither hang a run nor flood it: a session of its own, nothing to
// read, a file size limit, its output captured up to a bound, and a deadline for its whole group.
// Nothing it starts outlives it: the program is a child subreaper, so a descendant that left the
// group (setsid) becomes the program's child once its parent is gone, and is ended then.
//
// The file size limit must hold from the child's first instruction and must not touch the
// parent, so the child is made by vfork and sets the limit itself before exec (posix_spawn cannot
// set resource limits, and prlimit after the spawn would race the child's first writes). Between
// fork and exec the child makes only async-signal-safe calls.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_paths.h"

extern char** environ;

namespace {

constexpr int kSliceMilliseconds = 2;
constexpr int kDrainSliceMilliseconds = 50;
constexpr int kPipeCapacity = 1 << 20;
constexpr int kGraceMilliseconds = 500;
// Output may still come from processes that left the group; it is waited for this long at most.
constexpr int kDrainMilliseconds = 1000;
constexpr int kExecFailedStatus = 127;
// Each round ends the program's new children, whose own children it then inherits; a process
// tree deeper than this (or forking faster than it is killed) is left to the system.
constexpr int kDescendantRounds = 1000;

int64_t monotonic_milliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The host directory the program runs in; "" when it does not exist.
std::string run_directory(const std::string& dos_directory) {
    if (dos_directory.empty()) {
        const DriveTable& table = drive_table();
        const Drive& drive = table.drives[table.current_drive];
        return host_path_of(drive.host_root, drive.current);
    }
    ResolvedPath resolved;
    struct stat status;
    if (!resolve_dos_path(dos_directory, resolved) || !resolved.exists ||
        stat(resolved.host.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return "";
    return resolved.host;
}

struct ChildSetup {
    const char* program;
    char* const* argv;
    const char* directory;
    int output;  // write end of the output pipe
    rlim_t max_file_size;
    const std::vector<int>* reset_signals;
    // Set by a child whose exec failed. The vfork child runs in the parent's memory and the parent
    // resumes only once the child has exec'ed or ended, so the parent reads it without a pipe.
    volatile int* exec_error;
};

// The signals an exec would leave ignored: those ignored when the first archiver starts (as the
// program was started, and by its own console) and the two the console ignores in any case. A
// handled signal needs nothing: exec sets it back to its default.
const std::vector<int>& signals_to_reset() {
    static const std::vector<int> signals = [] {
        std::vector<int> ignored = {SIGPIPE, SIGHUP};
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            struct sigaction current = {};
            if (signal_number != SIGPIPE && signal_number != SIGHUP &&
                sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
                ignored.push_back(signal_number);
        }
        return ignored;
    }();
    return signals;
}

[[noreturn]] void become_program(const ChildSetup& setup) {
    setsid();
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number : *setup.reset_signals)
        sigaction(signal_number, &default_action, nullptr);
    sigset_t nothing;
    sigemptyset(&nothing);
    sigprocmask(SIG_SETMASK, &nothing, nullptr);
    rlimit limit{setup.max_file_size, setup.max_file_size};
    int input = open("/dev/null", O_RDONLY);
    bool ready = input >= 0 && dup2(input, STDIN_FILENO) >= 0 &&
                 dup2(setup.output, STDOUT_FILENO) >= 0 && dup2(setup.output, STDERR_FILENO) >= 0 &&
                 setrlimit(RLIMIT_FSIZE, &limit) == 0 && chdir(setup.directory) == 0;
    if (ready)
        execve(setup.program, setup.argv, environ);
    *setup.exec_error = errno == 0 ? ENOEXEC : errno;
    _exit(kExecFailedStatus);
}

// Reads what the pipe holds now into the result (up to its bound). False once the pipe is at its
// end (every writer gone) or broken.
bool read_available(int pipe_end, size_t max_output, std::string& output) {
    char buffer[65536];
    while (true) {
        ssize_t count = read(pipe_end, buffer, sizeof buffer);
        if (count > 0) {
            size_t room = max_output - std::min(max_output, output.size());
            output.append(buffer, std::min(room, static_cast<size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && errno == EAGAIN;
    }
}

// Waits up to milliseconds for output (or its end); false when the pipe has ended.
bool read_for(int pipe_end, int milliseconds, size_t max_output, std::string& output) {
    pollfd watched{pipe_end, POLLIN, 0};
    int ready = poll(&watched, 1, std::max(milliseconds, 0));
    if (ready <= 0)
        return ready == 0 || errno == EINTR;
    return read_available(pipe_end, max_output, output);
}

// True once the child has ended. It is not reaped: as a zombie it keeps its pid, which is also
// its group's id, from being given to another process before the group is ended.
bool has_ended(pid_t child) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

// A descriptor that becomes readable when the child ends, so that the wait for its end needs no
// polling; -1 where the kernel has none (then the wait looks again every few milliseconds).
int process_descriptor(pid_t child) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    (void)child;
    return -1;
#endif
}

// Reads output until the child has ended or the time is up (or, with stop_on_signal, a
// termination signal has been recorded); true when it ended. With a descriptor for the child's end
// only that end is waited for (one wake-up for an archiver's whole run): the pipe holds what an
// archiver says and is emptied every slice in case one says more. A signal cuts a slice short.
bool read_until_end(pid_t child, int child_end, int pipe_end, int64_t until, size_t max_output,
                    std::string& output, bool& pipe_open, bool stop_on_signal) {
    while (!has_ended(child)) {
        int64_t left = until - monotonic_milliseconds();
        if (left <= 0 || (stop_on_signal && dos_termination_signal() != 0))
            return false;
        if (child_end >= 0) {
            pollfd watched{child_end, POLLIN, 0};
            poll(&watched, 1, static_cast<int>(std::min<int64_t>(left, kDrainSliceMilliseconds)));
            if (pipe_open)
                pipe_open = read_available(pipe_end, max_output, output);
        } else if (pipe_open) {
            pipe_open =
                read_for(pipe_end, static_cast<int>(std::min<int64_t>(left, kSliceMilliseconds)),
                         max_output, output);
        } else {
            poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, kSliceMilliseconds)));
        }
    }
    return true;
}

// Whether the process has no child at all, dead or alive (asked without reaping any): the usual
// case before and after an archiver, told without reading every process of the system.
bool has_no_children() {
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT) != 0 &&
           errno == ECHILD;
}

// The process's children now (every process whose parent it is), in no particular order.
std::vector<pid_t> children_of_this_process() {
    std::vector<pid_t> children;
    if (has_no_children())
        return children;
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return children;
    const pid_t self = getpid();
    while (const dirent* item = readdir(processes)) {
        char* end = nullptr;
        long pid = std::strtol(item->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::string stat_path = std::string("/proc/") + item->d_name + "/stat";
        int file =
            retry_on_interrupt([&] { return open(stat_path.c_str(), O_RDONLY | O_CLOEXEC); });
        if (file < 0)
            continue;
        char text[512];
        ssize_t count = retry_on_interrupt([&] { return read(file, text, sizeof text - 1); });
        close(file);
        if (count <= 0)
            continue;
        text[count] = '\0';
        // "pid (name) state ppid ...": the name may hold anything, so the last ")" ends it.
        const char* name_end = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (name_end != nullptr && std::sscanf(name_end + 1, " %c %ld", &state, &parent) == 2 &&
            parent == self)
            children.push_back(static_cast<pid_t>(pid));
    }
    closedir(processes);
    return children;
}

// Kills and reaps every child of the process that is not one of earlier_children, round after
// round, until none is left: what an archiver left behind, in its group or out of it.
void end_descendants(const std::vector<pid_t>& earlier_children) {
    for (int round = 0; round < kDescendantRounds; ++round) {
        std::vector<pid_t> left;
        for (pid_t pid : children_of_this_process())
            if (std::find(earlier_children.begin(), earlier_children.end(), pid) ==
                earlier_children.end())
                left.push_back(pid);
        if (left.empty())
            return;
        // A child, dead or alive, keeps its pid until it is reaped here: no other process is hit.
        for (pid_t pid : left)
            kill(pid, SIGKILL);
        for (pid_t pid : left)
            retry_on_interrupt([&] { return waitpid(pid, nullptr, 0); });
    }
}

// vfork: the child borrows the parent's memory until its exec instead of copying its page tables
// (every later write of the parent would be a page fault); it only makes become_program's calls.
// A function of its own, so that no object of the caller's lives across the vfork.
[[gnu::noinline]] pid_t start_program(const ChildSetup& setup) {
    pid_t child = vfork();
    if (child == 0)
        become_program(setup);
    return child;
}

// From the first archiver on, orphans below the program come to it instead of to init.
void become_subreaper() {
    static const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)done;
}

void collect(pid_t child, int pipe_end, const DosRunLimits& limits,
             const std::vector<pid_t>& earlier_children, DosRunResult& result) {
    // Only the parent's end: the child's writes block as on any pipe.
    fcntl(pipe_end, F_SETFL, O_RDONLY | O_NONBLOCK);
    fcntl(pipe_end, F_SETPIPE_SZ, kPipeCapacity);  // where the system allows it
    bool pipe_open = true;
    int child_end = process_descriptor(child);
    int64_t deadline =
        monotonic_milliseconds() + static_cast<int64_t>(std::max(limits.timeout_seconds, 0)) * 1000;
    if (!read_until_end(child, child_end, pipe_end, deadline, limits.max_output, result.output,
                        pipe_open, true)) {
        if (dos_termination_signal() != 0)
            result.interrupted = true;
        else
            result.timed_out = true;
        kill(-child, SIGTERM);
        read_until_end(child, child_end, pipe_end, monotonic_milliseconds() + kGraceMilliseconds,
                       limits.max_output, result.output, pipe_open, false);
    }
    if (child_end >= 0)
        close(child_end);
    // Whatever is left of the group: the child past its grace, or what it left running.
    kill(-child, SIGKILL);
    int status = 0;
    if (retry_on_interrupt([&] { return waitpid(child, &status, 0); }) == child)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end_descendants(earlier_children);
    int64_t drain_until = monotonic_milliseconds() + kDrainMilliseconds;
    while (pipe_open && monotonic_milliseconds() < drain_until)
        pipe_open = read_for(pipe_end, kSliceMilliseconds, limits.max_output, result.output);
}

}  // namespace

DosRunResult dos_run_limited(const std::string& program, const std::vector<std::string>& arguments,
                             const DosRunLimits& limits) {
    DosRunResult result;
    std::string host_path = find_program(program);
    if (operation_fails(DosOperation::run_limited, host_path))
        return result;
    if (dos_termination_signal() != 0) {
        result.interrupted = true;
        return result;
    }
    std::string directory = run_directory(limits.directory);
    if (host_path.empty() || directory.empty())
        return result;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(host_path.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return result;
    become_subreaper();
    const std::vector<pid_t> earlier_children = children_of_this_process();
    volatile int exec_error = 0;
    ChildSetup setup{host_path.c_str(),
                     argv.data(),
                     directory.c_str(),
                     output[1],
                     static_cast<rlim_t>(std::max<int64_t>(limits.max_file_size, 0)),
                     &signals_to_reset(),
                     &exec_error};
    pid_t child = start_program(setup);
    close(output[1]);
    if (child < 0) {
        close(output[0]);
        return result;
    }
    if (exec_error != 0) {
        int status = 0;
        retry_on_interrupt([&] { return waitpid(child, &status, 0); });
        close(output[0]);
        return result;
    }
    result.started = true;
    collect(child, output[0], limits, earlier_children, result);
    close(output[0]);
    return result;
}
