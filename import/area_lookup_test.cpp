#include "import/area_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/bytes.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace {

using Areas = std::vector<std::pair<std::string, std::string>>;    // tag, directory name
using Records = std::vector<std::pair<std::string, std::string>>;  // file name, download path

constexpr int kAreaSlots = 100;  // as many as KESTRAN.INI holds

// The area table: the areas given, then empty slots up to kAreaSlots.
std::vector<AreaEntry> area_table;

void set_areas(const Areas& areas) {
    area_table.assign(kAreaSlots, AreaEntry{});
    for (size_t i = 0; i < areas.size(); ++i) {
        copy_text(area_table[i].tag, kTagSize, areas[i].first.c_str());
        copy_text(area_table[i].directory_name, kDirectoryNameSize, areas[i].second.c_str());
    }
}

TEST(FindAreaEntry, FirstTagEqualIgnoringCase) {
    set_areas({{"FIDONEWS", "FNEWS"}, {"fidonews", "SECOND"}, {"NODEDIFF", "NODES"}});
    copy_text(area_table[kAreaSlots - 1].tag, kTagSize, "LAST");
    static const struct {
        const char* area;
        int slot;  // -1: none
    } cases[] = {
        {"FIDONEWS", 0},
        {"fidonews", 0},
        {"FidoNews", 0},
        {"nodediff", 2},
        {"last", kAreaSlots - 1},
        {"FIDO", -1},
        {"FIDONEWSX", -1},
        {"", -1},
        {"OTHER", -1},
    };
    for (const auto& c : cases) {
        const AreaEntry* entry = find_area_entry(area_table, c.area);
        if (c.slot < 0)
            EXPECT_EQ(entry, nullptr) << c.area;
        else
            EXPECT_EQ(entry, &area_table[c.slot]) << c.area;
    }
}

class AreaLookup : public ::testing::Test {
  protected:
    void SetUp() override { bbs.start(); }

    // The download path the area's files go to, as the pass finds it: the area table, then the
    // data directory's DIRS.DAT. Null for no directory; "unreadable" when DIRS.DAT cannot be read.
    const char* resolve(const char* area) {
        const AreaEntry* entry = find_area_entry(area_table, area);
        if (entry == nullptr || entry->directory_name[0] == '\0')
            return nullptr;
        if (!read_directory_table("C:\\BBS\\DATA\\DIRS.DAT", table))
            return "unreadable";
        const DirectoryRecord* record = directory_of_area(*entry, table);
        return record == nullptr ? nullptr : record->download_path;
    }

    std::vector<DirectoryRecord> table;

    ScratchBbs bbs;
};

const Records kThreeDirectories = {
    {"SYSOP", "C:\\FILES\\SYSOP\\"}, {"fnews", "/files/news"}, {"NODES", "D:\\NODES\\"}};

TEST_F(AreaLookup, ResolvesThroughTheAreaTableAndDirsDat) {
    static const struct {
        const char* label;
        Areas areas;
        const char* area;
        const char* download_path;  // null: no directory
    } cases[] = {
        {"plain match", {{"NODELIST", "NODES"}}, "NODELIST", "D:\\NODES\\"},
        {"lower-case file name in DIRS.DAT", {{"FIDONEWS", "FNEWS"}}, "FIDONEWS", "/files/news"},
        {"lower-case area", {{"FIDONEWS", "FNEWS"}}, "fidonews", "/files/news"},
        {"mixed-case directory name", {{"X", "SySoP"}}, "X", "C:\\FILES\\SYSOP\\"},
        {"tag is a prefix of the area", {{"FIDO", "FNEWS"}}, "FIDONEWS", nullptr},
        {"first of two equal tags",
         {{"FIDONEWS", "FNEWS"}, {"FidoNews", "SYSOP"}},
         "FIDONEWS",
         "/files/news"},
        {"first tag without a record",
         {{"FIDONEWS", "GONE"}, {"FIDONEWS", "SYSOP"}},
         "FIDONEWS",
         nullptr},
        {"unknown area", {{"FIDONEWS", "FNEWS"}}, "OTHER", nullptr},
        {"empty area against empty slots", {}, "", nullptr},
        {"empty directory name", {{"EMPTY", ""}}, "EMPTY", nullptr},
        {"directory name longer than the file name field", {{"A", "SYSOPXXXX"}}, "A", nullptr},
    };
    bbs.write_dirs(kThreeDirectories);
    for (const auto& c : cases) {
        set_areas(c.areas);
        bbs.console.clear();
        const char* download_path = resolve(c.area);
        if (c.download_path == nullptr) {
            EXPECT_EQ(download_path, nullptr) << c.label;
        } else {
            ASSERT_NE(download_path, nullptr) << c.label;
            EXPECT_STREQ(download_path, c.download_path) << c.label;
        }
        EXPECT_EQ(bbs.console, "") << c.label;
    }
}

// The pass names DIRS.DAT in its message and keeps the TIC (ImportPass tests); here: an unreadable
// table is told apart from a missing directory, and an area without entry never opens it.
TEST_F(AreaLookup, AnUnreadableTableIsToldApart) {
    set_areas({{"FIDONEWS", "FNEWS"}});
    EXPECT_STREQ(resolve("FIDONEWS"), "unreadable");

    bbs.write_dirs(kThreeDirectories);
    dos_fail_operation_on(DosOperation::read, "DIRS.DAT");
    EXPECT_STREQ(resolve("FIDONEWS"), "unreadable");

    dos_reset_faults();
    dos_fail_operation_on(DosOperation::open_read, "DIRS.DAT");
    EXPECT_EQ(resolve("OTHER"), nullptr);
    EXPECT_EQ(bbs.console, "");
}

}  // namespace
