// Limited runs with small shell scripts: the deadline ends the whole group, nothing to read, the
// file size limit, captured output, no terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// Puts shell scripts into a scratch bin folder at the head of PATH and runs them through
// dos_run_limited, as real processes under real time limits. A test writes its script first, then
// runs it, then compares the result, the wall time left in seconds and any pid file the script
// wrote. Those pid files are how a test learns which processes to look for afterwards. PATH and
// the termination handlers belong to the whole test process, so they are put back after each test.
class PlatformLimitedRun : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_path = getenv("PATH") ? getenv("PATH") : "";
        tree.start();
        fs::create_directories(tree.host("bin"));
        // The scratch folder comes first so that a script wins over a system command of the same
        // name; the old path stays behind it because the scripts themselves need sleep, head, grep
        // and others.
        setenv("PATH", (tree.host("bin").string() + ":" + saved_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        // Also done for tests that caught no signal: a failed ASSERT leaves the signal test before
        // its own release, and a recorded signal would keep later runs from starting.
        dos_release_termination_signals();
    }
    // The program is started by execve and not through a shell, so the script needs both its #!
    // line and the execute permission.
    void script(const std::string& name, const std::string& body) {
        tree.write(tree.host("bin/" + name), "#!/bin/sh\n" + body);
        fs::permissions(tree.host("bin/" + name), fs::perms(0755));
    }
    // Every script gets the same two arguments, the second with a space in it to show that
    // arguments are not split. Each call overwrites seconds, so a test must check the time before
    // it runs again.
    DosRunResult run(const std::string& name, DosRunLimits limits = {}) {
        auto start = std::chrono::steady_clock::now();
        DosRunResult result = dos_run_limited(name, {"one", "two words"}, limits);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }
    // True when the process is gone (or only a zombie waiting for its reaper).
    static bool is_gone(pid_t pid) {
        // Up to 100 looks 20 ms apart, so a process has about two seconds to go before it counts
        // as still running.
        for (int i = 0; i < 100; ++i) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line))
                return true;
            // The name in brackets may itself hold a bracket, so the state is looked for after the
            // last one: "412 (sleep) Z 1" has " Z " there.
            size_t close = line.rfind(')');
            if (close != std::string::npos && line.compare(close + 1, 3, " Z ") == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ScratchBbs tree;
    std::string saved_path;
    double seconds = 0;
};

TEST_F(PlatformLimitedRun, TheDeadlineEndsTheWholeGroupIncludingABackgroundGrandchild) {
    fs::path pid_file = tree.host("grandchild.pid");
    script("hang", "sleep 30 &\necho $! > '" + pid_file.string() + "'\necho started\nsleep 30\n");
    DosRunLimits limits;
    limits.timeout_seconds = 1;
    DosRunResult result = run("hang", limits);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.status, -1) << "ended by a signal";
    EXPECT_EQ(result.output, "started\n");
    // Slightly under the one second deadline to leave room for timing; the upper bound is far
    // below the 30 seconds either sleep would take.
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 5.0);
    pid_t grandchild = std::atoi(tree.read(pid_file).c_str());
    // An empty pid file gives 0, and /proc/0 does not exist, so is_gone would pass without having
    // looked at any process.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(is_gone(grandchild));
}

TEST_F(PlatformLimitedRun, AChildIgnoringTheRequestToEndIsKilledAfterTheGrace) {
    // An ignored signal stays ignored across exec, so the sleep ignores SIGTERM as well as the
    // shell. Only the SIGKILL after the half second of grace ends them, about 1.5 seconds into the
    // run.
    script("stubborn", "trap '' TERM\necho stubborn\nsleep 30\necho never\n");
    DosRunLimits limits;
    limits.timeout_seconds = 1;
    DosRunResult result = run("stubborn", limits);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.output, "stubborn\n");
    EXPECT_LT(seconds, 5.0);
}

TEST_F(PlatformLimitedRun, WhatTheChildLeftRunningIsEndedWhenItReturns) {
    fs::path pid_file = tree.host("left.pid");
    script("leaves", "sleep 30 &\necho $! > '" + pid_file.string() + "'\nexit 3\n");
    DosRunResult result = run("leaves");
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 3);
    EXPECT_LT(seconds, 5.0) << "the leftover holding the output pipe is not waited for";
    EXPECT_TRUE(is_gone(std::atoi(tree.read(pid_file).c_str())));
}

