#include "bench/bench_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::map<std::string, std::string> variables;
    auto add = [&](const std::string& entry) {
        size_t equals = entry.find('=');
        variables[entry.substr(0, equals)] = entry;
    };
    for (char** entry = environ; *entry != nullptr; ++entry)
        add(*entry);
    for (const auto& entry : extra)
        add(entry);
    std::vector<std::string> merged;
    for (const auto& [name, entry] : variables)
        merged.push_back(entry);
    return merged;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    for (auto& word : words)
        result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

// The child's own peak resident memory and processor time, from /proc while it is stopped at its
// exit (its children's time is added to its own only once they are reaped, which has happened by
// then; /proc/<pid>/stat keeps the two apart).
void read_exit_figures(pid_t child, RunMeasure& measure) {
    std::string directory = "/proc/" + std::to_string(child);
    std::ifstream status(directory + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            measure.peak_rss_kib = std::stol(line.substr(6));
    std::ifstream stat_file(directory + "/stat");
    std::string stat_text((std::istreambuf_iterator<char>(stat_file)),
                          std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses: state is field 3, utime 14, stime 15.
    std::istringstream fields(stat_text.substr(stat_text.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back(value);
    if (values.size() > 12)
        measure.cpu_seconds =
            (std::stod(values[11]) + std::stod(values[12])) / sysconf(_SC_CLK_TCK);
}

[[noreturn]] void exec_child(const ChildRun& run, std::vector<std::string>& argv,
                             std::vector<std::string>& environment) {
    int output = open(run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(output, 2) < 0 || chdir(run.directory.c_str()) != 0)
        _exit(126);
    if (run.watch_memory && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(126);
    std::vector<char*> argument_pointers = pointers(argv);
    std::vector<char*> environment_pointers = pointers(environment);
    execvpe(argv[0].c_str(), argument_pointers.data(), environment_pointers.data());
    _exit(127);
}

// Waits for the traced child: lets it run through its signals and reads its memory at the exit
// stop.
int wait_traced(pid_t child, RunMeasure& measure) {
    int status = 0;
    bool options_set = false;
    for (;;) {
        if (waitpid(child, &status, 0) != child)
            throw std::runtime_error("waitpid failed");
        if (WIFEXITED(status) || WIFSIGNALED(status))
            return status;
        if (!WIFSTOPPED(status))
            continue;
        int signal = WSTOPSIG(status);
        int deliver = 0;
        if (!options_set && signal == SIGTRAP) {
            // The stop after execve: from now on only the exit stop matters.
            ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
            options_set = true;
        } else if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
            read_exit_figures(child, measure);
        } else {
            deliver = signal;
        }
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
}

}  // namespace

RunMeasure run_child(const ChildRun& run) {
    std::vector<std::string> argv = run.argv;
    std::vector<std::string> environment = merged_environment(run.environment);
    RunMeasure measure;
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0)
        exec_child(run, argv, environment);
    int status = 0;
    if (run.watch_memory) {
        status = wait_traced(child, measure);
    } else if (waitpid(child, &status, 0) != child) {
        throw std::runtime_error("waitpid failed");
    }
    auto end = std::chrono::steady_clock::now();
    measure.seconds = std::chrono::duration<double>(end - start).count();
    measure.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return measure;
}

FlushMeasure read_strace_summary(const std::filesystem::path& summary) {
    // strace -c -w: "% time  seconds  usecs/call  calls  errors  syscall" rows and a "total" row.
    FlushMeasure measure;
    std::ifstream in(summary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        if (fields.size() >= 5 && fields.back() == "total") {
            measure.seconds = std::stod(fields[1]);
            measure.calls = std::stol(fields[3]);
            measure.valid = true;
        }
    }
    return measure;
}

void settle_disk() {
    sync();
}
