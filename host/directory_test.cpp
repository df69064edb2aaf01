/*
 * Tests record decoding, table loading and name lookup. The codec tests build record bytes in
 * memory and check each decoded field. The table tests write DIRS.DAT into a scratch BBS and read
 * it back through its DOS path, covering cut, long, missing and unreadable tables. The lookup test
 * needs no file, since it fills its records directly.
 */
#include "host/directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bytes.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace {

// The pointer refers to the string's own storage, so the string must outlive its use and stay
// unmodified meanwhile.
const unsigned char* bytes_of(const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

TEST(DirectoryRecordCodec, DecodesTheFieldsAtTheirOffsets) {
    std::string bytes = directory_record("FNEWS", "C:\\FILES\\NEWS\\", 0xAA, 0x1234);
    DirectoryRecord record = decode_directory_record(bytes_of(bytes));
    EXPECT_STREQ(record.file_name, "FNEWS");
    EXPECT_STREQ(record.download_path, "C:\\FILES\\NEWS\\");
    EXPECT_EQ(record.max_files, 0x1234);
    EXPECT_EQ(record.mask, 0xAAAA);
    // The 0xAA filler leaves the title without a NUL, so decoding keeps 40 of its 41 bytes; the
    // mask above is filler as well.
    EXPECT_EQ(std::string(record.title), std::string(kDirectoryTitleSize - 1, '\xAA'));
    // The explicit length 9 keeps the NUL in the replacement. Nine bytes replace nine, so the
    // later fields stay at their offsets.
    bytes.replace(0, 9, std::string("Fidonews\0", 9));
    // Low byte first: 0x08 then 0x01 decodes to 0x0108.
    bytes[137] = 0x08;
    bytes[138] = 0x01;
    record = decode_directory_record(bytes_of(bytes));
    EXPECT_STREQ(record.title, "Fidonews");
    EXPECT_EQ(record.mask, 0x0108);

    // Fields that fill their whole size without a terminator are cut to the record's capacity.
    std::string full(kDirectoryRecordSize, 'x');
    record = decode_directory_record(bytes_of(full));
    EXPECT_EQ(std::string(record.file_name), std::string(kDirectoryFileNameSize - 1, 'x'));
    EXPECT_EQ(std::string(record.download_path), std::string(kDirectoryDownloadPathSize - 1, 'x'));
    EXPECT_EQ(record.max_files, 0x7878);
}

// Read as a signed 16-bit number, 0xFFFF would come out as -1 instead of 65535.
TEST(DirectoryRecordCodec, MaxFilesIsUnsigned) {
    std::string bytes = directory_record("FNEWS", "", 0, 0xFFFF);
    EXPECT_EQ(decode_directory_record(bytes_of(bytes)).max_files, 65535);
}

// Starts a scratch BBS for each test. Tests write the table through bbs.data() and read the same
// file through table_path().
class DirectoryTable : public ::testing::Test {
  protected:
    void SetUp() override { bbs.start(); }
    std::string table_path() const { return "C:\\BBS\\DATA\\DIRS.DAT"; }
    ScratchBbs bbs;
};

TEST_F(DirectoryTable, ACutTableGivesOnlyItsWholeRecords) {
    const std::vector<std::string> names = {"SYSOP", "fnews", "NODES"};
    std::string whole;
    for (size_t i = 0; i < names.size(); ++i)
        whole += directory_record(names[i], "C:\\F" + std::to_string(i) + "\\", 0xAA,
                                  static_cast<uint16_t>(i + 1));
    // Tries every cut from 0 to 423 bytes: 140 gives no record, 141 gives one, 422 still two and
    // 423 all three.
    for (size_t length = 0; length <= whole.size(); ++length) {
        bbs.write(bbs.data() / "DIRS.DAT", whole.substr(0, length));
        std::vector<DirectoryRecord> records(1);  // anything held before is dropped
        ASSERT_TRUE(read_directory_table(table_path(), records)) << length;
        ASSERT_EQ(records.size(), length / kDirectoryRecordSize) << length;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].file_name, names[i]) << length;
            EXPECT_EQ(records[i].max_files, i + 1) << length;
        }
    }
}

// At 64 records a read, 200 records take three full reads and a last one of 8, so finding D199 at
// the end shows that the blocks join up without loss.
TEST_F(DirectoryTable, ReadsATableLongerThanOneRead) {
    std::string whole;
    for (int i = 0; i < 200; ++i)
        whole += directory_record("D" + std::to_string(i), "C:\\F\\");
    bbs.write(bbs.data() / "DIRS.DAT", whole);
    std::vector<DirectoryRecord> records;
    ASSERT_TRUE(read_directory_table(table_path(), records));
    ASSERT_EQ(records.size(), 200u);
    EXPECT_STREQ(records.back().file_name, "D199");
}

TEST_F(DirectoryTable, AMissingOrUnreadableTableIsFalse) {
    // Starting with two records shows that a failed open also empties the vector.
    std::vector<DirectoryRecord> records(2);
    EXPECT_FALSE(read_directory_table(table_path(), records));
    EXPECT_TRUE(records.empty());

    // The table now exists, so the failure has to come from reading it, not from opening it.
    bbs.write(bbs.data() / "DIRS.DAT", directory_record("FNEWS", "C:\\F\\"));
    dos_fail_operation_on(DosOperation::read, "DIRS.DAT");
    EXPECT_FALSE(read_directory_table(table_path(), records));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(bbs.console, "");
}

TEST(FindDirectory, MatchesTheFileNameIgnoringCase) {
    std::vector<DirectoryRecord> records(4);
    // Two names differ only in case, so a match must give index 1, the first of them. The nameless
    // last record makes sure that an empty search name does not find it.
    const char* names[] = {"SYSOP", "fnews", "FNews", ""};
    for (size_t i = 0; i < records.size(); ++i)
        copy_text(records[i].file_name, sizeof records[i].file_name, names[i]);
    static const struct {
        const char* name;
        int index;  // -1: none
    } cases[] = {
        {"FNEWS", 1},   {"fnews", 1}, {"FnEwS", 1}, {"sysop", 0},
        {"SYSOPX", -1}, {"SYSO", -1}, {"", -1},     {"NODES", -1},
    };
    for (const auto& c : cases) {
        const DirectoryRecord* found = find_directory(records, c.name);
        if (c.index < 0)
            EXPECT_EQ(found, nullptr) << c.name;
        else
            EXPECT_EQ(found, &records[static_cast<size_t>(c.index)]) << c.name;
    }
}

}  // namespace
