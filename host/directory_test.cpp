#include "host/directory.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/bytes.h"
#include "platform/dos_testing.h"
#include "run/host_config.h"
#include "run/settings.h"
#include "testsupport/scratch_bbs.h"

namespace {

using Areas = std::vector<std::pair<std::string, std::string>>;    // tag, directory name
using Records = std::vector<std::pair<std::string, std::string>>;  // file name, download path

class Directory : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        host_config = HostConfig{};
        copy_text(host_config.data_directory, sizeof host_config.data_directory, "C:\\BBS\\DATA\\");
    }

    void set_areas(const Areas& areas) {
        reset_settings();
        for (size_t i = 0; i < areas.size(); ++i) {
            copy_text(settings.areas[i].tag, kTagSize, areas[i].first.c_str());
            copy_text(settings.areas[i].directory_name, kDirectoryNameSize,
                      areas[i].second.c_str());
        }
    }

    AreaResolution resolve(const char* area) {
        current_directory_record = DirectoryRecord{};
        return resolve_area(area);
    }

    ScratchBbs bbs;
};

const Records kThreeDirectories = {
    {"SYSOP", "C:\\FILES\\SYSOP\\"}, {"FNEWS", "C:\\FILES\\NEWS\\"}, {"NODES", "D:\\NODES\\"}};

TEST_F(Directory, ResolvesThroughTheAreaTableAndDirsDat) {
    static const struct {
        const char* label;
        Areas areas;
        Records records;
        const char* area;
        const char* download_path;  // null: no directory
    } cases[] = {
        {"plain match",
         {{"FIDONEWS", "FNEWS"}},
         kThreeDirectories,
         "FIDONEWS",
         "C:\\FILES\\NEWS\\"},
        {"last record", {{"NODELIST", "NODES"}}, kThreeDirectories, "NODELIST", "D:\\NODES\\"},
        {"first record", {{"X", "SYSOP"}}, kThreeDirectories, "X", "C:\\FILES\\SYSOP\\"},
        {"lower-case file name in DIRS.DAT",
         {{"FIDONEWS", "FNEWS"}},
         {{"fnews", "C:\\N\\"}},
         "FIDONEWS",
         nullptr},
        {"lower-case area", {{"FIDONEWS", "FNEWS"}}, kThreeDirectories, "fidonews", nullptr},
        {"tag is a prefix of the area",
         {{"FIDO", "FNEWS"}},
         kThreeDirectories,
         "FIDONEWS",
         nullptr},
        {"area is a prefix of the tag",
         {{"FIDONEWS", "FNEWS"}},
         kThreeDirectories,
         "FIDO",
         nullptr},
        {"first of two equal tags",
         {{"FIDONEWS", "FNEWS"}, {"FIDONEWS", "SYSOP"}},
         kThreeDirectories,
         "FIDONEWS",
         "C:\\FILES\\NEWS\\"},
        {"first tag without a record",
         {{"FIDONEWS", "GONE"}, {"FIDONEWS", "SYSOP"}},
         kThreeDirectories,
         "FIDONEWS",
         nullptr},
        {"unknown area", {{"FIDONEWS", "FNEWS"}}, kThreeDirectories, "OTHER", nullptr},
        {"empty area against empty slots", {}, kThreeDirectories, "", nullptr},
        {"empty directory name", {{"EMPTY", ""}}, {{"", "C:\\NOWHERE\\"}}, "EMPTY", nullptr},
        {"directory name longer than the file name field",
         {{"A", "FNEWSXXXX"}},
         {{"FNEWSXXX", "C:\\N\\"}},
         "A",
         nullptr},
        {"empty DIRS.DAT", {{"FIDONEWS", "FNEWS"}}, {}, "FIDONEWS", nullptr},
    };
    for (const auto& c : cases) {
        set_areas(c.areas);
        bbs.write_dirs(c.records);
        bbs.console.clear();
        AreaResolution resolution = resolve(c.area);
        if (c.download_path == nullptr) {
            EXPECT_EQ(resolution, AreaResolution::no_directory) << c.label;
        } else {
            ASSERT_EQ(resolution, AreaResolution::found) << c.label;
            EXPECT_STREQ(current_directory_record.download_path, c.download_path) << c.label;
        }
        EXPECT_EQ(bbs.console, "") << c.label;
    }
}

