/*
 * Checks byte order, truncation and padding at exact positions, with buffers prefilled with 0xAA
 * so that a stray or missing write shows up.
 */
#include "host/bytes.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Bytes, LittleEndianIntegersAtExactBytes) {
    unsigned char bytes[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // Starting at offset 1 leaves a guard byte on each side and also covers an unaligned address.
    put_u32le(bytes + 1, 0x12345678u);
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(bytes[1], 0x78);
    EXPECT_EQ(bytes[2], 0x56);
    EXPECT_EQ(bytes[3], 0x34);
    EXPECT_EQ(bytes[4], 0x12);
    EXPECT_EQ(bytes[5], 0xAA);
    EXPECT_EQ(get_u32le(bytes + 1), 0x12345678u);
    put_u16le(bytes, 0xFEDC);
    EXPECT_EQ(bytes[0], 0xDC);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(get_u16le(bytes), 0xFEDC);
    put_u32le(bytes, 0xFFFFFFFFu);
    EXPECT_EQ(get_u32le(bytes), 0xFFFFFFFFu);
}

TEST(Bytes, StringFieldsStayInsideTheirCapacity) {
    unsigned char field[5];
    std::memset(field, 0xAA, sizeof field);
    put_string_field(field, sizeof field, "ABCDEFG");
    EXPECT_EQ(std::memcmp(field, "ABCD\0", 5), 0);
    // The shorter text must wipe the "BCD" left by the write before it.
    put_string_field(field, sizeof field, "X");
    EXPECT_EQ(std::memcmp(field, "X\0\0\0\0", 5), 0);

    // With no NUL in the source, the first read must stop at the field's end and the second at the
    // smaller capacity.
    const unsigned char unterminated[4] = {'W', 'X', 'Y', 'Z'};
    char text[8];
    get_string_field(unterminated, sizeof unterminated, text, sizeof text);
    EXPECT_STREQ(text, "WXYZ");
    char small[3];
    get_string_field(unterminated, sizeof unterminated, small, sizeof small);
    EXPECT_STREQ(small, "WX");

    char copy[4];
    copy_text(copy, sizeof copy, "LONGER");
    EXPECT_STREQ(copy, "LON");
}
