// Runs of the real kestran executable as child processes: started alone or several at once, killed
// with SIGKILL at a moment the test picks, and waited for together with any archiver a killed run
// left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The drives of a scratch tree: DOS_DRIVE_<letter> of each run names the directory.
using DriveMap = std::map<char, std::filesystem::path>;

struct ProgramRun {
    std::filesystem::path program;  // the executable
    DriveMap drives;
    std::filesystem::path start_directory;  // the BBS directory, current at start
    std::string path;                       // PATH, where the archivers are found
    std::filesystem::path output;           // standard output and error go here
};

// The words as execve takes them: pointers into the strings, then a null pointer. The strings
// must outlive the pointers.
std::vector<char*> exec_pointers(std::vector<std::string>& words);

// Starts the run: standard input from /dev/null, the test's environment without its own
// DOS_DRIVE_ variables, then the drives and PATH of the run. The child's pid, or -1.
pid_t start_program(const ProgramRun& run);

// How a child ended.
struct ProgramEnd {
    bool exited = false;  // false: it died of a signal (or could not be waited for)
    int status = -1;      // its exit status when it exited
    int signal = 0;       // the signal that ended it
};
ProgramEnd wait_program(pid_t child);

// True while the child has not ended; it is not reaped.
bool still_running(pid_t child);

// Polls condition (about every 50 microseconds) until it holds or the child ends or the limit has
// passed. True when condition held while the child was still running.
bool wait_while_running(pid_t child, const std::function<bool()>& condition,
                        std::chrono::milliseconds limit);

// Makes this process the new parent of its descendants' orphans (an archiver whose run was
// killed), so that wait_for_orphans can wait until none of them can still touch a tree.
void adopt_orphans();
// Waits for and reaps every remaining child of this process.
void wait_for_orphans();

// Reads a whole file ("" when missing).
std::string file_text(const std::filesystem::path& path);
