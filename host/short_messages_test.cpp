/*
 * These tests pin the byte layout of the message records and the single-byte change in the user
 * file. Expected records are built from literal offsets instead of the header's constants, so a
 * shifted constant shows up as a failure. Placement and encoding are checked in memory; the status
 * bit is checked against a real file in a scratch BBS.
 */
#include "host/short_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/scratch_bbs.h"

namespace {

// An SMW.DAT record written byte by byte: text at 0 (81 bytes), tosys at 81, touser at 83.
std::string message_record(const std::string& text, uint16_t to_user, uint16_t to_system = 0) {
    std::string record(85, '\0');
    // Replaces as many bytes as it inserts, so the record stays 85 bytes long for texts that fit.
    record.replace(0, text.size(), text);
    record[81] = static_cast<char>(to_system & 0xFF);
    record[82] = static_cast<char>(to_system >> 8);
    record[83] = static_cast<char>(to_user & 0xFF);
    record[84] = static_cast<char>(to_user >> 8);
    return record;
}

TEST(ShortMessages, AMessageGoesAfterTheLastOneWaiting) {
    const std::string empty = message_record("", 0);
    // Each row gives the file image before and after placing "hi" for user 1. In the row with a
    // hole, the last waiting message is record 1, so the new one becomes record 2 and the image
    // grows to 255 bytes.
    static const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"no file yet", "", message_record("hi", 1)},
        {"after the last waiting", message_record("a", 3),
         message_record("a", 3) + message_record("hi", 1)},
        {"a hole before the last waiting is not used", empty + message_record("a", 3),
         empty + message_record("a", 3) + message_record("hi", 1)},
        {"trailing empty records are reused", message_record("a", 3) + empty + empty,
         message_record("a", 3) + message_record("hi", 1) + empty},
        {"a cut record at the end goes", message_record("a", 3) + "xyz",
         message_record("a", 3) + message_record("hi", 1)},
        {"the same message waiting is not sent twice", message_record("hi", 1) + empty,
         message_record("hi", 1) + empty},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> bytes(c.before.begin(), c.before.end());
        // The return value is not looked at; a refused duplicate shows as an unchanged image.
        place_short_message(bytes, {"hi", 0, 1});
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.after) << c.what;
    }
}

TEST(ShortMessages, TextIsCutToEightyCharacters) {
    unsigned char record[85];
    encode_short_message({std::string(90, 'x'), 0, 1}, record);
    // Comparing all 85 bytes also shows that the long text left the terminating NUL at 80 and the
    // user number at 83 intact.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 85),
              message_record(std::string(80, 'x'), 1));
    EXPECT_EQ(decode_short_message(record).text, std::string(80, 'x'));
}

TEST(ShortMessages, TheLogonBitChangesOneByteOfTheUsersRecord) {
    ScratchBbs bbs;
    bbs.start();
    const std::string path = "C:\\BBS\\DATA\\USER.LST";
    // The file does not exist yet, and setting a bit does not create it.
    EXPECT_FALSE(set_user_status_bit(path, 1, 1024, 800, kSysstatusShortMessages));
    // The filler 0x05 has bit 0x20 clear but others set, so the expected 0x25 proves that the bit
    // is added and the byte not overwritten.
    const std::string users(3 * 1024, '\x05');
    bbs.write(bbs.data() / "USER.LST", users);
    ASSERT_TRUE(set_user_status_bit(path, 1, 1024, 800, kSysstatusShortMessages));
    std::string expected = users;
    expected[1024 + 800] = '\x25';
    EXPECT_EQ(bbs.read(bbs.data() / "USER.LST"), expected);
    // Set already: nothing changes.
    ASSERT_TRUE(set_user_status_bit(path, 1, 1024, 800, kSysstatusShortMessages));
    EXPECT_EQ(bbs.read(bbs.data() / "USER.LST"), expected);
    // A layout that cannot hold the field, or a file without the record.
    EXPECT_FALSE(set_user_status_bit(path, 1, 0, 0, kSysstatusShortMessages));
    // A four-byte field at 798 would end at 802, past the 800-byte record.
    EXPECT_FALSE(set_user_status_bit(path, 1, 800, 798, kSysstatusShortMessages));
    // User 5's field would lie at 5920, beyond the 3072 bytes of the file.
    EXPECT_FALSE(set_user_status_bit(path, 5, 1024, 800, kSysstatusShortMessages));
    EXPECT_EQ(bbs.read(bbs.data() / "USER.LST"), expected);
}

}  // namespace
