/*
 * Runs listing and .EXT updates on real files in a scratch board, with an index and without one,
 * and compares what they leave. One index is carried from update to update, so what one of them
 * learned is what the next relies on. Changes by another program are played by rewriting the file
 * behind the index's back. The indexes here are locals outside a ListingIndexes, whose destructor
 * would stop their watches, so the tests stop them at their end.
 */
#include "host/listing_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/ext_desc.h"
#include "host/listing.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// The removal predicate compares strings exactly, so entries, texts and removals all take their
// names from here.
std::string name_of(const std::string& base) {
    return listing_form(base, "ZIP");
}

// The size follows the upload time (time 1 gives 101), so entries of different times differ in two
// fields and a mix-up shows in the bytes.
ListingEntry entry_of(const std::string& base, uint32_t upload_time) {
    ListingEntry entry;
    entry.file_name = name_of(base);
    entry.description = "file " + base;
    entry.date = "12/25/26";
    entry.origin = "2:250/1";
    entry.upload_time = upload_time;
    entry.size = 100 + upload_time;
    return entry;
}

// Goes through the bytes of a listing record, so that an added record carries what decoding one
// from a file would give.
UploadRecord record_of(const std::string& base, uint32_t upload_time) {
    const std::string bytes = listing_record(entry_of(base, upload_time));
    return decode_upload_record(reinterpret_cast<const unsigned char*>(bytes.data()));
}

// What an update of the pass hands over: the names it takes out, as a predicate and as hashes.
struct Removal {
    std::set<std::string> names;
    std::unordered_set<uint64_t> hashes;
    std::function<bool(const char*)> taken_out;
};

Removal removal_of(const std::vector<std::string>& bases) {
    Removal removal;
    for (const std::string& base : bases) {
        removal.names.insert(name_of(base));
        removal.hashes.insert(listing_key_hash(name_of(base)));
    }
    // The predicate holds its own copy of the names: a reference would tie it to this function's
    // local Removal, which is returned to the caller.
    removal.taken_out = [names = removal.names](const char* name) {
        return names.count(name) != 0;
    };
    return removal;
}

// Truncates and rewrites the file under its own name, as another program might. The stream closes
// on return, so the bytes are written out before the next update opens the file.
void overwrite(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Googletest builds a new fixture object for each test, so each test starts a ScratchBbs of its
// own.
class ListingIndexTest : public ::testing::Test {
  protected:
    void SetUp() override { bbs.start(); }
    ScratchBbs bbs;
};

// 2000 names ask for 16000 filter bits. That is more than twice the smallest filter of 4096, the
// point at which note_listed makes the filter anew instead of adding bits.
std::vector<std::string> many_names() {
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i)
        names.push_back("N" + std::to_string(i));
    return names;
}

// One step of a listing's life: an update of the run, or a change another program makes between
// two of them.
struct ListingStep {
    const char* what;
    std::vector<std::string> taken_out;
    std::vector<std::string> added;
    bool new_first = false;
    // A step that has one runs no update: the loop applies it to both files and goes on, so
    // taken_out and added stay empty in such steps.
    std::function<std::string(const std::string&)> change;  // another program's, when given
};

