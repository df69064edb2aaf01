#include "host/locked_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/testing/faults.h"
#include "testsupport/lock_holder.h"
#include "testsupport/scratch_bbs.h"

namespace {

const std::string kPath = "C:\\BBS\\DATA\\STATUS.DAT";

bool append_x(std::vector<unsigned char>& bytes) {
    bytes.push_back('x');
    return true;
}

// The BBS's flock is waited for, and the file stays the one the BBS has open: a descriptor taken
// before the update reads the new bytes (no rename).
TEST(LockedFile, AnUpdateWaitsForTheHostsFlockAndChangesTheFileInPlace) {
    ScratchBbs bbs;
    bbs.start();
    bbs.write(bbs.data() / "STATUS.DAT", "abc");
    int before = open((bbs.data() / "STATUS.DAT").c_str(), O_RDONLY);
    ASSERT_GE(before, 0);
    {
        LockHolder holder(bbs.data() / "STATUS.DAT", 700);
        ASSERT_GT(holder.pid, 0);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(update_host_file(kPath, false, append_x), HostFileResult::changed);
        EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  0.5);
    }
    char seen[8] = {};
    EXPECT_EQ(pread(before, seen, sizeof seen, 0), 4);
    EXPECT_EQ(std::string(seen), "abcx");
    // Not held after the update.
    EXPECT_EQ(flock(before, LOCK_EX | LOCK_NB), 0);
    close(before);
}

TEST(LockedFile, ShorterContentIsCutAndAbsentFilesAreMadeOnlyWhenAsked) {
    ScratchBbs bbs;
    bbs.start();
    auto shorten = [](std::vector<unsigned char>& bytes) {
        bytes.resize(1);
        return true;
    };
    EXPECT_EQ(update_host_file(kPath, false, shorten), HostFileResult::absent);
    EXPECT_FALSE(bbs.exists(bbs.data() / "STATUS.DAT"));
    // Made as the program makes every new file on the host: in lower case.
    EXPECT_EQ(update_host_file(kPath, true, append_x), HostFileResult::changed);
    EXPECT_EQ(bbs.read(bbs.data() / "status.dat"), "x");
    std::filesystem::remove(bbs.data() / "status.dat");
    bbs.write(bbs.data() / "STATUS.DAT", "abcdef");
    EXPECT_EQ(update_host_file(kPath, false, shorten), HostFileResult::changed);
    EXPECT_EQ(bbs.read(bbs.data() / "STATUS.DAT"), "a");
    EXPECT_EQ(update_host_file(kPath, false, [](auto&) { return false; }),
              HostFileResult::unchanged);

    dos_fail_operation_on(DosOperation::lock_file, "STATUS.DAT");
    EXPECT_EQ(update_host_file(kPath, false, append_x), HostFileResult::failed);
    dos_reset_faults();
    EXPECT_EQ(bbs.read(bbs.data() / "STATUS.DAT"), "a");
}

}  // namespace
