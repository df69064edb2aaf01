/*
 * Tests the way from an area tag to a download path, and the merging of directory tags into the
 * settings' areas. The look-up tests share the global area_table, which set_areas refills, and the
 * fixture resolves against a DIRS.DAT in a scratch installation, with faults injected to make
 * reading fail. The merge tests need no files: they build directory records in memory and compare
 * the whole resulting list, order included.
 */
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

// Refills every slot, so nothing is left from an earlier case or test. At most kAreaSlots areas
// may be given, since the loop writes by index into a table of that size.
void set_areas(const Areas& areas) {
    area_table.assign(kAreaSlots, AreaEntry{});
    for (size_t i = 0; i < areas.size(); ++i) {
        copy_text(area_table[i].tag, kTagSize, areas[i].first.c_str());
        copy_text(area_table[i].directory_name, kDirectoryNameSize, areas[i].second.c_str());
    }
}

// Entries are compared by address, so the test tells the two FIDONEWS slots apart: any spelling
// must give slot 0, not slot 1, although both tags match.
TEST(FindAreaEntry, FirstTagEqualIgnoringCase) {
    set_areas({{"FIDONEWS", "FNEWS"}, {"fidonews", "SECOND"}, {"NODEDIFF", "NODES"}});
    // Slots 3 to 98 stay empty in front of this one, so finding it shows that an empty slot does
    // not end the search.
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
        // Takes the same steps as a run: entry first, then the table, then the record. The early
        // return keeps DIRS.DAT closed when there is no entry or it names no directory.
        const AreaEntry* entry = find_area_entry(area_table, area);
        if (entry == nullptr || entry->directory_name[0] == '\0')
            return nullptr;
        if (!read_directory_table("C:\\BBS\\DATA\\DIRS.DAT", table))
            return "unreadable";
        const DirectoryRecord* record = directory_of_area(*entry, table);
        return record == nullptr ? nullptr : record->download_path;
    }

    // A member rather than a local of resolve, because the path that resolve returns is taken from
    // a record in here and is compared after the call. The next call that reads the table replaces
    // it.
    std::vector<DirectoryRecord> table;

    ScratchBbs bbs;
};

// File names in both cases and paths in two styles: names must match whatever their case, while
// paths must come back exactly as stored, with or without a closing separator.
const Records kThreeDirectories = {
    {"SYSOP", "C:\\FILES\\SYSOP\\"}, {"fnews", "/files/news"}, {"NODES", "D:\\NODES\\"}};

// The first matching tag decides even if it leads nowhere: with FIDONEWS on GONE and then on
// SYSOP, the look-up finds no record for GONE and gives null instead of trying the second entry.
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
        // Cleared for each case, so that output found at the end of the loop body belongs to the
        // case named in the message.
        bbs.console.clear();
        const char* download_path = resolve(c.area);
        if (c.download_path == nullptr) {
            EXPECT_EQ(download_path, nullptr) << c.label;
        } else {
            // Ends the test here when no directory was found, so the comparison below has a path
            // to work on.
            ASSERT_NE(download_path, nullptr) << c.label;
            EXPECT_STREQ(download_path, c.download_path) << c.label;
        }
        EXPECT_EQ(bbs.console, "") << c.label;
    }
}

// The pass names DIRS.DAT in its message and keeps the TIC (ImportPass tests); here: an unreadable
// table is told apart from a missing directory, and an area without entry never opens it.
TEST_F(AreaLookup, AnUnreadableTableIsToldApart) {
    // No DIRS.DAT has been written yet, so the first resolve fails on the missing file. The second
    // has the file but a failing read, and both must give the same answer.
    set_areas({{"FIDONEWS", "FNEWS"}});
    EXPECT_STREQ(resolve("FIDONEWS"), "unreadable");

    bbs.write_dirs(kThreeDirectories);
    dos_fail_operation_on(DosOperation::read, "DIRS.DAT");
    EXPECT_STREQ(resolve("FIDONEWS"), "unreadable");

    // Drops the read fault, so that the open fault set next is the one in force.
    dos_reset_faults();
    dos_fail_operation_on(DosOperation::open_read, "DIRS.DAT");
    // OTHER has no entry, so resolve must return before opening the table; had it tried, the fault
    // would have made the answer "unreadable" instead of null.
    EXPECT_EQ(resolve("OTHER"), nullptr);
    EXPECT_EQ(bbs.console, "");
}

}  // namespace

