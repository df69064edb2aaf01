// Directory locks against a second process: waiting, timing out, getting the lock once the holder
// is gone, and one lock per directory however it is named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/lock_holder.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class PlatformLocks : public ::testing::Test {
  protected:
    void SetUp() override { tree.start(); }
    ScratchBbs tree;
    int waits = 0;
    std::function<void()> count_wait = [this] { ++waits; };
};

TEST_F(PlatformLocks, ASecondLockerWaitsTimesOutAndGetsTheLockOnceTheHolderIsGone) {
    LockHolder holder(tree.data(), 30000);
    ASSERT_GT(holder.pid, 0);
    DosDirectoryLock lock;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dos_lock_directories({"D:\\FIDO\\IN\\", "C:\\BBS\\DATA\\"}, 1, count_wait, lock),
              DosLockResult::timed_out);
    EXPECT_GE(seconds_since(start), 0.9);
    EXPECT_LT(seconds_since(start), 3.0);
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(lock.descriptors.empty());
    // What it took before timing out was let go: the import directory is free.
    int descriptor = open(tree.import_dir().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(flock(descriptor, LOCK_EX | LOCK_NB), 0);
    close(descriptor);

    holder.end();
    waits = 0;
    EXPECT_EQ(dos_lock_directories({"D:\\FIDO\\IN\\", "C:\\BBS\\DATA\\"}, 1, count_wait, lock),
              DosLockResult::locked);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(lock.descriptors.size(), 2u);
    dos_unlock_directories(lock);
    EXPECT_TRUE(lock.descriptors.empty());
}

TEST_F(PlatformLocks, AWaitEndsAsSoonAsTheHolderExits) {
    LockHolder holder(tree.data(), 400);
    ASSERT_GT(holder.pid, 0);
    DosDirectoryLock lock;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dos_lock_directories({"C:\\BBS\\DATA"}, 20, count_wait, lock), DosLockResult::locked);
    EXPECT_LT(seconds_since(start), 5.0);
    EXPECT_EQ(waits, 1);
    dos_unlock_directories(lock);
}

TEST_F(PlatformLocks, TheLockHeldHereShutsOutAnotherProcessUntilReleasedOrDead) {
    fs::create_symlink(tree.data(), tree.host("c/bbs/data-link"));
    DosDirectoryLock lock;
    // Three spellings of one directory: locked once, so this call does not wait for itself.
    ASSERT_EQ(dos_lock_directories({"C:\\BBS\\DATA", "c:\\bbs\\data\\", "C:\\BBS\\DATA-LINK"}, 1,
                                   count_wait, lock),
              DosLockResult::locked);
    EXPECT_EQ(lock.descriptors.size(), 1u);
    EXPECT_EQ(waits, 0);

    auto other_process_locks = [&] {
        pid_t child = fork();
        if (child == 0) {
            DosDirectoryLock other;
            _exit(dos_lock_directories({"C:\\BBS\\DATA"}, 0, nullptr, other) ==
                          DosLockResult::locked
                      ? 0
                      : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(other_process_locks()) << "a forked child shares our lock but opens its own";
    dos_unlock_directories(lock);
    EXPECT_TRUE(other_process_locks());

    // A holder killed outright leaves no lock behind.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t killed = fork();
    if (killed == 0) {
        DosDirectoryLock held;
        char byte =
            dos_lock_directories({"C:\\BBS\\DATA"}, 10, nullptr, held) == DosLockResult::locked
                ? 'y'
                : 'n';
        if (write(ready[1], &byte, 1) == 1)
            pause();
        _exit(0);
    }
    char byte = 'n';
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(other_process_locks());
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    EXPECT_EQ(dos_lock_directories({"C:\\BBS\\DATA"}, 0, count_wait, lock), DosLockResult::locked);
    dos_unlock_directories(lock);
}

TEST_F(PlatformLocks, AMissingDirectoryFailsAndHoldsNothing) {
    DosDirectoryLock lock;
    EXPECT_EQ(dos_lock_directories({"C:\\BBS\\DATA", "C:\\BBS\\NONE"}, 1, count_wait, lock),
              DosLockResult::failed);
    EXPECT_TRUE(lock.descriptors.empty());
    EXPECT_EQ(dos_lock_directories({"X:\\"}, 1, count_wait, lock), DosLockResult::failed);
    int descriptor = open(tree.data().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(flock(descriptor, LOCK_EX | LOCK_NB), 0);
    close(descriptor);
    EXPECT_EQ(dos_operation_count(), 0) << "locks are no file operations";
}

// The host's files are locked the host's way: a flock on the open file, held against another
// process's, given up on a timeout or a signal, and failing as a file operation when told to.
TEST_F(PlatformLocks, AFileLockWaitsForTheHostsFlockAndTakesItOnceReleased) {
    tree.write(tree.data() / "FNEWS.DIR", "listing");
    DosFile file = dos_open_read_write("C:\\BBS\\DATA\\FNEWS.DIR");
    ASSERT_NE(file, kNoFile);
    {
        LockHolder holder(tree.data() / "FNEWS.DIR", 30000);
        ASSERT_GT(holder.pid, 0);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(dos_lock_file(file, DosFileLockKind::shared, 1), DosLockResult::timed_out);
        EXPECT_GE(seconds_since(start), 0.9);
        EXPECT_EQ(dos_lock_file(file, DosFileLockKind::exclusive, 0), DosLockResult::timed_out);
    }
    EXPECT_EQ(dos_lock_file(file, DosFileLockKind::exclusive, 1), DosLockResult::locked);
    // Held by this open file: another open of the file, here or elsewhere, waits for it.
    int other = open((tree.data() / "FNEWS.DIR").c_str(), O_RDONLY);
    EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0);
    dos_unlock_file(file);
    EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
    close(other);

    dos_fail_operation_on(DosOperation::lock_file, "FNEWS.DIR");
    EXPECT_EQ(dos_lock_file(file, DosFileLockKind::exclusive, 1), DosLockResult::failed);
    dos_reset_faults();
    dos_close(file);
}

}  // namespace
