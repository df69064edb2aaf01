// Scratch directories: private on creation, removed whole without ever following a link out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// Builds directory trees on the host, asks the platform layer to create or remove them through DOS
// paths, and then checks with std::filesystem what is left. The fixture starts a ScratchBbs for
// each test. In it D:\FIDO\IN is the import directory and C:\BBS\DATA the data directory, so a DOS
// path and a host path in the same test name the same place. The removal tests keep a file outside
// the scratch directory whose survival shows that no link was followed. The creation tests change
// the umask and TMPDIR, which belong to the whole process, and put them back.
class PlatformScratch : public ::testing::Test {
  protected:
    void SetUp() override { tree.start(); }
    ScratchBbs tree;
};

TEST_F(PlatformScratch, RemovingATreeTakesEverythingBelowButNeverFollowsALink) {
    fs::path outside = tree.host("outside");
    tree.write(outside / "precious", "keep me");
    fs::path scratch = tree.import_dir() / "x1";
    // The upper-case file and the lower-case path below it both have to go: the tree is removed by
    // what it holds, not by the spelling of its names.
    tree.write(scratch / "FILE_ID.DIZ", "text");
    tree.write(scratch / "deep/er/still/file", "x");
    fs::create_symlink(outside, scratch / "link-to-dir");
    fs::create_symlink(outside / "precious", scratch / "deep/link-to-file");
    // A link to nowhere is an entry of its own. A removal that asked whether its target exists
    // would skip it and then find the directory not empty.
    fs::create_symlink(scratch / "nowhere", scratch / "dangling");
    // An archiver may leave directories the owner can neither read nor write.
    tree.write(scratch / "locked/inner/file", "x");
    // For an owner without root's privileges, mode 0 prevents listing inner, and 0500 on its
    // parent prevents deleting inner. The call can succeed only if it changes the modes on its way
    // down.
    chmod((scratch / "locked/inner").c_str(), 0);
    chmod((scratch / "locked").c_str(), 0500);

    EXPECT_TRUE(dos_remove_directory_tree("D:\\FIDO\\IN\\X1"));
    // symlink_status looks at the name itself, so even a dangling link left at x1 would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch)));
    EXPECT_EQ(tree.read(outside / "precious"), "keep me");
    EXPECT_TRUE(dos_remove_directory_tree("D:\\FIDO\\IN\\X1")) << "gone already";
    // A missing parent directory counts as already removed too, not as an error.
    EXPECT_TRUE(dos_remove_directory_tree("D:\\FIDO\\NONE\\X1"));
}

// Cleared by the names the archiver was asked for, in the spellings archivers use; whatever else
// it left is removed as a tree is, never following a link out.
TEST_F(PlatformScratch, AScratchDirectoryIsRemovedByTheNamesAskedForOrWhole) {
    fs::path outside = tree.host("outside");
    tree.write(outside / "precious", "keep me");
    const struct {
        const char* label;
        std::vector<std::string> left;  // what the archiver left in it
        bool link;                      // and a link to a directory outside
    } cases[] = {
        {"nothing", {}, false},
        {"both names", {"FILE_ID.DIZ", "DESC.SDI"}, false},
        {"lower case", {"file_id.diz"}, false},
        {"mixed case", {"File_Id.Diz"}, false},
        {"more than asked", {"FILE_ID.DIZ", "deep/er/file"}, true},
    };
    for (const auto& c : cases) {
        fs::path scratch = tree.import_dir() / "x1";
        // Needed for the "nothing" case, where no write below would create the directory. Each
        // round uses x1 again, so it also relies on the round before having removed it.
        fs::create_directories(scratch);
        for (const std::string& name : c.left)
            tree.write(scratch / name, "text");
        if (c.link)
            fs::create_symlink(outside, scratch / "link-to-dir");
        // Both names are passed in every round, so a name that is absent, such as DESC.SDI in
        // "lower case", must not make the call fail.
        EXPECT_TRUE(dos_remove_scratch_directory("D:\\FIDO\\IN\\X1", {"FILE_ID.DIZ", "DESC.SDI"}))
            << c.label;
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch))) << c.label;
        EXPECT_EQ(tree.read(outside / "precious"), "keep me") << c.label;
    }
    EXPECT_TRUE(dos_remove_scratch_directory("D:\\FIDO\\IN\\X1", {"FILE_ID.DIZ"}))
        << "gone already";
}

TEST_F(PlatformScratch, ALinkGivenAsTheTreeIsRemovedAsALinkAndAFileIsRefused) {
    fs::path outside = tree.host("outside");
    tree.write(outside / "precious", "keep me");
    // Here x1 itself is the link, so the removal has to stop at the name it was given instead of
    // descending into outside.
    fs::create_symlink(outside, tree.import_dir() / "x1");
    EXPECT_TRUE(dos_remove_directory_tree("D:\\FIDO\\IN\\X1"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.import_dir() / "x1")));
    EXPECT_EQ(tree.read(outside / "precious"), "keep me");

    tree.write(tree.import_dir() / "plain", "x");
    // A tree removal given a plain file reports failure and leaves the file where it is.
    EXPECT_FALSE(dos_remove_directory_tree("D:\\FIDO\\IN\\PLAIN"));
    EXPECT_TRUE(fs::exists(tree.import_dir() / "plain"));
    EXPECT_FALSE(dos_remove_directory_tree("D:\\")) << "never a drive's root";
    EXPECT_TRUE(fs::exists(tree.import_dir()));
}