// The index stands in for whole reads of the listing: every update through it leaves the bytes an
// update that reads the whole file leaves, also after another program wrote the file in between
// (an entry it added is taken out, a new order is kept), and the index then names what the file
// holds.
TEST_F(ListingIndexTest, UpdatesThroughTheIndexLeaveWhatWholeReadsLeave) {
    // Writes the parsed header time back, so that the change lies in the entries alone. The run
    // has not seen G, and the next step has to find it all the same.
    auto append_entry = [](const std::string& bytes) {
        ParsedListing parsed = parse_listing(bytes);
        parsed.entries.push_back(entry_of("G", 3));
        return listing_file(parsed.entries, parsed.header_time);
    };
    // The same names are there afterwards, in the same number, so neither gives a sign of the
    // change; an index kept from before would point at the wrong records. Needs at least two
    // entries.
    auto swap_first_two = [](const std::string& bytes) {
        ParsedListing parsed = parse_listing(bytes);
        std::swap(parsed.entries[0], parsed.entries[1]);
        return listing_file(parsed.entries, parsed.header_time);
    };
    // The order matters, since steps build on earlier ones: G can be taken out because another
    // program appended it, and N1200 comes from the step before its removal. F is taken out and
    // added in one update, which must leave the new record.
    const std::vector<ListingStep> steps = {
        {"append only", {}, {"D", "E"}, false, {}},
        {"one out, one in", {"B"}, {"F"}, false, {}},
        {"the file's own name again", {"F"}, {"F"}, false, {}},
        {"another program appends", {}, {}, false, append_entry},
        {"its entry taken out", {"G"}, {"H"}, false, {}},
        {"another program reorders", {}, {}, false, swap_first_two},
        {"taken out where it now stands", {"A"}, {}, false, {}},
        {"new entries first", {"E"}, {"I", "J"}, true, {}},
        {"a name not listed", {"X"}, {"K"}, false, {}},
        {"names past what the filter was made for", {"K"}, many_names(), false, {}},
        {"one of them out", {"N1200"}, {"L"}, false, {}},
    };
    // The updates take DOS paths, while the test reads and writes the same files through their
    // host paths below.
    const std::string indexed_path = "C:\\BBS\\DATA\\INDEXED.DIR";
    const std::string read_path = "C:\\BBS\\DATA\\WHOLE.DIR";
    const fs::path indexed_file = bbs.data() / "INDEXED.DIR";
    const fs::path read_file = bbs.data() / "WHOLE.DIR";
    // Both files start from the same bytes, so a later difference comes from the way they were
    // updated.
    const std::string start = listing_file({entry_of("A", 1), entry_of("B", 1), entry_of("C", 1)});
    bbs.write(indexed_file, start);
    bbs.write(read_file, start);
    // Starts unknown, so the first update cannot lean on it and has to learn the file.
    ListingIndex index;
    // Counts up over all steps, so that each added record has its own time: D gets 10, E gets 11.
    // Both files are given the same records.
    uint32_t time = 10;
    for (const ListingStep& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change) {
            // The index is not told of this. The next update has to learn from the watch that what
            // it knows no longer holds.
            overwrite(indexed_file, step.change(bbs.read(indexed_file)));
            overwrite(read_file, step.change(bbs.read(read_file)));
            continue;
        }
        std::vector<UploadRecord> added;
        for (const std::string& base : step.added)
            added.push_back(record_of(base, time++));
        const Removal removal = removal_of(step.taken_out);
        ListingUpdateOptions whole;
        whole.new_first = step.new_first;
        ListingUpdateOptions through_index = whole;
        // The options hold plain pointers, so the index and the removal must outlive the call.
        through_index.index = &index;
        through_index.removal_hashes = &removal.hashes;
        std::vector<UploadRecord> removed_indexed;
        std::vector<UploadRecord> removed_whole;
        ASSERT_TRUE(update_listing(indexed_path, removal.taken_out, added, removed_indexed, nullptr,
                                   through_index));
        ASSERT_TRUE(
            update_listing(read_path, removal.taken_out, added, removed_whole, nullptr, whole));
        EXPECT_EQ(bbs.read(indexed_file), bbs.read(read_file));
        // Both must also report the same number of entries taken out, none for the step that names
        // X.
        EXPECT_EQ(removed_indexed.size(), removed_whole.size());
        // The update has just written the file itself. The index must hold even so, or the run's
        // own writes would count as changes and force a new read each time.
        ASSERT_TRUE(index_holds(index));
        std::vector<uint32_t> on_disk;
        // Built from the bytes on disk rather than from the steps. Comparing whole vectors checks
        // the order too, which matters after the swap and after new entries go first.
        for (const ListingEntry& entry : parse_listing(bbs.read(indexed_file)).entries)
            on_disk.push_back(indexed_hash(entry.file_name));
        EXPECT_EQ(index.names, on_disk);
        for (uint32_t hash : on_disk)
            ASSERT_TRUE(may_list(index, hash)) << "a listed name is never filtered out";
        EXPECT_EQ(index.length, static_cast<int64_t>(fs::file_size(indexed_file)));
    }
    dos_stop_watch(index.watch);
}

