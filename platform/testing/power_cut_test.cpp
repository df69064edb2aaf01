// Power cuts, observed: in a forked child the layer is cut off at an operation, and the tree it
// leaves holds exactly what was flushed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>

#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

// Each test lays out a host tree, lets a forked child change it through the layer under DOS paths,
// and then checks from the parent, by host paths, what the cut left. The fixture's cut() arms the
// model before the steps, so it knows every change and flush they make, and reports whether the
// child ended with this status. What the tree helper wrote beforehand counts as already on disk:
// it is the state an unflushed change falls back to.
constexpr int kCutStatus = 42;

// Steps run in the child; each returns through the layer only.
void write_file(const std::string& path, const std::string& bytes, bool flush) {
    // An existing file is opened rather than made anew, so it keeps its inode and the other names
    // linked to it see the write.
    DosFile file = dos_open_read_write(path);
    if (file == kNoFile)
        file = dos_create_new(path);
    // Without this a shorter text would keep the old tail: "new" over "first" would read "newst".
    dos_set_length(file, 0);
    dos_write(file, bytes.data(), bytes.size());
    // This covers the bytes only; the name of a file created above needs dos_flush_directory as
    // well.
    if (flush)
        dos_flush(file);
    dos_close(file);
}

class PlatformPowerCut : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.start();
        tree.write(tree.data() / "a.dat", "old");
    }
    // Runs steps in a child that asks for the cut first and has it at operation at (0: the
    // operation after the steps). True when the child ended by the cut.
    bool cut(const std::function<void()>& steps, long at = 0) {
        return run_in_child([&] {
                   dos_reset_faults();
                   // The model notes nothing while no cut is asked for, so even a cut after the
                   // steps is asked for before them. LONG_MAX is an operation the steps never
                   // reach.
                   dos_power_cut_at_operation(at == 0 ? LONG_MAX : at, kCutStatus);
                   steps();
                   if (at == 0) {
                       // The cut is moved to the very next operation: after 7 operations it is set
                       // at 8, which is the dos_find below. The cut comes before its operation,
                       // and a search changes nothing anyway.
                       dos_power_cut_at_operation(dos_operation_count() + 1, kCutStatus);
                       dos_find("C:\\BBS\\DATA\\*.*", 0);
                   }
                   // Reached only if no cut happened; 0 differs from kCutStatus, so cut() returns
                   // false.
                   return 0;
               }) == kCutStatus;
    }
    std::string data(const std::string& name) const { return tree.read(tree.data() / name); }
    // symlink_status does not follow links, so a dangling link still counts as present.
    bool has(const fs::path& path) const { return fs::exists(fs::symlink_status(path)); }
    // Equal numbers show that two names lead to one file, which equal contents could not prove.
    static ino_t inode(const fs::path& path) {
        struct stat status = {};
        lstat(path.c_str(), &status);
        return status.st_ino;
    }
    std::vector<std::string> names(const fs::path& directory) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(directory))
            found.push_back(entry.path().filename().string());
        // directory_iterator promises no order; sorting lets the result be compared with a literal
        // list.
        std::sort(found.begin(), found.end());
        return found;
    }
    ScratchBbs tree;
};

TEST_F(PlatformPowerCut, AWriteNotFlushedIsLostAndAFlushedOneSurvives) {
    tree.write(tree.data() / "b.dat", "old");
    ASSERT_TRUE(cut([] {
        write_file("C:\\BBS\\DATA\\A.DAT", "lost", false);
        write_file("C:\\BBS\\DATA\\B.DAT", "first", true);
        // Both the cut to length 0 and the write are undone, back to the flush one line up, not to
        // "old".
        write_file("C:\\BBS\\DATA\\B.DAT", "second, unflushed", false);
    }));
    EXPECT_EQ(data("a.dat"), "old");
    EXPECT_EQ(data("b.dat"), "first") << "as at its last flush";
}

// One flush of the file system stands for a flush of each file on it, not for their names.
TEST_F(PlatformPowerCut, AFileSystemFlushKeepsTheBytesOfEveryFileButNoName) {
    tree.write(tree.data() / "b.dat", "old");
    ASSERT_TRUE(cut([] {
        write_file("C:\\BBS\\DATA\\A.DAT", "kept by the file system flush", false);
        write_file("C:\\BBS\\DATA\\NEW.DAT", "its name was never flushed", false);
        ASSERT_TRUE(dos_flush_file_system("C:\\BBS\\DATA\\A.DAT"));
        // Written after the file system flush, so that flush does not cover it and B.DAT falls
        // back to "old".
        write_file("C:\\BBS\\DATA\\B.DAT", "after it", false);
    }));
    EXPECT_EQ(data("a.dat"), "kept by the file system flush");
    EXPECT_EQ(data("b.dat"), "old");
    EXPECT_FALSE(has(tree.data() / "new.dat"));
}

