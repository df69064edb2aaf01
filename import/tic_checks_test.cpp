// A TIC's sender and its addressing, judged on the record the reader gives.
#include "import/tic_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Taking the array by reference lets the compiler supply N, so each text is checked against the
// size of its own field. The function returns void because ASSERT_LT needs that; a failure there
// leaves only this function, with the field unchanged, and the test carries on as failed.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    ASSERT_LT(text.size(), N);
    // The extra byte copies the NUL, so a shorter text can replace a longer one.
    std::memcpy(field, text.c_str(), text.size() + 1);
}

LinkEntry link(const std::string& address, const std::string& password) {
    LinkEntry entry{};
    put(entry.address, address);
    put(entry.password, password);
    // Set for each link made here, so a refusal in these tests comes from the address or the
    // password, not from an unusable entry.
    entry.usable = true;
    return entry;
}

// Uses EXPECT because a function that returns a value cannot use ASSERT. An address that does not
// parse marks the test failed and goes on as an empty one.
FtnAddress address(const char* text) {
    std::optional<FtnAddress> parsed = parse_ftn_address(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(FtnAddress{});
}

// What link_refusal says ("" when the TIC is accepted).
std::string refusal_text(const std::optional<std::string>& refusal) {
    return refusal.value_or("");
}

// Each case offers a single link, so the outcome depends on whether From and that one line name
// the same node. An empty refusal means the TIC is accepted.
TEST(TicChecks, FromAndPasswordLinesAreComparedAsNodes) {
    const struct {
        const char* link_address;
        const char* from;
        std::string refusal;
    } cases[] = {
        {"2:280/1", "2:280/1", ""},
        {"2:280/1", "2:280/1.0", ""},
        {"2:280/1", "2:280/1@fidonet", ""},
        {"2:280/1", "ftn#2:280/1", ""},
        {"2:280/1.0@FIDONET", "2:280/1", ""},
        {"ftn#2:280/1", "2:280/001", ""},
        {"2:280/1.5", "2:280/1.5@fidonet", ""},
        // A point is a system of its own, and so is its boss node.
        {"2:280/1", "2:280/1.5", "no password set for link '2:280/1.5'"},
        {"2:280/1.5", "2:280/1", "no password set for link '2:280/1'"},
        {"2:280/1", "1:280/1", "no password set for link '1:280/1'"},
        // Never a match: not with a line whose address is the same text, nor with any other.
        {"2:280/1", "2:280/1x", "its From '2:280/1x' is no Fidonet address"},
        {"GARBAGE", "GARBAGE", "its From 'GARBAGE' is no Fidonet address"},
        {"2:280/1", "280/1", "its From '280/1' is no Fidonet address"},
        {"2:280/1", "", "it has no From address"},
        {"2:280", "2:280/1", "no password set for link '2:280/1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link_address) + " against From " + c.from);
        TicRecord tic{};
        put(tic.from, c.from);
        // Differs from the link's TOPAZ9 only in case and so matches in each row, which leaves the
        // address as the only possible ground for refusal.
        put(tic.pw, "topaz9");
        EXPECT_EQ(refusal_text(link_refusal(tic, {link(c.link_address, "TOPAZ9")})), c.refusal);
    }
}

// The search must skip GARBAGE, though its password would fit, and stop at 2:280/1.0, which is the
// same node as the From. SECOND is therefore wrong even though the third line has it, and FIRST is
// right. The refusal quotes From as the TIC spells it, not as the link does.
TEST(TicChecks, TheFirstPasswordLineOfANodeCountsHoweverItIsSpelt) {
    TicRecord tic{};
    put(tic.from, "2:280/1@fidonet");
    put(tic.pw, "SECOND");
    const std::vector<LinkEntry> links = {link("GARBAGE", "SECOND"), link("2:280/1.0", "FIRST"),
                                          link("2:280/1", "SECOND")};
    EXPECT_EQ(refusal_text(link_refusal(tic, links)), "wrong password from link '2:280/1@fidonet'");
    // The same record is used again with only the password changed; lower case also shows that
    // case is ignored.
    put(tic.pw, "first");
    EXPECT_EQ(refusal_text(link_refusal(tic, links)), "");
}

struct AddressedTic {
    std::string to;
    std::vector<std::string> path;
    std::string unreadable_path;  // "" when every Path line began with an address
};

// Builds the record the reader would give for these lines. The flags for a cut To and for too many
// Path lines stay false, and a test that needs them sets them afterwards.
TicRecord addressed(const AddressedTic& text) {
    TicRecord tic{};
    put(tic.to, text.to);
    for (const std::string& hop : text.path)
        tic.path[tic.path_count++] = address(hop.c_str());
    // The flag follows from the text, so a case cannot hold an unreadable line without the flag or
    // the flag without its line.
    tic.path_unreadable = !text.unreadable_path.empty();
    put(tic.unreadable_path, text.unreadable_path);
    return tic;
}

TEST(TicChecks, ToAndPathAreCheckedAgainstOurAddresses) {
    // A node, one of its points and an address in another zone. Point 1 is listed and point 2 is
    // not, so 2:280/464.2 has to be refused although its boss node is ours.
    const std::vector<FtnAddress> ours = {address("2:280/464"), address("2:280/464.1"),
                                          address("1:1/1")};
    const std::string loop = ": the file has been here before (a loop)";
    const struct {
        const char* label;
        AddressedTic tic;
        std::string refusal;
    } cases[] = {
        {"no To, no Path", {"", {}, ""}, ""},
        {"to us, by name and address", {"Our Sysop, 2:280/464", {"2:280/1"}, ""}, ""},
        {"to an AKA of ours, other spelling", {"ftn#1:1/1.0@fidonet", {}, ""}, ""},
        {"to our point", {"Point, 2:280/464.1", {}, ""}, ""},
        {"to a person only", {"Other Sysop", {"2:280/1"}, ""}, ""},
        {"to another system",
         {"Other Sysop, 2:999/9", {}, ""},
         "addressed to 2:999/9, not to this system"},
        {"to another system's point",
         {"2:999/9.0@fidonet", {}, ""},
         "addressed to 2:999/9, not to this system"},
        {"to a point of ours we do not have",
         {"2:280/464.2", {}, ""},
         "addressed to 2:280/464.2, not to this system"},
        {"to an address that cannot be read",
         {"Sysop, 2:999", {}, ""},
         "its To line 'Sysop, 2:999' holds no Fidonet address that can be read"},
        {"a loop through our AKA",
         {"", {"2:280/1", "1:1/1@fidonet", "2:280/5"}, ""},
         "its Path already holds this system's address 1:1/1" + loop},
        {"a loop through our point",
         {"", {"2:280/464.1"}, ""},
         "its Path already holds this system's address 2:280/464.1" + loop},
        {"a Path that cannot be read",
         {"", {"2:280/1"}, "280/2"},
         "its Path line '280/2' begins with no Fidonet address"},
        // To is looked at first.
        {"to another system, and a loop",
         {"2:999/9", {"2:280/464"}, ""},
         "addressed to 2:999/9, not to this system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // One record serves both calls below, so the only thing that differs between them is the
        // list of our addresses.
        const TicRecord tic = addressed(c.tic);
        EXPECT_EQ(refusal_text(addressing_refusal(tic, ours)), c.refusal);
        // Without our addresses nothing of this is checked.
        EXPECT_EQ(refusal_text(addressing_refusal(tic, {})), "");
    }
}

// Each record here would be accepted but for one flag, so the refusal can come from nothing else.
TEST(TicChecks, WhatTheRecordCouldNotHoldIsNeverTakenForOurs) {
    const std::vector<FtnAddress> ours = {address("2:280/464")};
    TicRecord tic = addressed({"2:280/464", {}, ""});
    // The text kept is exactly our address, which shows that the flag is looked at before the
    // address is compared.
    tic.to_cut = true;
    EXPECT_EQ(refusal_text(addressing_refusal(tic, ours)),
              "its To line '2:280/464' is longer than a TIC line is read: its address may be cut");
    // A new record clears the flag set above; left set, it would be reported first and hide the
    // Path result.
    tic = addressed({"", {"2:280/1"}, ""});
    // One kept hop that is not ours lets the search for a loop end without a find and reach the
    // overflow test. The 64 expected below is kTicPathSlots, so a change of that constant changes
    // this text too.
    tic.path_overflowed = true;
    EXPECT_EQ(refusal_text(addressing_refusal(tic, ours)),
              "its Path has more than 64 lines: a loop cannot be ruled out");
}

}  // namespace
