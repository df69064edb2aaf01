#include "host/block_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

bool write_text(DosFile file, const std::string& text) {
    return dos_write(file, text.data(), text.size()) == static_cast<long>(text.size());
}

// A listing or .EXT the BBS owns must stay what it was to the BBS: its mode, and a symbolic link
// stays a link to the file that gets the new content.
TEST(ReplaceFileContents, KeepsTheModeAndALinkAndLeavesTheFileOnFailure) {
    ScratchBbs bbs;
    bbs.start();
    bbs.write(bbs.data() / "real" / "FNEWS.DIR", "old");
    fs::permissions(bbs.data() / "real" / "FNEWS.DIR",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(bbs.data() / "real" / "FNEWS.DIR", bbs.data() / "FNEWS.DIR");

    EXPECT_FALSE(replace_file_contents("C:\\BBS\\DATA\\FNEWS.DIR", [](DosFile file) {
        return write_text(file, "half") && false;
    }));
    EXPECT_EQ(bbs.read(bbs.data() / "real" / "FNEWS.DIR"), "old");

    ASSERT_TRUE(replace_file_contents("C:\\BBS\\DATA\\FNEWS.DIR",
                                      [](DosFile file) { return write_text(file, "new"); }));
    EXPECT_TRUE(fs::is_symlink(bbs.data() / "FNEWS.DIR"));
    EXPECT_EQ(bbs.read(bbs.data() / "real" / "FNEWS.DIR"), "new");
    struct stat status;
    ASSERT_EQ(stat((bbs.data() / "real" / "FNEWS.DIR").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(bbs.data() / "real"))
        entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1u) << "no temporary is left";
}

}  // namespace
