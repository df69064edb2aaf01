// Whole runs on a BBS in the form WWIV 5 on Linux leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "run/run.h"
#include "testsupport/archives.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/wwiv5_bbs.h"

namespace fs = std::filesystem;

namespace {

// The file in the directory of that name in any case, or the name itself when there is none.
fs::path found(const fs::path& directory, const std::string& name) {
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(directory, ignored)) {
        std::string candidate = item.path().filename().string();
        if (candidate.size() == name.size() &&
            std::equal(candidate.begin(), candidate.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return item.path();
    }
    return directory / name;
}

class Wwiv5Tree : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        bbs.write_standard_tree();
    }

    int run() {
        int status = run_kestran();
        dos_console_flush();
        return status;
    }

    Wwiv5Bbs bbs;
};

TEST_F(Wwiv5Tree, ALowerCaseTagReachesALowerCaseDirectoryThroughUnixPaths) {
    ASSERT_TRUE(require_tool("zip"));
    ASSERT_TRUE(make_zip(bbs.import_dir() / "FNEWS50.ZIP",
                         {{"FILE_ID.DIZ", "Fidonews issue 50\r\nThe second line\r\n", ""}}));
    bbs.write_tic("FNEWS50.TIC", "Area fidonews\nFile FNEWS50.ZIP\nDesc From the TIC\n");

    ASSERT_EQ(run(), 0);

    EXPECT_TRUE(bbs.exists(bbs.host("/home/bbs/files/fnews/fnews50.zip"))) << bbs.console();
    EXPECT_FALSE(bbs.exists(bbs.import_dir() / "FNEWS50.ZIP"));
    EXPECT_FALSE(bbs.exists(bbs.import_dir() / "FNEWS50.TIC"));
    // The listing lies in the data directory named "data" below the main directory, and the
    // description came through ARCHIVER.DAT's unzip (CONFIG.DAT has no archivers).
    ParsedListing listing = parse_listing(bbs.read(found(bbs.data(), "fnews.dir")));
    ASSERT_EQ(listing.entries.size(), 1u) << bbs.console();
    EXPECT_EQ(listing.entries[0].file_name, listing_form("FNEWS50", "ZIP"));
    EXPECT_EQ(listing.entries[0].description, "Fidonews issue 50");
    ParsedExt ext = parse_ext(bbs.read(found(bbs.data(), "fnews.ext")));
    ASSERT_EQ(ext.entries.size(), 1u);
    EXPECT_EQ(ext.entries[0].second.find("The second line"), 0u);
}

TEST_F(Wwiv5Tree, ADownloadPathWithoutTrailingSeparatorAndAnyCaseOfDirectoryName) {
    bbs.write(bbs.import_dir() / "TOOL.TXT", "a plain file");
    bbs.write_tic("TOOL.TIC", "Area DosUtils\nFile TOOL.TXT\nDesc A tool\n");

    ASSERT_EQ(run(), 0);

    EXPECT_EQ(bbs.read(bbs.host("/home/bbs/files/utils/tool.txt")), "a plain file")
        << bbs.console();
    EXPECT_TRUE(fs::is_empty(bbs.import_dir()));
    ParsedListing listing = parse_listing(bbs.read(found(bbs.data(), "utils.dir")));
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].description, "A tool");
}

}  // namespace
