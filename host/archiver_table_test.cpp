/*
 * Checks the decoding of one record, then the walk over a table image, and last the reading of a
 * real file in a scratch BBS, including a read made to fail. The images come from the helpers
 * archiver_record and archiver_dat, and extensions boils a decoded table down to one string that
 * shows both which records were kept and their order.
 */
#include "host/archiver_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace {

const unsigned char* bytes_of(const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// The extract command comes before the add command here, the reverse of their order in
// ArchiverRecord. Every text is different, so a field decoded from the wrong offset shows up.
const ArchiverDefinition kZip = {"Zip",         "ZIP",          "unzip -o %1 %2", "zip %1 %2",
                                 "unzip -l %1", "zip -d %1 %2", "zip -z %1",      "unzip -t %1"};

TEST(ArchiverRecordCodec, DecodesEveryFieldAtItsOffset) {
    std::string bytes = archiver_record(kZip);
    ASSERT_EQ(bytes.size(), kArchiverRecordSize);
    ArchiverRecord record = decode_archiver_record(bytes_of(bytes));
    EXPECT_STREQ(record.name, "Zip");
    EXPECT_STREQ(record.extension, "ZIP");
    EXPECT_STREQ(record.add, "zip %1 %2");
    EXPECT_STREQ(record.extract, "unzip -o %1 %2");
    EXPECT_STREQ(record.list, "unzip -l %1");
    EXPECT_STREQ(record.remove, "zip -d %1 %2");
    EXPECT_STREQ(record.comment, "zip -z %1");
    EXPECT_STREQ(record.test, "unzip -t %1");
}

TEST(ArchiverRecordCodec, UnterminatedFieldsAreCutToTheirCapacity) {
    // With no NUL in the whole record, each field must end within its own array: 32 bytes give 31
    // characters, 4 give 3 and 50 give 49.
    std::string full(kArchiverRecordSize, 'x');
    ArchiverRecord record = decode_archiver_record(bytes_of(full));
    EXPECT_EQ(std::string(record.name), std::string(31, 'x'));
    EXPECT_EQ(std::string(record.extension), std::string(3, 'x'));
    for (const char* command :
         {record.add, record.extract, record.list, record.remove, record.comment, record.test})
        EXPECT_EQ(std::string(command), std::string(49, 'x'));
}

// The space after each extension keeps neighbours apart, so "E1" followed by "E0" cannot pass for
// "E10".
std::string extensions(const std::vector<ArchiverRecord>& records) {
    std::string text;
    for (const ArchiverRecord& record : records)
        text += std::string(record.extension) + " ";
    return text;
}

TEST(ArchiverTable, SkipsEmptySlotsAndReadsAtMostFifteen) {
    std::vector<ArchiverDefinition> archivers;
    // Sixteen definitions with an empty extension in slot 1: E1 is skipped as unused and E15 lies
    // past the fifteenth slot, which leaves 14 names.
    for (int i = 0; i < 16; ++i)
        archivers.push_back({"A", i == 1 ? "" : "E" + std::to_string(i), "x %1"});
    std::string image = archiver_dat(archivers, 16);
    std::vector<ArchiverRecord> records = decode_archiver_table(bytes_of(image), image.size());
    EXPECT_EQ(extensions(records), "E0 E2 E3 E4 E5 E6 E7 E8 E9 E10 E11 E12 E13 E14 ");
}

TEST(ArchiverTable, ACutRecordIsNotOne) {
    std::string image = archiver_dat({{"Zip", "ZIP", "unzip %1"}, {"Arj", "ARJ", "arj e %1"}}, 2);
    // Every cut from 0 to the full image is tried. At 335 bytes there is no record, at 336 the
    // first appears, at 671 it is still alone, and at 672 both are there.
    for (size_t length = 0; length <= image.size(); ++length) {
        std::vector<ArchiverRecord> records = decode_archiver_table(bytes_of(image), length);
        std::string expected = length < kArchiverRecordSize       ? ""
                               : length < 2 * kArchiverRecordSize ? "ZIP "
                                                                  : "ZIP ARJ ";
        ASSERT_EQ(extensions(records), expected) << length;
    }
}

TEST(ArchiverTable, ReadsTheFileOrSaysItCannot) {
    ScratchBbs bbs;
    bbs.start();
    // Starting with one record makes the empty check below prove that a failed open clears the
    // list.
    std::vector<ArchiverRecord> records(1);
    EXPECT_FALSE(read_archiver_table("C:\\BBS\\DATA\\ARCHIVER.DAT", records));
    EXPECT_TRUE(records.empty());

    // The file is written in lower case and opened in upper case, so the lookup must ignore case.
    // The extra bytes must not turn into a record.
    bbs.write(bbs.data() / "archiver.dat", archiver_dat({kZip}) + "trailing bytes");
    ASSERT_TRUE(read_archiver_table("C:\\BBS\\DATA\\ARCHIVER.DAT", records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].extract, "unzip -o %1 %2");

    // Now the open succeeds and the read fails, while records still holds the entry from the last
    // call; that entry must go too.
    dos_fail_operation_on(DosOperation::read, "ARCHIVER.DAT");
    EXPECT_FALSE(read_archiver_table("C:\\BBS\\DATA\\ARCHIVER.DAT", records));
    EXPECT_TRUE(records.empty());
}

}  // namespace