// The same for the .EXT file, whose index also says where each text starts: texts of other
// lengths written by another program in between move every later one.
TEST_F(ListingIndexTest, ExtUpdatesThroughTheIndexLeaveWhatWholeReadsLeave) {
    struct ExtStep {
        const char* what;
        std::vector<std::string> taken_out;
        std::vector<std::string> added;
        std::function<std::string(const std::string&)> change;
    };
    // The other texts are far shorter than 300 characters, so growing the first one moves the
    // start of each later one, and offsets learned before no longer fit. G is added as a text the
    // run did not write, for the next step to take out.
    auto rewrite_first_text = [](const std::string& bytes) {
        ParsedExt parsed = parse_ext(bytes);
        std::string out;
        for (size_t i = 0; i < parsed.entries.size(); ++i)
            out += ext_entry(parsed.entries[i].first,
                             i == 0 ? std::string(300, 'x') : parsed.entries[i].second);
        return out + ext_entry(name_of("G"), "added elsewhere");
    };
    // These steps build on one another too: E comes from the first and is taken out only after the
    // rewrite, together with the other program's G. B is taken out and added in one update, with a
    // text of another length.
    const std::vector<ExtStep> steps = {
        {"append only", {}, {"D", "E"}, {}},
        {"a text replaced", {"B"}, {"B"}, {}},
        {"texts taken out", {"A", "D"}, {}, {}},
        {"another program rewrites", {}, {}, rewrite_first_text},
        {"after it", {"G", "E"}, {"H"}, {}},
        {"a name without a text", {"X"}, {"I"}, {}},
    };
    const fs::path indexed_file = bbs.data() / "INDEXED.EXT";
    const fs::path read_file = bbs.data() / "WHOLE.EXT";
    const std::string start = ext_entry(name_of("A"), "text of A\r\n") +
                              ext_entry(name_of("B"), "text of B, longer\r\n") +
                              ext_entry(name_of("C"), "C\r\n");
    bbs.write(indexed_file, start);
    bbs.write(read_file, start);
    // As with the listing, unknown at first and then carried through all the steps.
    ExtTextsIndex index;
    for (const ExtStep& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change) {
            overwrite(indexed_file, step.change(bbs.read(indexed_file)));
            overwrite(read_file, step.change(bbs.read(read_file)));
            continue;
        }
        std::vector<ExtEntry> added;
        for (const std::string& base : step.added)
            added.push_back({name_of(base), "new text of " + base + "\r\n"});
        const Removal removal = removal_of(step.taken_out);
        ASSERT_TRUE(update_ext("C:\\BBS\\DATA\\INDEXED.EXT", removal.taken_out, added, nullptr,
                               kDefaultHostLockWaitSeconds, &index, &removal.hashes));
        // Left without an index and hashes, this call is the whole read that the indexed one is
        // measured against.
        ASSERT_TRUE(update_ext("C:\\BBS\\DATA\\WHOLE.EXT", removal.taken_out, added));
        EXPECT_EQ(bbs.read(indexed_file), bbs.read(read_file));
        ASSERT_TRUE(index_holds(index));
        std::vector<uint32_t> offsets;
        uint32_t offset = 0;
        for (const auto& [name, text] : parse_ext(bbs.read(indexed_file)).entries) {
            // Noted before the size is added, so it is where the entry starts. Entries of 40 and
            // 55 bytes put the first three starts at 0, 40 and 95. The sizes come from encoding
            // each parsed entry again, which relies on ext_entry giving back the length that
            // parse_ext read.
            offsets.push_back(offset);
            offset += static_cast<uint32_t>(ext_entry(name, text).size());
        }
        EXPECT_EQ(index.offsets, offsets);
        EXPECT_EQ(index.names.size(), offsets.size());
    }
    dos_stop_watch(index.watch);
}

// A listing the index cannot stand for is read whole each time and never indexed: the index is
// known only from a read of a sound file.
TEST_F(ListingIndexTest, ADamagedListingIsNeverIndexed) {
    const fs::path file = bbs.data() / "FNEWS.DIR";
    // The three bytes after the entry are no whole record, which is what makes this listing
    // unsound.
    bbs.write(file, listing_file({entry_of("A", 1)}) + "cut");
    ListingIndex index;
    const Removal removal = removal_of({"A"});
    ListingUpdateOptions options;
    options.index = &index;
    options.removal_hashes = &removal.hashes;
    std::vector<UploadRecord> removed;
    // The update must still do its work: A goes out and B comes in, though the index cannot be
    // used.
    ASSERT_TRUE(update_listing("C:\\BBS\\DATA\\FNEWS.DIR", removal.taken_out, {record_of("B", 2)},
                               removed, nullptr, options));
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_FALSE(index.known);
    int64_t count = 0;
    // A plain scan is offered the index as well and must not fill it either. It counts B alone, as
    // A is gone and the stray bytes are no entry.
    ASSERT_TRUE(scan_listing_names(
        "C:\\BBS\\DATA\\FNEWS.DIR", [](const char*) {}, count, {}, kDefaultHostLockWaitSeconds,
        nullptr, &index));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(index.known) << "the bytes after the entries are still there";
    dos_stop_watch(index.watch);
}

// The point of the indexes: once a listing and its .EXT file are known, an update reads neither
// whole again. A few hundred blocks of each are read by an update without its index, and a
// handful (the header, the entries taken out) by one with it.
TEST_F(ListingIndexTest, AnUpdateThroughAnIndexThatHoldsDoesNotReadTheFilesAgain) {
    std::vector<ListingEntry> entries;
    std::string texts;
    // Large enough that reading a file whole costs far more operations than the margin asked for
    // at the end.
    for (int i = 0; i < 20000; ++i) {
        entries.push_back(entry_of("O" + std::to_string(i), 1));
        texts += ext_entry(name_of("O" + std::to_string(i)), "An old text of some length.\r\n");
    }
    for (const char* name : {"INDEXED", "WHOLE"}) {
        bbs.write(bbs.data() / (std::string(name) + ".DIR"), listing_file(entries));
        bbs.write(bbs.data() / (std::string(name) + ".EXT"), texts);
    }
    ListingIndex listing;
    ExtTextsIndex ext;
    // One update for each file to learn it, then the update that is counted.
    auto update = [&](const std::string& name, bool indexed, int round) {
        // Takes out a name near the end, O19000 and then O19001, so that a search from the start
        // would pass nearly the whole file.
        const Removal removal = removal_of({"O" + std::to_string(19000 + round)});
        ListingUpdateOptions options;
        // Without these two the options keep their defaults and the listing is read whole.
        if (indexed) {
            options.index = &listing;
            options.removal_hashes = &removal.hashes;
        }
        std::vector<UploadRecord> removed;
        const std::string base = "C:\\BBS\\DATA\\" + name;
        EXPECT_TRUE(update_listing(base + ".DIR", removal.taken_out,
                                   {record_of("N" + std::to_string(round), 2)}, removed, nullptr,
                                   options));
        EXPECT_EQ(removed.size(), 1u);
        EXPECT_TRUE(update_ext(base + ".EXT", removal.taken_out,
                               {{name_of("N" + std::to_string(round)), "new\r\n"}}, nullptr,
                               kDefaultHostLockWaitSeconds, indexed ? &ext : nullptr,
                               indexed ? &removal.hashes : nullptr));
    };
    // Round 0 runs on both pairs of files, not just the indexed one, so that the counted round
    // starts from equal contents.
    update("INDEXED", true, 0);
    update("WHOLE", false, 0);
    // Guards the measurement: with an index that does not hold, the counted update would read the
    // files whole and the comparison would say nothing.
    ASSERT_TRUE(index_holds(listing) && index_holds(ext));
    // Reset before each counted update, so that a count covers that one update and not the setup
    // or the other files.
    dos_reset_faults();
    update("INDEXED", true, 1);
    const long through_index = dos_operation_count();
    dos_reset_faults();
    update("WHOLE", false, 1);
    const long whole = dos_operation_count();
    // Fewer operations are worth nothing if the result differs, so the bytes are compared too.
    EXPECT_EQ(bbs.read(bbs.data() / "INDEXED.DIR"), bbs.read(bbs.data() / "WHOLE.DIR"));
    EXPECT_EQ(bbs.read(bbs.data() / "INDEXED.EXT"), bbs.read(bbs.data() / "WHOLE.EXT"));
    // The index must save more than 40 operations: 30 against 71 passes, 30 against 70 does not.
    EXPECT_LT(through_index + 40, whole) << through_index << " operations against " << whole;
    dos_stop_watch(listing.watch);
    dos_stop_watch(ext.watch);
}

// A filled index holds its names and little more: a whole read sizes it to the file (an .EXT file's
// texts here grow longer along the file, so that what its first part promises falls short), and
// each update's appends grow it by what they add instead of doubling it.
TEST_F(ListingIndexTest, AnIndexKeepsAFewPercentMoreRoomThanItsNamesAtMost) {
    std::vector<ListingEntry> entries;
    std::string texts;
    // Texts grow from 10 to 259 characters, so the early entries are denser than the file as a
    // whole. An estimate scaled up from them, as make_room_ahead makes it, comes out too high, and
    // the surplus has to be given back.
    for (int i = 0; i < 5000; ++i) {
        entries.push_back(entry_of("O" + std::to_string(i), 1));
        texts += ext_entry(name_of("O" + std::to_string(i)), std::string(10 + i / 20, 't'));
    }
    bbs.write(bbs.data() / "FNEWS.DIR", listing_file(entries));
    bbs.write(bbs.data() / "FNEWS.EXT", texts);
    ListingIndex listing;
    ExtTextsIndex ext;
    // The same bound as trim_room's: 5009 values may have 156 places to spare. make_room's 1/64
    // stays within it, whereas a vector that doubled would not.
    auto expect_little_room = [](const auto& values, const char* what) {
        EXPECT_LE(values.capacity(), values.size() + values.size() / 32)
            << what << ": " << values.size() << " values in room for " << values.capacity();
    };
    // Many small updates rather than one, since a vector that grows by doubling may show its spare
    // room only after some appends.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<UploadRecord> added;
        std::vector<ExtEntry> added_texts;
        for (int i = 0; i < 10; ++i) {
            // Gives names not used before: round 3 adds N30 to N39.
            const std::string base = "N" + std::to_string(round * 10 + i);
            added.push_back(record_of(base, 2));
            added_texts.push_back({name_of(base), "new\r\n"});
        }
        // Takes out the oldest name left, O0 in the first round, so each update both shrinks and
        // grows the index.
        const Removal removal = removal_of({"O" + std::to_string(round)});
        ListingUpdateOptions options;
        options.index = &listing;
        options.removal_hashes = &removal.hashes;
        std::vector<UploadRecord> removed;
        ASSERT_TRUE(update_listing("C:\\BBS\\DATA\\FNEWS.DIR", removal.taken_out, added, removed,
                                   nullptr, options));
        ASSERT_TRUE(update_ext("C:\\BBS\\DATA\\FNEWS.EXT", removal.taken_out, added_texts, nullptr,
                               kDefaultHostLockWaitSeconds, &ext, &removal.hashes));
        ASSERT_TRUE(index_holds(listing) && index_holds(ext));
        // Ten in and one out make nine more a round: 5009 after the first, 5180 after the last.
        EXPECT_EQ(listing.names.size(), 5000u + 9 * (round + 1));
        expect_little_room(listing.names, "listing names");
        expect_little_room(ext.names, "text names");
        expect_little_room(ext.offsets, "text offsets");
    }
    dos_stop_watch(listing.watch);
    dos_stop_watch(ext.watch);
}

}  // namespace
