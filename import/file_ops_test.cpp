#include "import/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "D:\\FIDO\\IN\\FOO.ZIP";
constexpr const char* kDestination = "C:\\FILES\\FOO.ZIP";

// Places the source's data under the destination's name; linked tells how.
bool place(const char* source, const char* destination, bool* linked = nullptr) {
    bool made_link = false;
    bool placed = place_file_data(source, destination, made_link);
    if (linked != nullptr)
        *linked = made_link;
    return placed;
}

// A source with bytes that differ from chunk to chunk.
std::string data_of(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 20480) & 0xFF);
    return bytes;
}

class FileOps : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        fs::create_directories(files());
    }

    fs::path files() const { return bbs.host("c/files"); }
    fs::path source() const { return bbs.import_dir() / "FOO.ZIP"; }
    fs::path destination() const { return files() / "foo.zip"; }

    bool hide(const fs::path& path) const {
        return setxattr(path.c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0;
    }

    ScratchBbs bbs;
};

TEST_F(FileOps, CopiesWholeFilesByLinkAndByBytes) {
    for (bool linked : {true, false}) {
        for (size_t size : {size_t{0}, size_t{1}, size_t{20480}, size_t{20481}, size_t{100000}}) {
            std::string label = std::to_string(size) + (linked ? " linked" : " copied");
            std::string data = data_of(size);
            bbs.write(source(), data);
            fs::remove(destination());
            bbs.console.clear();
            dos_reset_faults();
            if (!linked)
                dos_fail_operation_on(DosOperation::link, "");

            bool made_link = !linked;
            EXPECT_TRUE(place(kSource, kDestination, &made_link)) << label;
            EXPECT_EQ(made_link, linked) << label;
            EXPECT_EQ(bbs.read(destination()), data) << label;
            EXPECT_EQ(bbs.read(source()), data) << label;
            EXPECT_EQ(fs::hard_link_count(destination()), linked ? 2u : 1u) << label;
            EXPECT_EQ(bbs.console, "") << label;
        }
    }
}

TEST_F(FileOps, AHiddenOrReadOnlySourceGivesANormalDestination) {
    bbs.write(source(), "data");
    fs::permissions(source(), fs::perms::owner_read);
    EXPECT_TRUE(place(kSource, kDestination));
    ASSERT_EQ(dos_find(kDestination, 0).size(), 1u);
    EXPECT_EQ(dos_find(kDestination, 0)[0].attributes, 0u) << "the destination is writable";

    fs::remove(destination());
    fs::remove(source());
    bbs.write(source(), "data");
    if (!hide(source()))
        GTEST_SKIP() << "no user extended attributes here";
    EXPECT_TRUE(place(kSource, kDestination));
    EXPECT_EQ(bbs.read(destination()), "data");
    EXPECT_EQ(dos_find(kDestination, 0).size(), 1u) << "the destination is not hidden";
}

TEST_F(FileOps, RefusedCopiesLeaveEverythingAsItWas) {
    bbs.write(source(), "new data");
    bbs.write(files() / "other.zip", "old data");

    // The same path twice.
    EXPECT_FALSE(place(kSource, kSource));
    EXPECT_EQ(bbs.read(source()), "new data");
    EXPECT_EQ(bbs.console, "");

    // An existing destination, also under another spelling.
    for (const char* destination : {"C:\\FILES\\OTHER.ZIP", "c:\\files\\Other.zip"}) {
        bbs.console.clear();
        EXPECT_FALSE(place(kSource, destination)) << destination;
        EXPECT_EQ(bbs.read(files() / "other.zip"), "old data") << destination;
        EXPECT_EQ(bbs.console, "") << destination;
    }

    // A name the directory search does not see still exists: it is never written through, by
    // link or by copy.
    bbs.write(bbs.root() / "outside", "keep");
    fs::create_symlink(bbs.root() / "outside", files() / "link.zip");
    for (bool byte_copy : {false, true}) {
        if (byte_copy)
            dos_fail_operation_on(DosOperation::link, "");
        bbs.console.clear();
        EXPECT_FALSE(place(kSource, "C:\\FILES\\LINK.ZIP"));
        EXPECT_EQ(bbs.read(bbs.root() / "outside"), "keep");
        EXPECT_TRUE(fs::is_symlink(files() / "link.zip"));
        EXPECT_EQ(bbs.console, "");
    }

    // A missing source.
    bbs.console.clear();
    EXPECT_FALSE(place("D:\\FIDO\\IN\\GONE.ZIP", kDestination));
    EXPECT_FALSE(bbs.exists(destination()));
    EXPECT_EQ(bbs.console, "");
    EXPECT_EQ(bbs.read(source()), "new data");
}

TEST_F(FileOps, AFailureLeavesNoDestinationAndTheSourceWhole) {
    static const struct {
        DosOperation operation;
        const char* path_suffix;
        bool byte_copy;  // links fail, so that the data is copied
    } cases[] = {
        {DosOperation::open_read, "in/foo.zip", false},
        {DosOperation::read, "in/foo.zip", true},
        {DosOperation::write, "files/foo.zip", true},
        {DosOperation::flush, "files/foo.zip", true},
        {DosOperation::close, "files/foo.zip", true},
        {DosOperation::create_new, "files/foo.zip", true},
    };
    const std::string data = data_of(50000);
    for (const auto& c : cases) {
        std::string label = std::to_string(static_cast<int>(c.operation)) + " " + c.path_suffix +
                            (c.byte_copy ? " bytes" : " link");
        bbs.write(source(), data);
        dos_reset_faults();
        if (c.byte_copy)
            dos_fail_operation_on(DosOperation::link, "");
        dos_fail_operation_on(c.operation, c.path_suffix);
        bbs.console.clear();

        EXPECT_FALSE(place(kSource, kDestination)) << label;
        EXPECT_TRUE(fs::is_empty(files())) << label;
        EXPECT_EQ(bbs.read(source()), data) << label;
        EXPECT_EQ(bbs.console, "") << label;
        fs::remove(destination());
    }
}

TEST_F(FileOps, ExistsSeesNormalAndHiddenFilesOnly) {
    bbs.write(source(), "x");
    bbs.write(bbs.import_dir() / "HIDDEN.ZIP", "x");
    fs::create_directories(bbs.import_dir() / "SUBDIR");
    EXPECT_TRUE(file_exists(kSource));
    EXPECT_TRUE(file_exists("D:\\FIDO\\IN\\foo.zip"));
    EXPECT_TRUE(file_exists("D:\\FIDO\\IN\\*.ZIP"));
    EXPECT_FALSE(file_exists("D:\\FIDO\\IN\\SUBDIR"));
    EXPECT_FALSE(file_exists("D:\\FIDO\\IN\\BAR.ZIP"));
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
    delete_file(kSource);
    EXPECT_FALSE(bbs.exists(source()));
    EXPECT_EQ(bbs.read(bbs.import_dir() / "BAR.ZIP"), "y");
    EXPECT_EQ(bbs.console, "");
}

}  // namespace