TEST_F(Directory, TheLastOfTheHundredSlotsIsSearched) {
    set_areas({});
    copy_text(settings.areas[kAreaSlots - 1].tag, kTagSize, "LAST");
    copy_text(settings.areas[kAreaSlots - 1].directory_name, kDirectoryNameSize, "NODES");
    bbs.write_dirs(kThreeDirectories);
    EXPECT_EQ(resolve("LAST"), AreaResolution::found);
    EXPECT_STREQ(current_directory_record.file_name, "NODES");
}

TEST_F(Directory, DirsDatCutAtEveryLengthNeverGivesAPartRecord) {
    set_areas({{"NODELIST", "NODES"}});
    std::string whole;
    for (const auto& [name, path] : kThreeDirectories)
        whole += directory_record(name, path, 0xAA);
    for (size_t length = 0; length <= whole.size(); ++length) {
        bbs.write(bbs.data() / "DIRS.DAT", whole.substr(0, length));
        AreaResolution resolution = resolve("NODELIST");
        if (length == whole.size()) {
            EXPECT_EQ(resolution, AreaResolution::found);
            EXPECT_STREQ(current_directory_record.download_path, "D:\\NODES\\");
        } else {
            EXPECT_EQ(resolution, AreaResolution::no_directory) << length;
            // The current record is the last whole record read, never a part of the cut one.
            size_t whole_records = length / kDirectoryRecordSize;
            std::string expected =
                whole_records == 0 ? "" : kThreeDirectories[whole_records - 1].first;
            EXPECT_EQ(current_directory_record.file_name, expected) << length;
        }
    }
    EXPECT_EQ(bbs.console, "");
}

TEST_F(Directory, AnUnreadableTableIsNamedInTheMessage) {
    set_areas({{"FIDONEWS", "FNEWS"}});
    EXPECT_EQ(resolve("FIDONEWS"), AreaResolution::table_unreadable);
    EXPECT_EQ(bbs.console, "Cannot open 'C:\\BBS\\DATA\\DIRS.DAT'\r\n");

    bbs.write_dirs(kThreeDirectories);
    bbs.console.clear();
    dos_fail_operation_on(DosOperation::read, "DIRS.DAT");
    EXPECT_EQ(resolve("FIDONEWS"), AreaResolution::table_unreadable);
    EXPECT_EQ(bbs.console, "Cannot open 'C:\\BBS\\DATA\\DIRS.DAT'\r\n");

    // An area without entry never opens the table.
    bbs.console.clear();
    EXPECT_EQ(resolve("OTHER"), AreaResolution::no_directory);
    EXPECT_EQ(bbs.console, "");
}

TEST(DirectoryRecordCodec, DecodesTheFieldsAtTheirOffsets) {
    std::string bytes = directory_record("FNEWS", "C:\\FILES\\NEWS\\", 0xAA);
    DirectoryRecord record =
        decode_directory_record(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_STREQ(record.file_name, "FNEWS");
    EXPECT_STREQ(record.download_path, "C:\\FILES\\NEWS\\");

    // Fields that fill their whole size without a terminator are cut to the record's capacity.
    std::string full(kDirectoryRecordSize, 'x');
    record = decode_directory_record(reinterpret_cast<const unsigned char*>(full.data()));
    EXPECT_EQ(std::string(record.file_name), std::string(kDirectoryFileNameSize - 1, 'x'));
    EXPECT_EQ(std::string(record.download_path), std::string(kDirectoryDownloadPathSize - 1, 'x'));
}

}  // namespace