TEST_F(PlatformLimitedRun, StandardInputIsAtItsEndAndThereIsNoTerminal) {
    // Fields 5 and 6 of the stat line are the process group and the session. Both equal the
    // shell's own pid only because the child called setsid before its exec, which also leaves it
    // without a terminal to open as /dev/tty.
    script("asks",
           "if read answer; then echo \"read $answer\"; else echo eof; fi\n"
           "tty\n"
           "if (exec 3</dev/tty) 2>/dev/null; then echo terminal; else echo no-terminal; fi\n"
           "set -- $(cut -d' ' -f5,6 /proc/$$/stat)\n"
           "[ \"$1\" = $$ ] && [ \"$2\" = $$ ] && echo own-session\n");
    DosRunLimits limits;
    limits.timeout_seconds = 10;
    DosRunResult result = run("asks", limits);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.output, "eof\nnot a tty\nno-terminal\nown-session\n");
    EXPECT_LT(seconds, 5.0);
}

// The console ignores a closed pipe and a hangup; the archiver starts with neither ignored.
TEST_F(PlatformLimitedRun, TheProgramStartsWithNoSignalIgnored) {
    script("signals", "grep SigIgn /proc/$$/status\n");
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved_pipe, saved_hangup;
    sigaction(SIGPIPE, &ignore, &saved_pipe);
    sigaction(SIGHUP, &ignore, &saved_hangup);
    DosRunResult result = run("signals");
    // Put back before the check, so that the ignored signals do not reach later tests.
    sigaction(SIGPIPE, &saved_pipe, nullptr);
    sigaction(SIGHUP, &saved_hangup, nullptr);
    EXPECT_EQ(result.output, "SigIgn:\t0000000000000000\n");
}

TEST_F(PlatformLimitedRun, AFileIsStoppedAtTheSizeLimit) {
    // The script asks for 2 MiB and the limit left at its default cuts the file at 1 MiB. The
    // signal for passing the limit ends head alone, so the shell goes on to its echo. The shell
    // may report the ended command on the same pipe, so the output is searched and not compared
    // whole.
    script("big", "head -c 2097152 /dev/zero > big.out\necho after\n");
    DosRunLimits limits;
    limits.directory = "C:\\BBS\\DATA";
    DosRunResult result = run("big", limits);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(fs::file_size(tree.data() / "big.out"), 1u << 20);
    EXPECT_NE(result.output.find("after\n"), std::string::npos) << "only the writer was stopped";
}

TEST_F(PlatformLimitedRun, BothStreamsAreCapturedInOrderUpToTheBound) {
    script("talks", "echo out\necho err >&2\necho \"[$1] [$2]\"\npwd\nexit 7\n");
    DosRunLimits limits;
    limits.directory = "C:\\BBS\\DATA\\";
    DosRunResult result = run("talks", limits);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.output,
              "out\nerr\n[one] [two words]\n" + fs::canonical(tree.data()).string() + "\n");

    // Three million bytes are more than the pipe's 1 MiB at most, so the writer would block if
    // reading stopped at the bound. The first read keeps 1000 bytes; after that the room left is 0
    // and the rest, "done" included, is read and dropped.
    script("floods", "head -c 3000000 /dev/zero | tr '\\000' x\necho done >&2\n");
    limits.max_output = 1000;
    result = run("floods", limits);
    EXPECT_EQ(result.status, 0) << "the flood was read and dropped, never blocking the child";
    EXPECT_EQ(result.output, std::string(1000, 'x'));
}

TEST_F(PlatformLimitedRun, NothingStartsWithoutAProgramOrDirectoryOrWhenTheOperationFails) {
    script("fine", "echo fine\n");
    EXPECT_FALSE(run("absent").started);
    DosRunLimits limits;
    limits.directory = "C:\\NOWHERE";
    DosRunResult result = run("fine", limits);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.status, -1);
    dos_fail_operation_on(DosOperation::run_limited, "/fine");
    EXPECT_FALSE(run("fine").started);
    dos_reset_faults();
    result = run("fine");
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.output, "fine\n");
    // A whole limited run counts as one operation, however many system calls it makes.
    EXPECT_EQ(dos_operation_count(), 1);
}

