// A chunk's placement: the file checked is the file placed, by a hard link where the link gives a
// normal file in the download directory, else by a flushed copy.
#include "import/transaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>

#include "host/bytes.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// Two names of one file share an inode number, so comparing numbers tells a hard link from a copy.
// A path that cannot be read gives 0.
ino_t inode_of(const fs::path& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Each test gets its own tree. A test writes the source first, sets the operations that are to
// fail, then calls apply().
class ChunkPlacement : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        fs::create_directories(bbs.host("c/files/news"));
    }

    fs::path source() const { return bbs.import_dir() / "FOO.ZIP"; }
    fs::path placed() const { return bbs.host("c/files/news/foo.zip"); }

    // The length 3 stores the text without its terminating NUL. False means the attribute could
    // not be set, for example on a file system without user attributes.
    bool hide(const fs::path& path) const {
        return setxattr(path.c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0;
    }

    // A chunk of one import: FOO.ZIP of D:\FIDO\IN\ into C:\FILES\NEWS\, listed in FNEWS.DIR.
    Journal chunk() const {
        // The source must already be written: its size is read from disk for the record, and
        // fs::file_size throws when the file is missing.
        PlannedImport import;
        import.tic_path = "D:\\FIDO\\IN\\FOO.TIC";
        import.source_path = "D:\\FIDO\\IN\\FOO.ZIP";
        import.download_directory = "C:\\FILES\\NEWS\\";
        import.file_name = "FOO.ZIP";
        import.listing_path = "C:\\BBS\\DATA\\FNEWS.DIR";
        import.ext_path = "C:\\BBS\\DATA\\FNEWS.EXT";
        copy_text(import.record.file_name, sizeof import.record.file_name,
                  listing_form("FOO", "ZIP").c_str());
        copy_text(import.record.description, sizeof import.record.description, "Foo");
        import.record.size = static_cast<uint32_t>(fs::file_size(source()));
        Journal journal;
        journal.imports.push_back(import);
        return journal;
    }

    // Applies the chunk with its source open as a pass checks it.
    ImportOutcome apply() {
        // Written on every call, because a completed import takes its TIC away and the next case
        // needs one again.
        bbs.write(bbs.import_dir() / "FOO.TIC", "File FOO.ZIP\r\n");
        DosSourceIdentity identity;
        DosFile file = dos_open_source("D:\\FIDO\\IN\\FOO.ZIP", identity);
        EXPECT_NE(file, kNoFile);
        // Sources pair with imports by position, so this one handle belongs to the chunk's only
        // import. It stays open until the call returns.
        std::vector<ImportOutcome> outcomes = apply_chunk(chunk(), {file});
        dos_close(file);
        return outcomes.at(0);
    }

    ScratchBbs bbs;
};

TEST_F(ChunkPlacement, ALinkWhereItGivesANormalFileElseACopy) {
    static const struct {
        const char* label;
        bool hidden;
        bool links_fail;  // as across file systems
        bool linked;
    } cases[] = {
        {"plain", false, false, true},
        {"links fail", false, true, false},
        {"hidden", true, false, false},
    };
    const std::string data(100000, 'd');
    for (const auto& c : cases) {
        fs::remove(placed());
        // A link failure left over from the case before would force a copy in the hidden case too,
        // and hide whether the attribute alone causes it.
        dos_reset_faults();
        bbs.write(source(), data);
        if (c.hidden && !hide(source()))
            GTEST_SKIP() << "no user extended attributes here";
        if (c.links_fail)
            dos_fail_operation_on(DosOperation::link_handle, "");
        // Taken before apply(), which deletes the source; afterwards inode_of would give 0 and no
        // link could be recognised.
        const ino_t source_inode = inode_of(source());

        ImportOutcome outcome = apply();
        EXPECT_TRUE(outcome.completed) << c.label << ": " << outcome.failure;
        EXPECT_EQ(bbs.read(placed()), data) << c.label;
        EXPECT_EQ(inode_of(placed()) == source_inode, c.linked) << c.label;
        EXPECT_FALSE(bbs.exists(source())) << c.label;
        // A hidden file would be in the download directory but never offered.
        std::vector<DosDirectoryEntry> found = dos_find("C:\\FILES\\NEWS\\FOO.ZIP", 0);
        // Stops the test here when nothing is found, since found[0] below needs an entry.
        ASSERT_EQ(found.size(), 1u) << c.label;
        EXPECT_EQ(found[0].attributes, 0u) << c.label;
        // The whole directory is compared with a one-element list, so any second name fails it.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(bbs.host("c/files/news")), {}),
                  std::vector<fs::path>{placed()})
            << c.label << ": no temporary is left";
    }
}

TEST_F(ChunkPlacement, AFileThatCannotBeWrittenIsNotListedAndLeavesNothingBehind) {
    bbs.write(source(), std::string(100000, 'd'));
    dos_fail_operation_on(DosOperation::link_handle, "");
    // Failing the link alone is not enough: the copy would then succeed, as in the "links fail"
    // case above.
    dos_fail_operation_on(DosOperation::copy_handle, "");
    ImportOutcome outcome = apply();
    EXPECT_FALSE(outcome.completed);
    EXPECT_NE(outcome.failure.find("could not write it into 'C:\\FILES\\NEWS\\'"),
              std::string::npos)
        << outcome.failure;
    EXPECT_TRUE(fs::is_empty(bbs.host("c/files/news")));
    EXPECT_EQ(bbs.read(source()), std::string(100000, 'd'));
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "FOO.TIC"));
    // Searching with kDosHidden also finds a listing that was created hidden.
    EXPECT_TRUE(dos_find("C:\\BBS\\DATA\\FNEWS.DIR", kDosHidden).empty());
}

}  // namespace
