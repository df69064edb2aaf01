// Fault injection: counting, the n-th operation, every later one, one kind on one path, a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace {

// Exercises the fault hook through ordinary dos_ calls on a scratch directory tree that SetUp
// starts anew for each test. Most tests arm a fault by operation number or by kind and path, run a
// short sequence whose numbering is known, then check both the returned error values and the bytes
// left on the host. Operation numbers run on until a reset or a new start, so adding or removing
// one counted call shifts every later number in that test.
class PlatformFaults : public ::testing::Test {
  protected:
    void SetUp() override { tree.start(); }
    // Creates DATA\<name> (new), writes the two parts separately and closes; true when all
    // succeeded.
    bool write_in_two(const std::string& name, const std::string& first,
                      const std::string& second) {
        // With no faults set this helper uses four operations: create is 1, the two writes are 2
        // and 3, close is 4. Tests pick their fault numbers from that order.
        DosFile file = dos_create_new("DATA\\" + name);
        if (file == kNoFile)
            return false;
        bool written =
            dos_write(file, first.data(), first.size()) == static_cast<long>(first.size());
        // The second write stands left of && so that it runs even when the first one failed.
        written =
            dos_write(file, second.data(), second.size()) == static_cast<long>(second.size()) &&
            written;
        // Closing comes before the test of written, so a failed write does not leak the handle.
        return dos_close(file) && written;
    }
    // Reads the host file outside the counted operations, so it still works while every later
    // operation is set to fail.
    std::string data(const std::string& name) const { return tree.read(tree.data() / name); }
    ScratchBbs tree;
};

TEST_F(PlatformFaults, EveryFileOperationCountsAndNothingElse) {
    tree.write(tree.data() / "a.dat", "abc");
    DosFile file = dos_open_read_write("DATA\\A.DAT");  // 1
    char buffer[4];
    dos_read(file, buffer, 3);                 // 2
    dos_seek(file, 0);                         // 3
    dos_file_length(file);                     // 4
    dos_set_length(file, 1);                   // 5
    dos_flush(file);                           // 6
    dos_close(file);                           // 7
    dos_find("DATA\\*.*", 0);                  // 8
    dos_file_time("DATA\\A.DAT");              // 9
    dos_rename("DATA\\A.DAT", "DATA\\B.DAT");  // 10
    dos_link("DATA\\B.DAT", "DATA\\C.DAT");    // 11
    dos_flush_directory("DATA");               // 12
    dos_delete("DATA\\C.DAT");                 // 13
    // An open on an unmapped drive takes a number too, although it cannot succeed.
    dos_open_read("E:\\UNMAPPED");             // 14
    // From here to the console write nothing may count: paths, the current directory, clock, pause
    // and console are not file operations.
    dos_host_path("DATA\\B.DAT");
    dos_change_directory("DATA");
    dos_current_directory(2);
    dos_time();
    dos_today();
    dos_pause(1);
    dos_console_write("x", 1);
    EXPECT_EQ(dos_operation_count(), 14);
    dos_reset_faults();
    EXPECT_EQ(dos_operation_count(), 0);
}

TEST_F(PlatformFaults, TheDurabilityServicesCountOnceEachAndLocksDoNot) {
    tree.write(tree.data() / "a.dat", "abc");
    dos_file_change_time("DATA\\A.DAT");                          // 1
    DosFile file = dos_open_or_create_as_spelled("DATA\\B.dat");  // 2
    dos_close(file);                                              // 3
    dos_flush_file_system("DATA\\B.dat");                         // 4
    dos_flush_directory_of("DATA\\B.dat");                        // 5
    // A replacement takes one number to begin and one to commit or abandon, whatever steps it
    // performs inside.
    file = dos_begin_replacement("DATA\\A.DAT");                  // 6
    dos_commit_replacement(file);                                 // 7
    file = dos_begin_replacement("DATA\\A.DAT");                  // 8
    dos_abandon_replacement(file);                                // 9
    dos_remove_stale_replacements("DATA");                        // 10
    std::string made = dos_make_scratch_directory("DATA");        // 11
    dos_remove_directory_tree(made);                              // 12
    dos_run_limited("no-such-program", {}, DosRunLimits{});       // 13
    DosDirectoryLock lock;
    dos_lock_directories({"DATA"}, 0, nullptr, lock);
    dos_unlock_directories(lock);
    EXPECT_EQ(dos_operation_count(), 13);
}

