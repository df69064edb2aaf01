/*
 * Arms a fault, runs the update and clears the fault again. A crash runs in a forked child, so the
 * test process survives to look at the files left behind.
 */
#include "testsupport/fault_runs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testing/faults.h"

bool update_with_fault(FaultMode mode, long k, const std::function<bool()>& update) {
    if (mode != FaultMode::crash) {
        dos_reset_faults();
        dos_fail_operation(k, mode == FaultMode::fail_from);
        bool result = update();
        dos_reset_faults();
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        dos_reset_faults();
        dos_crash_at_operation(k, 42);
        update();
        // Reached only when the update ends before operation k; status 0 then fails the parent's
        // check for 42.
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42);
    return false;
}
