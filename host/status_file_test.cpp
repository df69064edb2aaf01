/*
 * The counter arithmetic is tested first on records in memory, then through the file on disk,
 * including an absent file and one that is too short. Offsets are written as literals, so the
 * tests hold the layout independently of the header's constants.
 */
#include "host/status_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/scratch_bbs.h"

namespace {

TEST(StatusFile, UploadsTodayAndFileChangeAreRaisedEveryOtherByteKept) {
    // The count is stored low byte first: in the carry row 0x00FF + 1 becomes 0x0100, that is 0x00
    // at 83 and 0x01 at 84.
    static const struct {
        const char* what;
        unsigned char uploads_low, uploads_high, file_change;
        int imported;
        bool file_change_raised;
        unsigned char after_low, after_high, after_change;
    } cases[] = {
        {"counted", 0x05, 0x00, 0x07, 3, true, 0x08, 0x00, 0x08},
        {"carry into the high byte", 0xFF, 0x00, 0x00, 1, true, 0x00, 0x01, 0x01},
        {"filechange wraps", 0x00, 0x00, 0xFF, 1, true, 0x01, 0x00, 0x00},
        {"uptoday saturates", 0xFE, 0xFF, 0x10, 5, true, 0xFF, 0xFF, 0x11},
        {"filechange once a run", 0x02, 0x00, 0x10, 2, false, 0x04, 0x00, 0x10},
    };
    for (const auto& c : cases) {
        // The non-zero filler makes a stray write to any other byte visible, even one that stores
        // zero.
        std::vector<unsigned char> bytes(kStatusFileSize, 0xAA);
        bytes[83] = c.uploads_low;
        bytes[84] = c.uploads_high;
        bytes[63] = c.file_change;
        ASSERT_TRUE(count_imports_in_status(bytes, c.imported, c.file_change_raised)) << c.what;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i != 63 && i != 83 && i != 84) {
                ASSERT_EQ(bytes[i], 0xAA) << c.what << " byte " << i;
            }
        }
        EXPECT_EQ(bytes[83], c.after_low) << c.what;
        EXPECT_EQ(bytes[84], c.after_high) << c.what;
        EXPECT_EQ(bytes[63], c.after_change) << c.what;
    }
    // One byte too short: the upload count takes bytes 83 and 84, so 85 are needed. The file
    // change byte at 63 would fit, yet it must stay untouched too.
    std::vector<unsigned char> short_record(84, 0);
    EXPECT_FALSE(count_imports_in_status(short_record, 1, true));
    EXPECT_EQ(short_record, std::vector<unsigned char>(84, 0));
}

TEST(StatusFile, TheFileIsCountedInPlaceAndNeverCreated) {
    ScratchBbs bbs;
    bbs.start();
    const std::string path = "C:\\BBS\\DATA\\STATUS.DAT";
    // An absent file counts as success and must still be absent afterwards.
    EXPECT_TRUE(count_imports_in_status_file(path, 1, true));
    EXPECT_FALSE(bbs.exists(bbs.data() / "STATUS.DAT"));

    bbs.write(bbs.data() / "STATUS.DAT", std::string(151, '\0'));
    EXPECT_TRUE(count_imports_in_status_file(path, 2, true));
    std::string expected(151, '\0');
    expected[63] = 1;
    expected[83] = 2;
    EXPECT_EQ(bbs.read(bbs.data() / "STATUS.DAT"), expected);

    // A file too short for the fields is refused and keeps both its length and its content.
    bbs.write(bbs.data() / "STATUS.DAT", std::string(20, '\0'));
    EXPECT_FALSE(count_imports_in_status_file(path, 2, true));
    EXPECT_EQ(bbs.read(bbs.data() / "STATUS.DAT"), std::string(20, '\0'));
}

}  // namespace