TEST_F(PlatformPowerCut, TheCutComesBeforeItsOperation) {
    // 1 open, 2 cut, 3 write, 4 flush: the cut at 4 leaves the write unflushed.
    ASSERT_TRUE(cut([] { write_file("C:\\BBS\\DATA\\A.DAT", "new", true); }, 4));
    EXPECT_EQ(data("a.dat"), "old");
    // The flush, operation 4, is now done; the cut falls on operation 5, the close, which is
    // therefore not needed for the bytes to last.
    ASSERT_TRUE(cut([] { write_file("C:\\BBS\\DATA\\A.DAT", "new", true); }, 5));
    EXPECT_EQ(data("a.dat"), "new");
}

TEST_F(PlatformPowerCut, ACreatedFileNeedsItsDirectoryFlushedAndItsBytesFlushed) {
    ASSERT_TRUE(cut([] {
        write_file("D:\\FIDO\\IN\\GONE.DAT", "flushed, directory not", true);
        write_file("C:\\BBS\\DATA\\EMPTY.DAT", "never flushed", false);
        write_file("C:\\BBS\\DATA\\WHOLE.DAT", "flushed", true);
        // Keeps the names EMPTY.DAT and WHOLE.DAT, but no bytes: EMPTY.DAT survives with length 0.
        // GONE.DAT is in another directory and LATE.DAT comes later, so both names are lost
        // although their bytes were flushed.
        dos_flush_directory("C:\\BBS\\DATA");
        write_file("C:\\BBS\\DATA\\LATE.DAT", "after the directory flush", true);
    }));
    EXPECT_FALSE(has(tree.import_dir() / "gone.dat"));
    EXPECT_TRUE(has(tree.data() / "empty.dat"));
    EXPECT_EQ(data("empty.dat"), "");
    EXPECT_EQ(data("whole.dat"), "flushed");
    EXPECT_FALSE(has(tree.data() / "late.dat"));
    EXPECT_EQ(data("a.dat"), "old");
}

TEST_F(PlatformPowerCut, RenamesAndDeletesAreUndoneUntilTheDirectoryIsFlushed) {
    static const struct {
        const char* what;
        bool flush_directory;
    } cases[] = {{"unflushed", false}, {"flushed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Laid out anew each round, c.dat removed included, so that neither case depends on what
        // the other left.
        tree.write(tree.data() / "a.dat", "old");
        tree.write(tree.data() / "b.dat", "bee");
        tree.write(tree.import_dir() / "foo.zip", "zip");
        fs::remove(tree.data() / "c.dat");
        ASSERT_TRUE(cut([&] {
            write_file("C:\\BBS\\DATA\\NEW.TMP", "new", true);
            dos_rename("C:\\BBS\\DATA\\NEW.TMP", "C:\\BBS\\DATA\\A.DAT");
            dos_rename("C:\\BBS\\DATA\\B.DAT", "C:\\BBS\\DATA\\C.DAT");
            dos_delete("D:\\FIDO\\IN\\FOO.ZIP");
            if (c.flush_directory) {
                dos_flush_directory("C:\\BBS\\DATA");
                // FOO.ZIP was deleted from a different directory, so its removal needs a flush of
                // its own.
                dos_flush_directory("D:\\FIDO\\IN");
            }
        }));
        // NEW.TMP shows up in neither case: unflushed, its creation is undone; flushed, it has
        // become a.dat.
        EXPECT_EQ(names(tree.data()),
                  (std::vector<std::string>{"a.dat", c.flush_directory ? "c.dat" : "b.dat"}));
        // The new bytes were flushed in both cases; what decides is whether the name a.dat was
        // made to lead to them.
        EXPECT_EQ(data("a.dat"), c.flush_directory ? "new" : "old");
        EXPECT_EQ(has(tree.data() / "b.dat"), !c.flush_directory);
        EXPECT_EQ(data(c.flush_directory ? "c.dat" : "b.dat"), "bee");
        EXPECT_EQ(has(tree.data() / "c.dat"), c.flush_directory);
        EXPECT_EQ(has(tree.import_dir() / "foo.zip"), !c.flush_directory);
        if (!c.flush_directory) {
            EXPECT_EQ(tree.read(tree.import_dir() / "foo.zip"), "zip");
        }
    }
}

TEST_F(PlatformPowerCut, NamesThatSharedAFileShareItAgain) {
    fs::create_hard_link(tree.data() / "a.dat", tree.data() / "twin.dat");
    ASSERT_TRUE(cut([] {
        write_file("C:\\BBS\\DATA\\TWIN.DAT", "unflushed through the twin", false);
        dos_link("C:\\BBS\\DATA\\A.DAT", "C:\\BBS\\DATA\\THIRD.DAT");
        dos_delete("C:\\BBS\\DATA\\A.DAT");
        dos_delete("C:\\BBS\\DATA\\TWIN.DAT");
        // The source does not exist, so this link fails; a change noted for a call that then fails
        // must not upset the restoring.
        dos_link("D:\\FIDO\\IN\\NONE", "D:\\FIDO\\IN\\X");
    }));
    EXPECT_FALSE(has(tree.data() / "third.dat"));
    EXPECT_EQ(data("a.dat"), "old");
    // Both names were deleted, so restoring each as a separate copy would give the right text but
    // two inodes.
    EXPECT_EQ(inode(tree.data() / "a.dat"), inode(tree.data() / "twin.dat"));

    // Goes on from the tree the first cut left, where a.dat and twin.dat share a file again.
    ASSERT_TRUE(cut([] {
        dos_link("C:\\BBS\\DATA\\A.DAT", "C:\\BBS\\DATA\\THIRD.DAT");
        dos_flush_directory("C:\\BBS\\DATA");
        // Comes after the directory flush, so it is undone: twin.dat must rejoin the file that
        // a.dat and the now lasting third.dat share.
        dos_delete("C:\\BBS\\DATA\\TWIN.DAT");
    }));
    EXPECT_EQ(inode(tree.data() / "a.dat"), inode(tree.data() / "third.dat"));
    EXPECT_EQ(inode(tree.data() / "a.dat"), inode(tree.data() / "twin.dat"));
    EXPECT_EQ(data("third.dat"), "old");
}

TEST_F(PlatformPowerCut, ACommittedReplacementSurvivesAndAnOpenOneLeavesNoTrace) {
    tree.write(tree.data() / "b.dat", "old b");
    ASSERT_TRUE(cut([] {
        DosFile file = dos_begin_replacement("C:\\BBS\\DATA\\A.DAT");
        dos_write(file, "new a", 5);
        // No flush is asked for here, so the commit itself has to make both the bytes and the name
        // last.
        dos_commit_replacement(file);
        file = dos_begin_replacement("C:\\BBS\\DATA\\B.DAT");
        dos_write(file, "new b", 5);
        // Flushed but never committed: b.dat keeps its old text, and the list of names below shows
        // that no temporary file stays behind.
        dos_flush(file);
    }));
    EXPECT_EQ(data("a.dat"), "new a");
    EXPECT_EQ(data("b.dat"), "old b");
    EXPECT_EQ(names(tree.data()), (std::vector<std::string>{"a.dat", "b.dat"}));
}

TEST_F(PlatformPowerCut, ScratchDirectoriesVanishAndRemovedTreesComeBack) {
    tree.write(tree.import_dir() / "old/inner/file.txt", "inner");
    ASSERT_TRUE(cut([] {
        const std::string scratch = dos_make_scratch_directory("D:\\FIDO\\IN");
        write_file(scratch + "\\FILE_ID.DIZ", "text", true);
        // Flushes the names inside the scratch directory, but its own name in IN is never flushed,
        // so it vanishes with everything in it.
        dos_flush_directory(scratch);
        dos_remove_directory_tree("D:\\FIDO\\IN\\OLD");
    }));
    EXPECT_EQ(names(tree.import_dir()), std::vector<std::string>{"old"});
    EXPECT_EQ(tree.read(tree.import_dir() / "old/inner/file.txt"), "inner");
}

// The counterpart to the tests above: with no cut armed, an unflushed write stays when the child
// ends normally.
TEST_F(PlatformPowerCut, NoCutAskedForLeavesTheChangesAsTheyAre) {
    EXPECT_EQ(run_in_child([] {
                  dos_reset_faults();
                  write_file("C:\\BBS\\DATA\\A.DAT", "kept", false);
                  return 0;
              }),
              0);
    EXPECT_EQ(data("a.dat"), "kept");
}

}  // namespace