namespace {

// Sets just the file name and the tags, which are the fields the merge reads; the rest stays zero
// or empty.
DirectoryRecord tagged_directory(const char* file_name, std::vector<std::string> tags) {
    DirectoryRecord record{};
    copy_text(record.file_name, sizeof record.file_name, file_name);
    record.area_tags = std::move(tags);
    return record;
}

// One settings area and four new tags give five entries. NODELIST is carried by fnews, nodelist
// and dosutil, so it names no directory and becomes the one conflict. NODEDIFF stands twice in
// nodelist and once in NODELIST, which count as one directory, and the entry keeps the spelling
// met first.
TEST(AreasWithHostTags, EachTagNotInTheSettingsIsCarriedIntoItsDirectory) {
    std::vector<AreaEntry> settings_areas(1);
    copy_text(settings_areas[0].tag, kTagSize, "fidonews");
    copy_text(settings_areas[0].directory_name, kDirectoryNameSize, "OLDNEWS");
    // Differs from the 1 that a host tag with a single directory gets, so the test would notice if
    // the merge overwrote the settings' flags.
    settings_areas[0].ok_to_replace = 0;
    const std::vector<DirectoryRecord> table = {
        tagged_directory("fnews", {"FIDONEWS", "NODELIST"}),
        tagged_directory("nodelist", {"NODELIST", "NODEDIFF", "NODEDIFF"}),
        tagged_directory("NODELIST", {"NODEDIFF", "PCTOOLS"}),
        tagged_directory("dosutil", {"NODELIST", "DOSUTILS"}),
    };
    std::vector<AreaTagConflict> conflicts;
    std::vector<AreaEntry> areas = areas_with_host_tags(settings_areas, table, conflicts);

    static const struct {
        const char* tag;
        const char* directory;  // "": none
        AreaOrigin origin;
        bool in_several;
        int16_t ok_to_replace;
    } expected[] = {
        // The settings' line wins, whatever its case and flags.
        {"fidonews", "OLDNEWS", AreaOrigin::settings_file, false, 0},
        {"NODELIST", "", AreaOrigin::host_directory, true, 0},
        // One directory twice, or under two spellings of its name, is one directory.
        {"NODEDIFF", "nodelist", AreaOrigin::host_directory, false, 1},
        {"PCTOOLS", "NODELIST", AreaOrigin::host_directory, false, 1},
        {"DOSUTILS", "dosutil", AreaOrigin::host_directory, false, 1},
    };
    // Must hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(areas.size(), std::size(expected));
    for (size_t i = 0; i < areas.size(); ++i) {
        SCOPED_TRACE(expected[i].tag);
        EXPECT_STREQ(areas[i].tag, expected[i].tag);
        EXPECT_STREQ(areas[i].directory_name, expected[i].directory);
        EXPECT_EQ(areas[i].origin, expected[i].origin);
        EXPECT_EQ(areas[i].in_several_directories, expected[i].in_several);
        EXPECT_EQ(areas[i].ok_to_replace, expected[i].ok_to_replace);
        EXPECT_EQ(areas[i].send_ssm, 0);
    }
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].tag, "NODELIST");
    // Table order, with each directory listed once.
    EXPECT_EQ(conflicts[0].directory_names,
              (std::vector<std::string>{"fnews", "nodelist", "dosutil"}));
    // The run finds a refused tag, so that its TICs are kept rather than taken as not carried.
    const AreaEntry* found = find_area_entry(areas, "nodelist");
    // Stops here on null, since the next line reads through the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->in_several_directories);
}

}  // namespace