TEST_F(PlatformFaults, TheNthOperationFailsWithEioAndLeavesTheFileAlone) {
    // Operation 2 is the first write. It fails without moving the file position, so operation 3
    // puts "two" at the start of the file.
    dos_fail_operation(2, false);
    errno = 0;
    EXPECT_FALSE(write_in_two("x.dat", "one", "two"));
    EXPECT_EQ(data("x.dat"), "two") << "the first write failed, the second went through";

    tree.write(tree.data() / "keep.dat", "keep");
    for (long n : {1L, 2L}) {
        dos_reset_faults();
        dos_fail_operation(n, false);
        // Cleared so that the EIO seen below can only come from this round's failure.
        errno = 0;
        DosFile file = dos_open_or_create_as_spelled("DATA\\KEEP.DAT");
        if (n == 1) {
            EXPECT_EQ(file, kNoFile);
            EXPECT_EQ(errno, EIO);
        } else {
            ASSERT_NE(file, kNoFile);
            EXPECT_EQ(dos_write(file, "z", 1), -1);
            EXPECT_EQ(errno, EIO);
            dos_close(file);
        }
    }
    EXPECT_EQ(data("keep.dat"), "keep") << "the writes never happened";

    tree.write(tree.data() / "stay.dat", "stay");
    dos_reset_faults();
    dos_fail_operation(1, false);
    EXPECT_FALSE(dos_delete("DATA\\STAY.DAT"));
    // Setting a new number does not restart the count: the delete was 1, so the rename is 2 and
    // the create below is 3.
    dos_fail_operation(2, false);
    EXPECT_FALSE(dos_rename("DATA\\STAY.DAT", "DATA\\MOVED.DAT"));
    dos_fail_operation(3, false);
    EXPECT_EQ(dos_create_new("DATA\\NEW.DAT"), kNoFile);
    EXPECT_EQ(data("stay.dat"), "stay");
    EXPECT_FALSE(tree.exists(tree.data() / "moved.dat"));
    EXPECT_FALSE(tree.exists(tree.data() / "new.dat"));
}

TEST_F(PlatformFaults, EveryLaterOperationFailsAsOnAFullDisk) {
    dos_fail_operation(3, true);
    DosFile file = dos_create_new("DATA\\FULL.DAT");  // 1
    ASSERT_NE(file, kNoFile);
    EXPECT_EQ(dos_write(file, "ok", 2), 2);   // 2
    EXPECT_EQ(dos_write(file, "no", 2), -1);  // 3
    EXPECT_EQ(dos_write(file, "no", 2), -1);  // 4
    EXPECT_FALSE(dos_close(file));            // 5
    EXPECT_EQ(fcntl(file, F_GETFD), -1) << "the handle is released all the same";
    EXPECT_EQ(dos_open_read("DATA\\FULL.DAT"), kNoFile);
    // A failed find looks like an empty directory; the same search after the reset finds the file.
    EXPECT_TRUE(dos_find("DATA\\*.*", 0).empty());
    EXPECT_EQ(data("full.dat"), "ok");
    dos_reset_faults();
    EXPECT_EQ(dos_find("DATA\\*.*", 0).size(), 1u);
}

TEST_F(PlatformFaults, OneKindOfOperationOnOnePathSuffix) {
    // The suffix is matched against the host path, hence the forward slash, and without regard to
    // case.
    dos_fail_operation_on(DosOperation::write, "DATA/LISTING.DIR");
    EXPECT_FALSE(write_in_two("LISTING.DIR", "a", "b"));
    EXPECT_TRUE(write_in_two("OTHER.DIR", "a", "b"));
    EXPECT_EQ(data("listing.dir"), "") << "created, but never written";
    EXPECT_EQ(data("other.dir"), "ab");
    DosFile file = dos_open_read("DATA\\LISTING.DIR");
    EXPECT_NE(file, kNoFile) << "other kinds on the same path still work";
    EXPECT_TRUE(dos_close(file));

    // Rules add up: the write rule above stays in force beside this one.
    dos_fail_operation_on(DosOperation::read, "in/foo.tic");
    tree.write_tic("foo.tic", "AREA X\r\n");
    DosTextStream stream;
    stream.file = dos_open_read("D:\\FIDO\\IN\\FOO.TIC");
    ASSERT_NE(stream.file, kNoFile);
    char piece[80];
    EXPECT_FALSE(dos_read_text_piece(stream, piece, sizeof piece));
    dos_close(stream.file);

    dos_fail_operation_on(DosOperation::rename, "out.zip");
    tree.write_tic("in.zip", "z");
    EXPECT_FALSE(dos_rename("D:\\FIDO\\IN\\IN.ZIP", "D:\\FIDO\\OUT.ZIP")) << "matches the target";
    EXPECT_TRUE(tree.exists(tree.import_dir() / "in.zip"));
}

TEST_F(PlatformFaults, CrashEndsTheProcessBeforeTheOperation) {
    // The block runs in a child process, so the exit and its fault setting do not reach the test
    // itself. Create is 1, "first" is 2, and the process ends at 3 before "second" is written. A
    // plain crash undoes nothing, so "first" stays although it was never flushed.
    EXPECT_EXIT(
        {
            dos_crash_at_operation(3, 42);
            write_in_two("CRASH.DAT", "first", "second");
        },
        ::testing::ExitedWithCode(42), "");
    EXPECT_EQ(data("crash.dat"), "first");
}

TEST_F(PlatformFaults, TestStartClearsEveryHook) {
    dos_fail_operation(1, true);
    dos_fail_operation_on(DosOperation::open_read, "");
    // Without the clearing done here the create would fail as operation 1. The final count of 4
    // also shows that numbering began again.
    tree.start();
    EXPECT_TRUE(write_in_two("FINE.DAT", "a", "b"));
    EXPECT_EQ(dos_operation_count(), 4);
}

}  // namespace
