// Name keys: what counts as the same listing name, and sets that answer without false matches.
#include "import/name_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/listing.h"
#include "host/listing_index.h"
#include "import/pass_state.h"
#include "testsupport/scratch_bbs.h"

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

// Two listing names whose hashes share the half a listing's index keeps, found by trying names
// until two meet (a few tens of thousands of them).
std::pair<std::string, std::string> names_of_one_indexed_hash() {
    std::unordered_map<uint32_t, std::string> seen;
    for (int i = 0;; ++i) {
        const std::string name = listing_form("C" + std::to_string(i), "ZIP");
        auto [found, fresh] = seen.emplace(indexed_hash(name), name);
        if (!fresh)
            return {found->second, name};
    }
}

ListingEntry entry_named(const std::string& name12) {
    ListingEntry entry;
    entry.file_name = name12;
    entry.description = "file " + name12;
    entry.date = "12/25/26";
    entry.upload_time = 7;
    return entry;
}

// A name that the run's index gives the hash of another is neither counted as listed nor taken out
// in its place: the record at the index's position says which name is there. Once another program
// changed the listing, the names are those it holds now.
TEST(ListingLookups, ANameOfTheSameIndexedHashAsAListedOneIsNotTakenForIt) {
    ScratchBbs bbs;
    bbs.start();
    const auto [listed, other] = names_of_one_indexed_hash();
    ASSERT_NE(name_key(listed), name_key(other));
    std::vector<ListingEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.push_back(entry_named(listing_form("F" + std::to_string(i), "ZIP")));
    entries.insert(entries.begin() + 100, entry_named(listed));
    const std::string path = "C:\\BBS\\DATA\\FNEWS.DIR";
    bbs.write(bbs.data() / "FNEWS.DIR", listing_file(entries));
    ListingIndex index;
    int64_t count = 0;
    ASSERT_TRUE(scan_listing_names(
        path, [](const char*) {}, count, {}, kDefaultHostLockWaitSeconds, nullptr, &index));
    ASSERT_TRUE(index.known);
    auto state_of_chunk = [&] {
        ListingState state;
        state.path = path;
        state.count = static_cast<int64_t>(index.names.size());
        state.index = &index;
        return state;
    };
    ListingState state = state_of_chunk();
    EXPECT_EQ(entries_with_key(state, name_key(other)), 0);
    EXPECT_EQ(entries_with_key(state, name_key(listed)), 1);

    // The import of the other name takes out entries of its own name only.
    NameKeys own_name;
    add_name(own_name, other);
    ListingUpdateOptions options;
    options.index = &index;
    options.removal_hashes = &own_name.hashes;
    const std::string record_bytes = listing_record(entry_named(other));
    const UploadRecord record =
        decode_upload_record(reinterpret_cast<const unsigned char*>(record_bytes.data()));
    std::vector<UploadRecord> removed;
    ASSERT_TRUE(update_listing(
        path, [&](const char* name12) { return holds_name(own_name, name12); }, {record}, removed,
        nullptr, options));
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(parse_listing(bbs.read(bbs.data() / "FNEWS.DIR")).entries.size(), 202u);
    ASSERT_TRUE(index_holds(index));
    state = state_of_chunk();
    EXPECT_EQ(entries_with_key(state, name_key(other)), 1);
    EXPECT_EQ(entries_with_key(state, name_key(listed)), 1);

    entries.erase(entries.begin() + 100);
    std::ofstream(bbs.data() / "FNEWS.DIR", std::ios::binary | std::ios::trunc)
        << listing_file(entries);
    state = state_of_chunk();
    EXPECT_EQ(entries_with_key(state, name_key(listed)), 0);
    dos_stop_watch(index.watch);
}

}  // namespace
