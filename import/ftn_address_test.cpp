// Fidonet addresses: every spelling of one node reads as that node, anything else reads as none.
#include "import/ftn_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row is parsed once and compared part by part, so a failure shows which part was misread. An
// omitted point and a written .0 must both give 0, and leading zeros stay decimal:
// "002:0280/001.00" is 2, 280, 1, 0. The rows "1:0/0" and "32767:32767/32767.32767" hold the two
// ends of the accepted ranges.
TEST(FtnAddress, EverySpellingOfANodeReadsAsThatNode) {
    const struct {
        const char* text;
        FtnAddress address;
    } cases[] = {
        {"2:280/1", {2, 280, 1, 0}},
        {"2:280/1.0", {2, 280, 1, 0}},
        {"2:280/1.5", {2, 280, 1, 5}},
        {"2:280/1@fidonet", {2, 280, 1, 0}},
        {"2:280/1.0@fidonet", {2, 280, 1, 0}},
        {"2:280/464.1@fido-net.org_x", {2, 280, 464, 1}},
        {"ftn#2:280/1", {2, 280, 1, 0}},
        {"FTN#2:280/1.7@FidoNet", {2, 280, 1, 7}},
        {"  2:280/1\t", {2, 280, 1, 0}},
        {" ftn#21:1/100 ", {21, 1, 100, 0}},
        {"1:0/0", {1, 0, 0, 0}},
        {"32767:32767/32767.32767", {32767, 32767, 32767, 32767}},
        {"002:0280/001.00", {2, 280, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<FtnAddress> parsed = parse_ftn_address(c.text);
        // A fatal assertion, because the lines below dereference the optional, which is undefined
        // when it is empty.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->zone, c.address.zone);
        EXPECT_EQ(parsed->net, c.address.net);
        EXPECT_EQ(parsed->node, c.address.node);
        EXPECT_EQ(parsed->point, c.address.point);
    }
}

// Most rows spoil an accepted spelling in one place, so a parser that forgives that one defect
// fails on its row. Zone 0 and 32768 lie just outside the range, and the twenty-digit node is more
// than 64 bits hold, so it must be refused and not wrap round to a small number.
TEST(FtnAddress, AnythingElseReadsAsNoAddress) {
    const char* const cases[] = {
        "",
        "   ",
        "ftn#",
        "280/1",
        "2:280",
        "2:280/",
        "2:/1",
        ":280/1",
        "2:280/1.",
        "2:280/1.5.6",
        "2:280/1@",
        "2:280/1@fido net",
        "2:280/1@fido@net",
        "2:280/1 @fidonet",
        "2:280/1x",
        "2:280/1 junk",
        "2:280/1,",
        "0:280/1",
        "32768:1/1",
        "2:32768/1",
        "2:280/32768",
        "2:280/1.32768",
        "2:280/99999999999999999999",
        "2:280/-1",
        "-2:280/1",
        "+2:280/1",
        "2 :280/1",
        "2: 280/1",
        "2:280 /1",
        "ftn# 2:280/1",
        "ftn:2:280/1",
        "x2:280/1",
        "2.280/1",
        "2:280:1",
    };
    for (const char* text : cases) {
        // The quotes make the empty and all-blank rows visible in a failure message.
        SCOPED_TRACE(std::string("\"") + text + "\"");
        EXPECT_FALSE(parse_ftn_address(text).has_value());
    }
}

// The entries of others differ from node in a single part each, so a comparison that left out
// zone, net, node or point would fail on exactly one of them. Both argument orders are tried
// because the answer must not depend on which address comes first.
TEST(FtnAddress, SameNodeComparesEveryPartAndAPointIsASystemOfItsOwn) {
    const FtnAddress node{2, 280, 1, 0};
    EXPECT_TRUE(same_node(node, *parse_ftn_address("ftn#2:280/1.0@fidonet")));
    const FtnAddress others[] = {{3, 280, 1, 0}, {2, 281, 1, 0}, {2, 280, 2, 0}, {2, 280, 1, 1}};
    for (const FtnAddress& other : others) {
        SCOPED_TRACE(ftn_address_text(other));
        EXPECT_FALSE(same_node(node, other));
        EXPECT_FALSE(same_node(other, node));
    }
}

TEST(FtnAddress, TheTextOfAnAddressReadsBackAsIt) {
    const struct {
        FtnAddress address;
        const char* text;
    } cases[] = {
        {{2, 280, 1, 0}, "2:280/1"},
        {{2, 280, 1, 5}, "2:280/1.5"},
        {{1, 0, 0, 0}, "1:0/0"},
        {{32767, 32767, 32767, 32767}, "32767:32767/32767.32767"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ftn_address_text(c.address), c.text);
        const std::optional<FtnAddress> parsed = parse_ftn_address(ftn_address_text(c.address));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_TRUE(same_node(*parsed, c.address));
    }
    // Any spelling written out again is the short one.
    EXPECT_EQ(ftn_address_text(*parse_ftn_address(" ftn#002:280/1.0@fidonet ")), "2:280/1");
}

// Once there is a comma, the text after the last one decides alone: "2:999/9, Other Sysop" gives
// nothing although an address stands before it, and "Other Sysop, 2:999/9 junk" is not rescued by
// looking at single words.
TEST(FtnAddress, TheToValueNamesTheAddressAfterItsLastComma) {
    const struct {
        const char* value;
        const char* address;  // nullptr: none
    } cases[] = {
        {"Other Sysop, 2:999/9", "2:999/9"},
        {"Sysop, Jr., 2:999/9.1@fidonet", "2:999/9.1"},
        {"2:280/464", "2:280/464"},
        {"  ftn#2:280/464.0  ", "2:280/464"},
        {"Other Sysop 2:999/9", "2:999/9"},
        {"Other Sysop,2:999/9", "2:999/9"},
        {"Other Sysop", nullptr},
        {"Sysop", nullptr},
        {"", nullptr},
        {"Other Sysop, ", nullptr},
        {"Other Sysop, 2:999", nullptr},
        {"2:999/9, Other Sysop", nullptr},
        {"Other Sysop, 2:999/9 junk", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        const std::optional<FtnAddress> address = address_of_to_line(c.value);
        if (c.address == nullptr) {
            EXPECT_FALSE(address.has_value());
        } else {
            ASSERT_TRUE(address.has_value());
            // Compared as text, so the expected column must use the short spelling: "2:280/464.0"
            // is expected as "2:280/464", and a domain is left out.
            EXPECT_EQ(ftn_address_text(*address), c.address);
        }
    }
}

}  // namespace
