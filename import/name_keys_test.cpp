// Name keys: what counts as the same listing name, and sets that answer without false matches.
#include "import/name_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "import/pass_state.h"

namespace {

TEST(NameKeys, PaddingAndCaseDoNotMatterAndTheTerminatorEndsTheName) {
    const struct {
        std::string name;
        const char* key;
    } cases[] = {
        {"FOO     .ZIP", "FOO.ZIP"},
        {"foo.zip", "FOO.ZIP"},
        {" f o o.Zip ", "FOO.ZIP"},
        {std::string("FOO.ZIP\0BAR", 11), "FOO.ZIP"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_key(c.name), c.key);
        EXPECT_EQ(name_key_hash(c.name), name_key_hash(std::string(c.key)));
    }
    // A record's name field is 13 bytes: nothing past it is read, terminated or not.
    const char field[14] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '.', 'Z', 'I', 'P', 'X', 'Y'};
    EXPECT_EQ(name_key(field), "ABCDEFGH.ZIPX");
}

TEST(NameKeys, ASetHoldsItsNamesInAnySpellingAndNothingElse) {
    NameKeys keys;
    for (int i = 0; i < 300; ++i)
        add_name(keys, "F" + std::to_string(i) + ".ZIP");
    EXPECT_TRUE(holds_name(keys, "f17     .zip"));
    EXPECT_TRUE(holds_name(keys, std::string("F299.ZIP")));
    int false_matches = 0;
    for (int i = 300; i < 20000; ++i)
        false_matches += holds_name(keys, "F" + std::to_string(i) + ".ZIP");
    EXPECT_EQ(false_matches, 0);
    EXPECT_FALSE(holds_name(NameKeys{}, "F1.ZIP"));
}

// The lookups of a chunk: scans of the hashes at first, a sorted search once they are many; the
// counts are the same either way, and names taken out count no more.
TEST(ListingLookups, CountTheEntriesOfANameBeforeAndAfterTheHashesAreSorted) {
    ListingState state;
    for (int i = 0; i < 5000; ++i)
        state.key_hashes.push_back(name_key_hash("F" + std::to_string(i % 2500) + ".ZIP"));
    state.removed.insert("F7.ZIP");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(entries_with_key(state, name_key("F" + std::to_string(i * 50 + 1) + ".ZIP")),
                      2);
            EXPECT_EQ(entries_with_key(state, name_key("G" + std::to_string(i) + ".ZIP")), 0);
        }
        EXPECT_EQ(entries_with_key(state, "F7.ZIP"), 0);
    }
    EXPECT_TRUE(state.sorted) << "300 lookups are many";
}

}  // namespace