// A daemon that leaves the archiver's session (and forks once more) is ended with the archiver,
// whether that ends by itself or at its deadline; a child the process had before is left alone.
TEST_F(PlatformLimitedRun, NothingTheArchiverStartedOutlivesItEvenInASessionOfItsOwn) {
    // Started before the first run, so it is in the list of earlier children that end_descendants
    // passes over.
    pid_t earlier = fork();
    if (earlier == 0) {
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        // Reached only if the exec fails; _exit keeps the forked copy from going on with the tests
        // or running the exit handlers of its parent.
        _exit(127);
    }
    ASSERT_GT(earlier, 0);
    static const struct {
        const char* name;
        const char* after;  // what the archiver does once its daemon runs
        int timeout_seconds;
    } cases[] = {
        {"returns", "echo done\n", 10},
        {"hangs", "echo done\nsleep 30\n", 1},
    };
    for (const auto& c : cases) {
        const fs::path daemon_pid = tree.host(std::string(c.name) + ".daemon");
        const fs::path inner_pid = tree.host(std::string(c.name) + ".inner");
        // The daemon keeps the output pipe open: the run must not wait for it to end.
        script(c.name, "setsid sh -c 'sleep 30 & echo $! > " + inner_pid.string() + "; echo $$ > " +
                           daemon_pid.string() + "; wait' &\n" + "while [ ! -s " +
                           daemon_pid.string() + " ]; do sleep 0.01; done\n" + c.after);
        DosRunLimits limits;
        limits.timeout_seconds = c.timeout_seconds;
        DosRunResult result = run(c.name, limits);
        EXPECT_TRUE(result.started) << c.name;
        EXPECT_EQ(result.output, "done\n") << c.name;
        EXPECT_EQ(result.timed_out, c.timeout_seconds == 1) << c.name;
        EXPECT_LT(seconds, c.timeout_seconds + 1.5) << c.name;
        for (const fs::path& pid_file : {daemon_pid, inner_pid}) {
            pid_t pid = std::atoi(tree.read(pid_file).c_str());
            ASSERT_GT(pid, 0) << c.name;
            // Stricter than is_gone: signal 0 still succeeds on a zombie, so ESRCH shows that the
            // process was reaped as well as killed.
            EXPECT_EQ(kill(pid, 0), -1) << c.name << ": " << pid_file << " still there";
            EXPECT_EQ(errno, ESRCH) << c.name << ": ended and reaped";
        }
    }
    EXPECT_EQ(kill(earlier, 0), 0) << "the earlier child is not the archiver's";
    kill(earlier, SIGKILL);
    EXPECT_EQ(waitpid(earlier, nullptr, 0), earlier);
}

TEST_F(PlatformLimitedRun, ATerminationSignalEndsTheRunningArchiverAtOnce) {
    fs::path pid_file = tree.host("sleeper.pid");
    script("long", "echo begun\nsleep 30 &\necho $! > '" + pid_file.string() + "'\nwait\n");
    // Each round must release the handlers at its end, because the next one expects no recorded
    // signal when it starts.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        dos_catch_termination_signals();
        EXPECT_EQ(dos_termination_signal(), 0);
        std::thread sender([signal_number] {
            // Gives the script time to write its output and pid file before the signal; the lower
            // time bound of 0.25 seconds shows that the run really waited for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(getpid(), signal_number);
        });
        DosRunLimits limits;
        limits.timeout_seconds = 20;
        DosRunResult result = run("long", limits);
        sender.join();
        EXPECT_TRUE(result.started) << signal_number;
        EXPECT_TRUE(result.interrupted) << signal_number;
        EXPECT_FALSE(result.timed_out) << signal_number;
        EXPECT_EQ(result.output, "begun\n") << signal_number;
        EXPECT_GE(seconds, 0.25) << signal_number;
        // The wait looks for a recorded signal at least every 50 ms, and the script dies of the
        // SIGTERM passed to its group, so the 20 second limit plays no part.
        EXPECT_LT(seconds, 2.0) << signal_number;
        EXPECT_EQ(dos_termination_signal(), signal_number);
        pid_t sleeper = std::atoi(tree.read(pid_file).c_str());
        ASSERT_GT(sleeper, 0);
        EXPECT_TRUE(is_gone(sleeper)) << signal_number;

        // Once a signal has come, no archiver starts.
        result = run("long", limits);
        EXPECT_FALSE(result.started) << signal_number;
        EXPECT_TRUE(result.interrupted) << signal_number;

        dos_release_termination_signals();
        EXPECT_EQ(dos_termination_signal(), 0);
        struct sigaction current = {};
        sigaction(signal_number, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << signal_number << ": the handler is given back";
    }
}

}  // namespace
