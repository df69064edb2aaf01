/*
 * Forks and executes the kestran binary, on request as user 65534 and with chosen paths bound
 * read-only, and hands back its exit status and both output streams. The parent prepares the
 * program, argument and environment arrays; the child redirects its streams, mounts, drops its
 * user and changes directory, in that order, before execve. Two queries tell a caller beforehand
 * whether the process has the rights for this.
 */
#include "testsupport/unprivileged_run.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "testsupport/process_runs.h"

namespace fs = std::filesystem;

namespace {

// In the child: its own mount namespace, with the paths bound read-only onto themselves. Mounts
// made here never reach the test's own namespace (propagation is made private first).
bool mount_read_only(const std::vector<std::string>& paths) {
    if (paths.empty())
        return true;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    // Binding a path onto itself makes it a mount point with flags of its own. The first call
    // ignores a read-only flag, so a second one remounts the bind with it.
    for (const std::string& path : paths)
        if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return false;
    return true;
}

bool become_nobody() {
    // The groups go first, because setresuid gives up the root rights that changing them needs.
    // Setting the real, effective and saved ids together leaves no id to return to root with.
    return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
           setresuid(kNobody, kNobody, kNobody) == 0;
}

}  // namespace

std::string unprivileged_runs_unavailable() {
    return geteuid() == 0 ? "" : "only root can run the program as another user here";
}

bool read_only_mounts_available() {
    // The probe runs once per process; later calls return the stored answer.
    static const bool available = [] {
        if (geteuid() != 0)
            return false;
        const fs::path probe =
            fs::temp_directory_path() / ("kestran-mount-" + std::to_string(getpid()));
        fs::create_directories(probe);
        pid_t child = fork();
        // Root passes permission checks whatever the mode bits say, so a refused write here shows
        // that the mount itself is read-only.
        if (child == 0)
            _exit(mount_read_only({probe.string()}) && access(probe.c_str(), W_OK) != 0 ? 0 : 1);
        int status = 0;
        bool mounted = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                       WEXITSTATUS(status) == 0;
        fs::remove(probe);
        return mounted;
    }();
    return available;
}

ProgramResult run_program_launch(const ScratchBbs& bbs, const ProgramLaunch& launch) {
    const fs::path output_path = bbs.root() / "stdout";
    const fs::path errors_path = bbs.root() / "stderr";
    // The build may lie where another user cannot reach (a CI checkout in a directory of mode
    // 0700): such a run starts a copy in a directory of its own that every user can read.
    fs::path program = KESTRAN_BINARY;
    fs::path copied_to;
    if (launch.as_nobody) {
        std::string pattern = (fs::temp_directory_path() / "kestran-bin-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            copied_to = pattern;
            // mkdtemp creates the directory with mode 0700, which would shut out user 65534.
            fs::permissions(copied_to, fs::perms(0755));
            program = copied_to / "kestran";
            fs::copy_file(KESTRAN_BINARY, program);
            fs::permissions(program, fs::perms(0755));
        }
    }
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environment = launch.environment;
    std::vector<std::string> read_only;
    for (const fs::path& path : launch.read_only)
        read_only.push_back(path.string());
    const std::string start =
        launch.directory.empty() ? bbs.bbs().string() : launch.directory.string();
    // Everything the child needs is prepared before fork: the test binary may run threads.
    std::vector<char*> argument_pointers = exec_pointers(words);
    std::vector<char*> environment_pointers = exec_pointers(environment);
    ProgramResult result;
    pid_t child = fork();
    if (child == 0) {
        int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int input = open("/dev/null", O_RDONLY);
        // The output files are already open, so the run can write to them after losing its rights.
        // Mounting needs root and precedes the drop; chdir follows it, so the start directory must
        // be reachable for the final user.
        if (out < 0 || errors < 0 || input < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(errors, STDERR_FILENO) < 0 || dup2(input, STDIN_FILENO) < 0 ||
            !mount_read_only(read_only) || (launch.as_nobody && !become_nobody()) ||
            chdir(start.c_str()) != 0)
            _exit(127);
        execve(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
        // Reached only when execve fails; _exit skips the exit handlers and buffered output
        // inherited from the test.
        _exit(127);
    }
    int wait_status = 0;
    if (child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    result.output = bbs.read(output_path);
    result.errors = bbs.read(errors_path);
    if (!copied_to.empty())
        fs::remove_all(copied_to);
    return result;
}

void open_tree_for_reading(const ScratchBbs& bbs) {
    fs::permissions(bbs.root(), fs::perms(0755));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(bbs.root())) {
        // Setting permissions follows a link and would change its target, possibly outside the
        // tree.
        if (entry.is_symlink())
            continue;
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    }
}
