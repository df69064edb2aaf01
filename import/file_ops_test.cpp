/*
 * Checks file_exists and delete_file on a scratch tree, where files are prepared by host path and
 * looked up by DOS path. Attributes are set through the user.DOSATTRIB extended attribute, which
 * not every file system carries.
 */
#include "import/file_ops.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>

#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "D:\\FIDO\\IN\\FOO.ZIP";

class FileOps : public ::testing::Test {
  protected:
    void SetUp() override { bbs.start(); }

    fs::path source() const { return bbs.import_dir() / "FOO.ZIP"; }

    // 0x2 is the DOS hidden bit; the length 3 leaves out the closing NUL.
    bool hide(const fs::path& path) const {
        return setxattr(path.c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0;
    }

    ScratchBbs bbs;
};

TEST_F(FileOps, ExistsSeesNormalAndHiddenFilesOnly) {
    bbs.write(source(), "x");
    bbs.write(bbs.import_dir() / "HIDDEN.ZIP", "x");
    fs::create_directories(bbs.import_dir() / "SUBDIR");
    EXPECT_TRUE(file_exists(kSource));
    EXPECT_TRUE(file_exists("D:\\FIDO\\IN\\foo.zip"));
    EXPECT_TRUE(file_exists("D:\\FIDO\\IN\\*.ZIP"));
    EXPECT_FALSE(file_exists("D:\\FIDO\\IN\\SUBDIR"));
    EXPECT_FALSE(file_exists("D:\\FIDO\\IN\\BAR.ZIP"));
    // Comes after the checks that need no attributes, so those run everywhere.
    if (!hide(bbs.import_dir() / "HIDDEN.ZIP"))
        GTEST_SKIP() << "no user extended attributes here";
    EXPECT_TRUE(file_exists("D:\\FIDO\\IN\\HIDDEN.ZIP"));
    ASSERT_EQ(setxattr((bbs.import_dir() / "HIDDEN.ZIP").c_str(), "user.DOSATTRIB", "0x4", 3, 0),
              0);
    EXPECT_FALSE(file_exists("D:\\FIDO\\IN\\HIDDEN.ZIP")) << "system files are not seen";
}

TEST_F(FileOps, DeleteRemovesOneFileAndIgnoresAMissingOne) {
    bbs.write(source(), "x");
    bbs.write(bbs.import_dir() / "BAR.ZIP", "y");
    delete_file(kSource);
    // The second call finds nothing to delete and must stay silent, as the empty console below
    // shows.
    delete_file(kSource);
    EXPECT_FALSE(bbs.exists(source()));
    EXPECT_EQ(bbs.read(bbs.import_dir() / "BAR.ZIP"), "y");
    EXPECT_EQ(bbs.console, "");
}

}  // namespace
