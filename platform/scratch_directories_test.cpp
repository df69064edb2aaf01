// Scratch directories: private on creation, removed whole without ever following a link out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

class PlatformScratch : public ::testing::Test {
  protected:
    void SetUp() override { tree.start(); }
    ScratchBbs tree;
};

TEST_F(PlatformScratch, APrivateDirectoryIsNewAndOnlyTheOwnersWhateverTheUmask) {
    mode_t mask = umask(0277);
    bool made = dos_make_private_directory("D:\\FIDO\\IN\\X1");
    umask(mask);
    ASSERT_TRUE(made);
    struct stat status;
    ASSERT_EQ(stat(tree.host("d/fido/in/x1").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_FALSE(dos_make_private_directory("D:\\FIDO\\IN\\x1")) << "exists in another spelling";
    tree.write(tree.import_dir() / "file", "x");
    EXPECT_FALSE(dos_make_private_directory("D:\\FIDO\\IN\\FILE"));
    EXPECT_FALSE(dos_make_private_directory("D:\\FIDO\\NONE\\X"));
}

TEST_F(PlatformScratch, RemovingATreeTakesEverythingBelowButNeverFollowsALink) {
    fs::path outside = tree.host("outside");
    tree.write(outside / "precious", "keep me");
    fs::path scratch = tree.import_dir() / "x1";
    tree.write(scratch / "FILE_ID.DIZ", "text");
    tree.write(scratch / "deep/er/still/file", "x");
    fs::create_symlink(outside, scratch / "link-to-dir");
    fs::create_symlink(outside / "precious", scratch / "deep/link-to-file");
    fs::create_symlink(scratch / "nowhere", scratch / "dangling");
    // An archiver may leave directories the owner can neither read nor write.
    tree.write(scratch / "locked/inner/file", "x");
    chmod((scratch / "locked/inner").c_str(), 0);
    chmod((scratch / "locked").c_str(), 0500);

    EXPECT_TRUE(dos_remove_directory_tree("D:\\FIDO\\IN\\X1"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch)));
    EXPECT_EQ(tree.read(outside / "precious"), "keep me");
    EXPECT_TRUE(dos_remove_directory_tree("D:\\FIDO\\IN\\X1")) << "gone already";
    EXPECT_TRUE(dos_remove_directory_tree("D:\\FIDO\\NONE\\X1"));
}

TEST_F(PlatformScratch, ALinkGivenAsTheTreeIsRemovedAsALinkAndAFileIsRefused) {
    fs::path outside = tree.host("outside");
    tree.write(outside / "precious", "keep me");
    fs::create_symlink(outside, tree.import_dir() / "x1");
    EXPECT_TRUE(dos_remove_directory_tree("D:\\FIDO\\IN\\X1"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.import_dir() / "x1")));
    EXPECT_EQ(tree.read(outside / "precious"), "keep me");

    tree.write(tree.import_dir() / "plain", "x");
    EXPECT_FALSE(dos_remove_directory_tree("D:\\FIDO\\IN\\PLAIN"));
    EXPECT_TRUE(fs::exists(tree.import_dir() / "plain"));
    EXPECT_FALSE(dos_remove_directory_tree("D:\\")) << "never a drive's root";
    EXPECT_TRUE(fs::exists(tree.import_dir()));
}

}  // namespace