TEST_F(PlatformScratch, EachScratchDirectoryIsNewEmptyPrivateAndNeverBlockedByALeftover) {
    // Another user's killed run left the old fixed name behind, unusable for this one.
    fs::create_directories(tree.data() / "kestran.tmp");
    tree.write(tree.data() / "kestran.tmp" / "FILE_ID.DIZ", "stale");
    chmod((tree.data() / "kestran.tmp").c_str(), 0);
    // This mask would turn a plain mkdir with 0700 into 0500 (0700 & ~0277), so the 0700 expected
    // below holds only if the mode does not depend on the umask.
    mode_t mask = umask(0277);
    std::string first = dos_make_scratch_directory("C:\\BBS\\DATA");
    // The trailing backslash must not be doubled: both results are held to the same prefix and
    // length below.
    std::string second = dos_make_scratch_directory("C:\\BBS\\DATA\\");
    umask(mask);
    // Opened again so that the stale file can be read at the end of the test.
    chmod((tree.data() / "kestran.tmp").c_str(), 0700);
    ASSERT_NE(first, "");
    ASSERT_NE(second, "");
    EXPECT_NE(first, second);
    for (const std::string& made : {first, second}) {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(made.rfind("C:\\BBS\\DATA\\kestran-", 0), 0u) << made;
        // Only the length is compared: the X's stand for six characters that differ from one
        // directory to the next.
        EXPECT_EQ(made.size(), std::string("C:\\BBS\\DATA\\kestran-XXXXXX").size()) << made;
        fs::path host = dos_host_path(made);
        EXPECT_EQ(host.parent_path(), tree.data()) << made;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(host))) << made;
        EXPECT_TRUE(fs::is_empty(host)) << made;
        struct stat status;
        ASSERT_EQ(stat(host.c_str(), &status), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so none of those may
        // be set either.
        EXPECT_EQ(status.st_mode & 07777, 0700u) << made;
        EXPECT_EQ(status.st_uid, geteuid()) << made;
    }
    // Where the archiver's file lands, and that the tree goes with it.
    tree.write(fs::path(dos_host_path(first)) / "FILE_ID.DIZ", "fresh");
    // The returned name has to work as the front of a longer DOS path, as a caller would use it.
    DosFile description = dos_open_read(first + "\\FILE_ID.DIZ");
    ASSERT_NE(description, kNoFile);
    dos_close(description);
    EXPECT_TRUE(dos_remove_directory_tree(first));
    EXPECT_FALSE(fs::exists(dos_host_path(first) + "/FILE_ID.DIZ"));
    EXPECT_EQ(tree.read(tree.data() / "kestran.tmp" / "FILE_ID.DIZ"), "stale") << "not touched";

    EXPECT_EQ(dos_make_scratch_directory("C:\\BBS\\NONE"), "");
    EXPECT_EQ(dos_last_error_text(), "No such file or directory");
    tree.write(tree.data() / "plain", "x");
    EXPECT_EQ(dos_make_scratch_directory("C:\\BBS\\DATA\\PLAIN"), "");
    // The parent exists and worked above, so this failure comes from the injected fault alone.
    dos_fail_operation_on(DosOperation::make_scratch_directory, "bbs/data");
    EXPECT_EQ(dos_make_scratch_directory("C:\\BBS\\DATA"), "");
}

TEST_F(PlatformScratch, TheTemporaryDirectoryIsTheSystemsOutsideTheTree) {
    const char* saved = getenv("TMPDIR");
    // Copied, because the pointer from getenv may no longer be valid after setenv.
    std::string saved_value = saved ? saved : "";
    fs::create_directories(tree.host("tmp"));
    setenv("TMPDIR", tree.host("tmp").c_str(), 1);
    std::string temporary = dos_temporary_directory();
    EXPECT_EQ(fs::path(dos_host_path(temporary)), fs::canonical(tree.host("tmp")));
    std::string made = dos_make_scratch_directory(temporary);
    EXPECT_EQ(fs::path(dos_host_path(made)).parent_path(), fs::canonical(tree.host("tmp")));
    // A relative TMPDIR is passed over in favour of /tmp.
    setenv("TMPDIR", "relative/dir", 1);
    EXPECT_EQ(fs::path(dos_host_path(dos_temporary_directory())), fs::canonical("/tmp"));
    // The pointer, not the text, decides: a TMPDIR that was set but empty is set again, and one
    // that was absent is removed.
    if (saved)
        setenv("TMPDIR", saved_value.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace
