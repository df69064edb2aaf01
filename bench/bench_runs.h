// Running the contenders of the benchmark as child processes and measuring them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ChildRun {
    std::vector<std::string> argv;         // argv[0] is looked up along PATH when it has no "/"
    std::filesystem::path directory;       // working directory
    std::vector<std::string> environment;  // NAME=value added to (or replacing in) ours
    std::filesystem::path output;          // standard output and error go here
    bool watch_memory = false;             // record the child's own peak resident memory
};

struct RunMeasure {
    double seconds = 0;       // wall time from start to end
    int exit_status = -1;     // -1 when it did not exit normally
    long peak_rss_kib = -1;   // the child's own VmHWM (without its children), when watched
    double cpu_seconds = -1;  // the child's own processor time (without its children), when watched
};

// Runs the child and waits for it. With watch_memory the child is traced only to stop it once at
// its exit, while its memory is still there to be read.
RunMeasure run_child(const ChildRun& run);

// The time a traced run spent in flushing calls (fsync, fdatasync, ...): strace's wall-clock
// summary of the child (not its children, which do not flush), read from the summary file.
struct FlushMeasure {
    double seconds = 0;
    long calls = 0;
    bool valid = false;
};
FlushMeasure read_strace_summary(const std::filesystem::path& summary);

// Flushes every file system, so that each timed run starts with nothing waiting to be written.
void settle_disk();
