/*
 * Checks read_decimal against a table of blanks, signs, early stops and values too large for 16
 * bits.
 */
#include "console/decimal.h"

#include <gtest/gtest.h>

#include <string>

TEST(Decimal, ReadsLikeAtoiAndKeepsTheLow16Bits) {
    // 12345678 is 188 * 65536 + 24910, so 24910 remains. In "- 3" the blank after the sign ends
    // the number before any digit.
    static const struct {
        std::string text;
        int16_t expected;
    } cases[] = {
        {"", 0},
        {"FILES /0/0/0", 0},
        {"1", 1},
        {"  42xyz", 42},
        {"\t7", 7},
        {"+5", 5},
        {"-12", -12},
        {"- 3", 0},
        {"12 34", 12},
        {"007", 7},
        {"32767", 32767},
        {"32768", -32768},
        {"65535", -1},
        {"65536", 0},
        {"65537", 1},
        {"-65537", -1},
        {"12345678", 24910},
        {"99999999999999999999", -1},  // 10^20 - 1 is -1 modulo 2^16
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_decimal(c.text), c.expected) << "text: \"" << c.text << "\"";
}
