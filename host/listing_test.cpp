#include "host/listing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "platform/testing/faults.h"
#include "testsupport/fault_runs.h"
#include "testsupport/host_files.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

const std::string kListingPath = "C:\\BBS\\DATA\\FNEWS.DIR";

std::string name_of(const std::string& base) {
    return listing_form(base, "ZIP");
}

ListingEntry old_entry(const std::string& base) {
    ListingEntry entry;
    entry.file_name = name_of(base);
    entry.description = "old " + base;
    entry.date = "01/02/99";
    entry.origin = "1:2/3";
    entry.flags = kExtendedDescriptionFlag;
    entry.upload_time = 1000;
    entry.size = 77;
    return entry;
}

// The record a batch adds for base; its upload time tells the records of one batch apart.
ListingEntry new_entry(const std::string& base, uint32_t upload_time) {
    ListingEntry entry;
    entry.file_name = name_of(base);
    entry.description = "new " + base;
    entry.date = "12/22/26";
    entry.origin = "2:250/1";
    entry.upload_time = upload_time;
    entry.size = 1234;
    return entry;
}

UploadRecord record_of(const ListingEntry& entry) {
    std::string bytes = listing_record(entry);
    return decode_upload_record(reinterpret_cast<const unsigned char*>(bytes.data()));
}

std::vector<UploadRecord> new_records(const std::vector<std::string>& bases) {
    std::vector<UploadRecord> records;
    for (size_t i = 0; i < bases.size(); ++i)
        records.push_back(record_of(new_entry(bases[i], 5000 + i)));
    return records;
}

std::function<bool(const char*)> names_in(const std::vector<std::string>& bases) {
    std::set<std::string> names;
    for (const auto& base : bases)
        names.insert(name_of(base));
    return [names](const char* name) { return names.count(name) != 0; };
}

uint32_t header_count_of(const std::string& bytes) {
    return get_u32le(reinterpret_cast<const unsigned char*>(bytes.data()) + kUploadSizeOffset);
}

void set_header_count(std::string& bytes, uint32_t count) {
    put_u32le(reinterpret_cast<unsigned char*>(bytes.data()) + kUploadSizeOffset, count);
}

// The listing as the host reads it: the header and the entries it counts. A record past the count
// (an append cut short before its header) is no entry.
std::string counted_part(const std::string& bytes) {
    if (bytes.size() < kUploadRecordSize)
        return bytes;
    return bytes.substr(0, (header_count_of(bytes) + 1) * kUploadRecordSize);
}

// A walk over the bytes as a file of them: the damage found and the names of the entries visited.
struct WalkResult {
    bool read = false;
    ListingWalk walk;
    std::vector<std::string> names;
};

WalkResult walk_bytes(const std::string& bytes) {
    WalkResult result;
    BlockReader reader;
    start_block_reader_on_bytes(reader, bytes);
    result.read =
        walk_listing(reader, result.walk, [&](int64_t number, const unsigned char* record) {
            EXPECT_EQ(number, static_cast<int64_t>(result.names.size()) + 1);
            result.names.push_back(decode_upload_record(record).file_name);
        });
    return result;
}

std::string damage_text(const std::vector<ListingDamage>& damage) {
    static const char* const kinds[] = {"cut_off_header", "count_past_records",
                                        "records_past_count", "cut_off_record"};
    std::string text;
    for (const ListingDamage& d : damage)
        text += std::string(text.empty() ? "" : ", ") + kinds[static_cast<int>(d.kind)] + "@" +
                std::to_string(d.offset);
    return text;
}

class ListingTest : public ::testing::Test {
  protected:
    void SetUp() override { bbs.start(); }

    fs::path listing() const { return data_file(bbs, "FNEWS.DIR"); }
    void write_listing(const std::string& bytes) {
        std::error_code ignored;
        fs::remove(listing(), ignored);
        bbs.write(bbs.data() / "FNEWS.DIR", bytes);
    }
    std::vector<std::string> leftovers() const { return temporary_files(bbs); }

    ScratchBbs bbs;
};

}  // namespace

TEST(UploadRecordCodec, FieldsAtTheHostsOffsets) {
    ListingEntry entry = old_entry("CODEC");
    entry.flags = 0x0801;
    entry.upload_time = 0x01020304;
    entry.size = 0xFFFFFFFF;
    std::string bytes = listing_record(entry);
    UploadRecord record =
        decode_upload_record(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_STREQ(record.file_name, name_of("CODEC").c_str());
    EXPECT_STREQ(record.description, "old CODEC");
    EXPECT_STREQ(record.date, "01/02/99");
    EXPECT_STREQ(record.origin, "1:2/3");
    EXPECT_EQ(record.flags, 0x0801);
    EXPECT_EQ(record.upload_time, 0x01020304u);
    EXPECT_EQ(record.size, 0xFFFFFFFFu);

    unsigned char encoded[kUploadRecordSize];
    std::memset(encoded, 0xAA, sizeof encoded);
    encode_upload_record(record, encoded);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(encoded), sizeof encoded), bytes);
}

TEST(UploadRecordCodec, FullFieldsNeverSpillIntoTheNext) {
    UploadRecord record;
    std::memset(&record, 'x', sizeof record);  // no terminator in any text field
    record.flags = 0;
    record.upload_time = 0;
    record.size = 0;
    unsigned char bytes[kUploadRecordSize];
    encode_upload_record(record, bytes);
    EXPECT_EQ(bytes[kUploadFileNameOffset + kUploadFileNameSize - 1], 0);
    EXPECT_EQ(bytes[kUploadDescriptionOffset], 'x');
    EXPECT_EQ(bytes[kUploadDescriptionOffset + kUploadDescriptionSize - 1], 0);
    EXPECT_EQ(bytes[kUploadOriginOffset + kUploadOriginSize - 1], 0);
    for (size_t offset = kUploadOriginOffset + kUploadOriginSize; offset < kUploadRecordSize;
         ++offset)
        EXPECT_EQ(bytes[offset], 0) << offset;
}

TEST(ListingDate, MonthDayAndTwoDigitYear) {
    static const struct {
        DosDate today;
        const char* expected;
    } cases[] = {
        {{2005, 3, 7}, "03/07/05"},
        {{2000, 12, 31}, "12/31/00"},
        {{1999, 1, 1}, "01/01/99"},
    };
    for (const auto& c : cases) {
        dos_set_today([&] { return c.today; });
        EXPECT_STREQ(listing_date(), c.expected) << c.expected;
    }
    dos_set_today(nullptr);
}

namespace {

// A listing of old entries of the bases whose header counts count, followed by tail.
std::string with_count(uint32_t count, const std::vector<std::string>& bases,
                       const std::string& tail) {
    std::vector<ListingEntry> entries;
    for (const auto& base : bases)
        entries.push_back(old_entry(base));
    std::string bytes = listing_file(entries, 555);
    set_header_count(bytes, count);
    return bytes + tail;
}

}  // namespace

// Damage is named by its kind and the offset where it starts: a record is 144 bytes, so entry n
// starts at 144 * n.
TEST(ListingWalk, ReportsEachDamageAtItsOffset) {
    static const struct {
        const char* what;
        std::string bytes;
        std::string damage;
        std::vector<std::string> names;
        int64_t records;
    } cases[] = {
        {"empty file", "", "", {}, 0},
        {"one byte", "x", "cut_off_header@0", {}, 0},
        {"a byte short of a header", std::string(143, 'x'), "cut_off_header@0", {}, 0},
        {"header only", with_count(0, {}, ""), "", {}, 0},
        {"whole", with_count(2, {"A", "B"}, ""), "", {name_of("A"), name_of("B")}, 2},
        {"count above the records",
         with_count(3, {"A", "B"}, ""),
         "count_past_records@432",
         {name_of("A"), name_of("B")},
         2},
        {"count of a header alone", with_count(1, {}, ""), "count_past_records@144", {}, 0},
        {"all 32 bits of the count",
         with_count(0xFFFFFFFF, {"A"}, ""),
         "count_past_records@288",
         {name_of("A")},
         1},
        {"records past the count",
         with_count(1, {"A", "B", "C"}, ""),
         "records_past_count@288",
         {name_of("A")},
         3},
        {"no entries counted", with_count(0, {"A"}, ""), "records_past_count@144", {}, 1},
        {"cut-off record",
         with_count(2, {"A", "B"}, "partial"),
         "cut_off_record@432",
         {name_of("A"), name_of("B")},
         2},
        {"count above and cut off",
         with_count(9, {"A", "B"}, std::string(143, 'x')),
         "count_past_records@432, cut_off_record@432",
         {name_of("A"), name_of("B")},
         2},
        {"past the count and cut off",
         with_count(0, {"A"}, "x"),
         "records_past_count@144, cut_off_record@288",
         {},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WalkResult result = walk_bytes(c.bytes);
        ASSERT_TRUE(result.read);
        EXPECT_EQ(damage_text(result.walk.damage), c.damage);
        EXPECT_EQ(result.names, c.names);
        EXPECT_EQ(result.walk.count, static_cast<int64_t>(c.names.size()));
        EXPECT_EQ(result.walk.records, c.records);
        if (c.bytes.size() >= kUploadRecordSize) {
            EXPECT_EQ(result.walk.stored_count, header_count_of(c.bytes));
            EXPECT_EQ(result.walk.header_time, 555u);
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(result.walk.header), kUploadRecordSize),
                c.bytes.substr(0, kUploadRecordSize));
        }
    }
}

// A listing cut at every length: the walk visits exactly the whole counted entries, is clean only
// where the file is whole, and names the cut where the last whole record ends.
TEST(ListingWalk, CutAtEveryLength) {
    const std::string full = listing_file({old_entry("A"), old_entry("B"), old_entry("C")}, 555);
    const std::vector<std::string> names = {name_of("A"), name_of("B"), name_of("C")};
    for (size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        WalkResult result = walk_bytes(full.substr(0, length));
        ASSERT_TRUE(result.read);
        const size_t whole_end = length - length % kUploadRecordSize;
        const size_t entries = whole_end == 0 ? 0 : whole_end / kUploadRecordSize - 1;
        EXPECT_EQ(result.names, std::vector<std::string>(names.begin(), names.begin() + entries));
        EXPECT_EQ(result.walk.damage.empty(), length == 0 || length == full.size());
        std::string expected;
        if (length > 0 && length < kUploadRecordSize)
            expected = "cut_off_header@0";
        if (length >= kUploadRecordSize && entries < 3)
            expected = "count_past_records@" + std::to_string(whole_end);
        if (length >= kUploadRecordSize && whole_end < length)
            expected += (expected.empty() ? "" : ", ") + std::string("cut_off_record@") +
                        std::to_string(whole_end);
        EXPECT_EQ(damage_text(result.walk.damage), expected);
    }
}

TEST_F(ListingTest, ScanVisitsTheCountedNamesInOrder) {
    std::string unterminated = listing_record(old_entry("Q"));
    std::memset(unterminated.data(), 'Q', kUploadFileNameSize);  // a damaged name field
    static const struct {
        const char* what;
        std::string file;  // "-" for no file
        std::vector<std::string> names;
    } cases[] = {
        {"missing file", "-", {}},
        {"empty file", "", {}},
        {"shorter than a record", std::string(50, 'x'), {}},
        {"three entries",
         listing_file({old_entry("A"), old_entry("B"), old_entry("C")}),
         {name_of("A"), name_of("B"), name_of("C")}},
        {"count past the records present",
         [] {
             std::string bytes = listing_file({old_entry("A"), old_entry("B")});
             set_header_count(bytes, 9);
             return bytes + "partial";
         }(),
         {name_of("A"), name_of("B")}},
        {"record past the count",
         [] {
             std::string bytes = listing_file({old_entry("A"), old_entry("B")});
             set_header_count(bytes, 1);
             return bytes;
         }(),
         {name_of("A")}},
        {"name without a terminator", listing_header(1, 0) + unterminated, {std::string(12, 'Q')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(listing(), ignored);
        if (c.file != "-")
            write_listing(c.file);
        std::vector<std::string> names;
        int64_t count = -1;
        int64_t made_room_for = -1;
        ASSERT_TRUE(scan_listing_names(
            kListingPath, [&](const char* name) { names.emplace_back(name); }, count,
            [&](int64_t entries) {
                EXPECT_TRUE(names.empty());
                made_room_for = entries;
            }));
        EXPECT_EQ(count, static_cast<int64_t>(c.names.size()));
        EXPECT_EQ(names, c.names);
        if (!c.names.empty()) {
            EXPECT_EQ(made_room_for, count);
        }
    }
}

TEST_F(ListingTest, ScanReadErrorIsAFailure) {
    write_listing(listing_file({old_entry("A")}));
    dos_fail_operation_on(DosOperation::read, "data/fnews.dir");
    std::vector<std::string> names;
    int64_t count = -1;
    EXPECT_FALSE(scan_listing_names(
        kListingPath, [&](const char* name) { names.emplace_back(name); }, count));
    dos_reset_faults();
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(names.empty());
}

TEST_F(ListingTest, BatchTakesOutThenAppends) {
    // Entries are old files by base name; "+X" is the batch's new record of X.
    static const struct {
        const char* what;
        std::vector<std::string> listing;  // empty: no file
        int header_count;                  // -1: the number of entries
        std::vector<std::string> remove;
        std::vector<std::string> added;
        std::vector<std::string> expected;  // every whole record in the file afterwards
        int expected_count;
        std::vector<std::string> expected_removed;
    } cases[] = {
        {"missing file, one added", {}, -1, {}, {"D"}, {"+D"}, 1, {}},
        {"append two", {"A", "B"}, -1, {}, {"D", "E"}, {"A", "B", "+D", "+E"}, 4, {}},
        {"remove one, add one", {"A", "B", "C"}, -1, {"B"}, {"D"}, {"A", "C", "+D"}, 3, {"B"}},
        {"every entry of each name goes",
         {"B", "A", "D", "B"},
         -1,
         {"B", "D"},
         {"D"},
         {"A", "+D"},
         2,
         {"B", "D", "B"}},
        {"remove only", {"A", "B", "C"}, -1, {"A", "C"}, {}, {"B"}, 1, {"A", "C"}},
        {"remove everything", {"A", "B"}, -1, {"A", "B"}, {}, {}, 0, {"A", "B"}},
        {"name not listed", {"A", "B"}, -1, {"X"}, {"D"}, {"A", "B", "+D"}, 3, {}},
        {"count past the records, append", {"A", "B"}, 5, {}, {"D"}, {"A", "B", "+D"}, 3, {}},
        {"count past the records, remove",
         {"A", "B", "C"},
         9,
         {"B"},
         {"D"},
         {"A", "C", "+D"},
         3,
         {"B"}},
        {"stray record is written over by an append",
         {"A", "B", "Z"},
         2,
         {},
         {"D"},
         {"A", "B", "+D"},
         3,
         {}},
        {"stray record is no entry to remove",
         {"A", "B", "Z"},
         2,
         {"Z"},
         {"D"},
         {"A", "B", "+D"},
         3,
         {}},
        {"stray record survives a rewrite",
         {"A", "B", "Z"},
         2,
         {"A"},
         {"D"},
         {"B", "+D", "Z"},
         2,
         {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ListingEntry> entries;
        for (const auto& base : c.listing)
            entries.push_back(old_entry(base));
        std::string bytes = listing_file(entries, 555);
        if (c.header_count >= 0)
            set_header_count(bytes, c.header_count);
        std::error_code ignored;
        fs::remove(listing(), ignored);
        if (!c.listing.empty())
            write_listing(bytes);

        std::vector<UploadRecord> removed(1);  // holds something stale
        ASSERT_TRUE(
            update_listing(kListingPath, names_in(c.remove), new_records(c.added), removed));

        ParsedListing parsed = parse_listing(bbs.read(listing()));
        EXPECT_EQ(parsed.count, c.expected_count);
        EXPECT_EQ(parsed.header_time, c.added.empty() ? 555u : 5000u + c.added.size() - 1);
        ASSERT_EQ(parsed.entries.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const std::string& want = c.expected[i];
            if (want[0] == '+') {
                size_t order = 0;
                while (c.added[order] != want.substr(1))
                    ++order;
                EXPECT_EQ(listing_record(parsed.entries[i]),
                          listing_record(new_entry(want.substr(1), 5000 + order)))
                    << i;
            } else {
                EXPECT_EQ(listing_record(parsed.entries[i]), listing_record(old_entry(want))) << i;
            }
        }
        ASSERT_EQ(removed.size(), c.expected_removed.size());
        for (size_t i = 0; i < removed.size(); ++i) {
            unsigned char encoded[kUploadRecordSize];
            encode_upload_record(removed[i], encoded);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(encoded), sizeof encoded),
                      listing_record(old_entry(c.expected_removed[i])))
                << i;
        }
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(ListingTest, BatchThatChangesNothingWritesNothing) {
    const std::string before = listing_file({old_entry("A"), old_entry("B")}, 555) + "tail";
    write_listing(before);
    std::vector<UploadRecord> removed;
    EXPECT_TRUE(update_listing(kListingPath, names_in({"X"}), {}, removed));
    EXPECT_TRUE(update_listing(kListingPath, nullptr, {}, removed));
    EXPECT_EQ(bbs.read(listing()), before);

    fs::remove(listing());
    EXPECT_TRUE(update_listing(kListingPath, names_in({"A"}), {}, removed));
    EXPECT_FALSE(fs::exists(listing()));
}

// Every byte the listing does not own survives: the header's other 136 bytes and, in a rewrite, the
// bytes after the counted entries. An append writes over those after the last counted entry.
TEST_F(ListingTest, UntouchedBytesSurviveExactly) {
    const std::string fill_header = [] {
        std::string header(kUploadRecordSize, static_cast<char>(0xAA));
        set_header_count(header, 3);
        // Dated before the added entries: the header's date only ever moves forward.
        put_u32le(reinterpret_cast<unsigned char*>(header.data()) + kUploadTimeOffset, 4000);
        return header;
    }();
    const std::string a = listing_record(old_entry("A")), b = listing_record(old_entry("B")),
                      c = listing_record(old_entry("C"));
    const std::string tail(50, static_cast<char>(0xAA));
    const std::string d = listing_record(new_entry("D", 5000)),
                      e = listing_record(new_entry("E", 5001));
    auto header_with = [&](uint32_t count, uint32_t time) {
        std::string header = fill_header;
        set_header_count(header, count);
        put_u32le(reinterpret_cast<unsigned char*>(header.data()) + kUploadTimeOffset, time);
        return header;
    };
    static const struct {
        const char* what;
        std::vector<std::string> remove;
        std::vector<std::string> added;
    } cases[] = {
        {"append", {}, {"D", "E"}}, {"rewrite", {"B"}, {"D", "E"}}, {"remove only", {"B"}, {}}};
    const std::string expected[] = {
        header_with(5, 5001) + a + b + c + d + e,
        header_with(4, 5001) + a + c + d + e + tail,
        fill_header.substr(0, kUploadSizeOffset) + std::string("\x02\0\0\0", 4) + a + c + tail,
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        write_listing(fill_header + a + b + c + tail);
        std::vector<UploadRecord> removed;
        ASSERT_TRUE(update_listing(kListingPath, names_in(cases[i].remove),
                                   new_records(cases[i].added), removed));
        EXPECT_EQ(bbs.read(listing()), expected[i]);
    }
}

TEST_F(ListingTest, ListingShorterThanARecordGetsAnAllZeroHeader) {
    write_listing(std::string(50, static_cast<char>(0xAA)));
    std::vector<UploadRecord> removed;
    ASSERT_TRUE(update_listing(kListingPath, names_in({"B"}), new_records({"D"}), removed));
    EXPECT_EQ(bbs.read(listing()), listing_header(1, 5000) + listing_record(new_entry("D", 5000)));
}

// A listing past 65,536 entries, mostly a hole: the count is the whole 32-bit field, read and
// written, and the entries past the 16-bit range are found and moved.
TEST_F(ListingTest, SparseListingPastTheSixteenBitRangeKeepsItsWholeCount) {
    constexpr int64_t kEntries = 70000;
    write_listing(listing_header(kEntries, 555) + listing_record(old_entry("A")));
    auto put_record_at = [&](int64_t index, const std::string& record) {
        DosFile file = dos_open_read_write(kListingPath);
        ASSERT_NE(file, kNoFile);
        ASSERT_TRUE(dos_set_length(file, (kEntries + 1) * static_cast<int64_t>(kUploadRecordSize)));
        ASSERT_TRUE(dos_seek(file, index * static_cast<int64_t>(kUploadRecordSize)));
        ASSERT_EQ(dos_write(file, record.data(), record.size()), static_cast<long>(record.size()));
        dos_close(file);
    };
    put_record_at(65537, listing_record(old_entry("B")));
    put_record_at(kEntries, listing_record(old_entry("C")));

    std::vector<std::string> names;
    int64_t count = 0;
    ASSERT_TRUE(scan_listing_names(
        kListingPath, [&](const char* name) { names.emplace_back(name); }, count));
    ASSERT_EQ(count, kEntries);
    ASSERT_EQ(names.size(), static_cast<size_t>(kEntries));
    EXPECT_EQ(names[0], name_of("A"));
    EXPECT_EQ(names[65536], name_of("B"));
    EXPECT_EQ(names[kEntries - 1], name_of("C"));
    EXPECT_EQ(names[1], "");

    std::vector<UploadRecord> removed;
    ASSERT_TRUE(update_listing(kListingPath, names_in({"B"}), new_records({"D"}), removed));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_STREQ(removed[0].file_name, name_of("B").c_str());
    std::string bytes = bbs.read(listing());
    ASSERT_EQ(bytes.size(), (kEntries + 1) * kUploadRecordSize);
    EXPECT_EQ(header_count_of(bytes), static_cast<uint32_t>(kEntries));
    EXPECT_EQ(bytes.substr((kEntries - 1) * kUploadRecordSize, kUploadRecordSize),
              listing_record(old_entry("C")));
    EXPECT_EQ(bytes.substr(kEntries * kUploadRecordSize), listing_record(new_entry("D", 5000)));

    ASSERT_TRUE(update_listing(kListingPath, nullptr, new_records({"E"}), removed));
    bytes = bbs.read(listing());
    EXPECT_EQ(header_count_of(bytes), static_cast<uint32_t>(kEntries + 1));
    EXPECT_EQ(bytes.substr((kEntries + 1) * kUploadRecordSize),
              listing_record(new_entry("E", 5000)));
}

// Whatever fails, the listing reads as before or as after, and a true result means after. A single
// failure (the record flush, the header write or its flush among them) reported as false leaves
// the listing as it was.
TEST_F(ListingTest, FaultAtEveryOperationLeavesTheOldOrTheNewListing) {
    static const struct {
        const char* what;
        std::vector<std::string> remove;
        bool new_first = false;
    } cases[] = {{"append", {}}, {"rewrite", {"B"}}, {"new entries first", {}, true}};
    // Large enough that a rewrite takes several block writes, and so cannot pass for atomic.
    std::vector<ListingEntry> entries = {old_entry("A"), old_entry("B")};
    for (int i = 0; i < 1000; ++i)
        entries.push_back(old_entry("F" + std::to_string(i)));
    const std::string before = listing_file(entries, 555);
    auto reset = [&] {
        write_listing(before);
        for (const auto& name : leftovers())
            fs::remove(bbs.data() / name);
    };
    for (const auto& c : cases) {
        auto update = [&] {
            std::vector<UploadRecord> removed;
            ListingUpdateOptions options;
            options.new_first = c.new_first;
            return update_listing(kListingPath, names_in(c.remove), new_records({"D", "E"}),
                                  removed, nullptr, options);
        };
        reset();
        dos_reset_faults();
        ASSERT_TRUE(update());
        const long operations = dos_operation_count();
        const std::string after = bbs.read(listing());
        for (FaultMode mode : {FaultMode::fail_once, FaultMode::fail_from, FaultMode::crash}) {
            for (long k = 1; k <= operations; ++k) {
                SCOPED_TRACE(std::string(c.what) + ", mode " +
                             std::to_string(static_cast<int>(mode)) + ", operation " +
                             std::to_string(k));
                reset();
                bool updated = update_with_fault(mode, k, update);
                // As the next reader takes it: a rewrite cut short is finished first.
                finish_as_next_opening(kListingPath);
                std::string now = counted_part(bbs.read(listing()));
                EXPECT_TRUE(now == counted_part(before) || now == counted_part(after));
                if (updated) {
                    EXPECT_EQ(now, counted_part(after));
                }
                if (mode == FaultMode::fail_once) {
                    if (!updated) {
                        EXPECT_EQ(now, counted_part(before));
                    }
                    EXPECT_TRUE(leftovers().empty());
                }
            }
        }
    }
}

// An append writes and flushes its records before it touches the header, and a failure puts back
// what was there: when a flush, a write or a seek of the listing fails, the listing is exactly as
// it was, the records cut off again.
TEST_F(ListingTest, FailedAppendLeavesTheListingAsItWas) {
    const std::string before = listing_file({old_entry("A")}, 555);
    for (DosOperation operation : {DosOperation::flush, DosOperation::write, DosOperation::seek}) {
        SCOPED_TRACE(static_cast<int>(operation));
        write_listing(before);
        dos_reset_faults();
        dos_fail_operation_on(operation, "data/fnews.dir");
        std::vector<UploadRecord> removed;
        EXPECT_FALSE(update_listing(kListingPath, nullptr, new_records({"D"}), removed));
        dos_reset_faults();
        EXPECT_EQ(bbs.read(listing()), before);
    }
}

// An append of many records takes several writes. One that fails part way (after whole writes),
// and a real disk that fills in the middle of a record (a file size limit cuts a write short), both
// leave the listing exactly as it was. When not even the cut back can be done (every operation from
// one on failing), every write that went through ended on a record boundary: what is left past the
// count is whole records, which the next update mends.
TEST_F(ListingTest, AppendCutShortPartWayIsCutBack) {
    const std::string before = listing_file({old_entry("A"), old_entry("B")}, 555);
    std::vector<std::string> bases;
    for (int i = 0; i < 1200; ++i)
        bases.push_back("N" + std::to_string(i));
    const std::vector<UploadRecord> added = new_records(bases);
    auto append = [&] {
        std::vector<UploadRecord> removed;
        return update_listing(kListingPath, nullptr, added, removed);
    };

    write_listing(before);
    dos_reset_faults();
    ASSERT_TRUE(append());
    const long operations = dos_operation_count();
    const std::string after = bbs.read(listing());
    for (long k = 1; k <= operations; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k));
        write_listing(before);
        dos_reset_faults();
        dos_fail_operation(k, false);
        if (!append()) {
            dos_reset_faults();
            EXPECT_TRUE(bbs.read(listing()) == before);
        }
        write_listing(before);
        dos_reset_faults();
        dos_fail_operation(k, true);
        const bool appended = append();
        dos_reset_faults();
        const std::string left = bbs.read(listing());
        EXPECT_EQ(left.size() % kUploadRecordSize, 0u);
        // A header written but neither flushed nor put back may still count the flushed records.
        if (!appended) {
            EXPECT_TRUE(counted_part(left) == counted_part(before) || left == after);
        }
    }

    // A file size limit 50 bytes into the 301st new record: the kernel writes
    // what fits and then refuses, as a full disk does.
    write_listing(before);
    dos_reset_faults();
    const rlim_t limit = before.size() + 300 * kUploadRecordSize + 50;
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit size_limit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size_limit);
        _exit(append() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(bbs.read(listing()) == before);
}

// A flush that fails stands for records that never reached the disk: the header that counts them
// must then never be written, not even for a moment before a crash.
TEST_F(ListingTest, HeaderIsNeverWrittenBeforeTheRecordsAreFlushed) {
    const std::string before = listing_file({old_entry("A")}, 555);
    auto update = [] {
        std::vector<UploadRecord> removed;
        update_listing(kListingPath, nullptr, new_records({"D"}), removed);
    };
    write_listing(before);
    dos_reset_faults();
    dos_fail_operation_on(DosOperation::flush, "data/fnews.dir");
    update();
    const long operations = dos_operation_count();
    dos_reset_faults();
    for (long k = 1; k <= operations; ++k) {
        SCOPED_TRACE("crash at operation " + std::to_string(k));
        write_listing(before);
        pid_t child = fork();
        if (child == 0) {
            dos_reset_faults();
            dos_fail_operation_on(DosOperation::flush, "data/fnews.dir");
            dos_crash_at_operation(k, 42);
            update();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42);
        EXPECT_EQ(counted_part(bbs.read(listing())), before);
    }
}

// A listing cut at every length: the batch acts only on whole records, the count ends equal to the
// entries present, and the entries are the whole ones before, less the removed, plus the new one.
// A cut inside a counted entry is damage the count does not mend: the listing is left as it is and
// the reason names the entry and its offset.
TEST_F(ListingTest, ListingCutAtEveryLength) {
    const std::string full = listing_file({old_entry("A"), old_entry("B"), old_entry("C")}, 555);
    for (size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        write_listing(full.substr(0, length));
        std::vector<UploadRecord> removed;
        std::string damage;
        const size_t cut_entry = length / kUploadRecordSize;
        if (length > kUploadRecordSize && length % kUploadRecordSize != 0) {
            EXPECT_FALSE(update_listing(kListingPath, names_in({"B"}), new_records({"D"}), removed,
                                        &damage));
            EXPECT_EQ(damage, "'" + kListingPath + "' is damaged at offset " +
                                  std::to_string(cut_entry * kUploadRecordSize) +
                                  ": the file ends inside entry " + std::to_string(cut_entry) +
                                  ", which the header counts");
            EXPECT_EQ(unmended_listing_damage(kListingPath), damage);
            EXPECT_EQ(bbs.read(listing()), full.substr(0, length));
            EXPECT_TRUE(removed.empty());
            EXPECT_TRUE(leftovers().empty());
            continue;
        }
        ASSERT_TRUE(
            update_listing(kListingPath, names_in({"B"}), new_records({"D"}), removed, &damage));
        EXPECT_EQ(damage, "");
        ParsedListing parsed = parse_listing(bbs.read(listing()));

        std::vector<std::string> expected;
        size_t whole = length < kUploadRecordSize ? 0 : length / kUploadRecordSize - 1;
        for (size_t i = 0; i < whole; ++i)
            if (i != 1)
                expected.push_back(name_of(std::string(1, static_cast<char>('A' + i))));
        expected.push_back(name_of("D"));
        std::vector<std::string> names;
        for (const auto& entry : parsed.entries)
            names.push_back(entry.file_name);
        EXPECT_EQ(names, expected);
        EXPECT_EQ(parsed.count, static_cast<int>(expected.size()));
        EXPECT_EQ(removed.size(), whole >= 2 ? 1u : 0u);
    }
}

// Which damage an update goes on over and which it refuses, and the reason it gives: only a
// counted entry that is cut off stops it. The bytes past the counted entries are no entries.
TEST_F(ListingTest, UpdateRefusesOnlyACutOffCountedEntry) {
    static const struct {
        const char* what;
        std::string bytes;
        std::string refusal;  // after "is damaged at offset "; empty: the update goes on
    } cases[] = {
        {"cut-off header", std::string(50, 'x'), ""},
        {"count past the records", with_count(4, {"A", "B"}, ""), ""},
        {"records past the count", with_count(1, {"A", "B"}, ""), ""},
        {"cut-off record past the count", with_count(2, {"A", "B"}, "partial"), ""},
        {"whole record and a cut-off one past the count", with_count(1, {"A", "B"}, "partial"), ""},
        {"counted entry cut off", with_count(3, {"A", "B"}, "partial"),
         "432: the file ends inside entry 3, which the header counts"},
        {"first counted entry cut off", with_count(1, {}, std::string(143, 'x')),
         "144: the file ends inside entry 1, which the header counts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_listing(c.bytes);
        const std::string expected =
            c.refusal.empty() ? "" : "'" + kListingPath + "' is damaged at offset " + c.refusal;
        EXPECT_EQ(unmended_listing_damage(kListingPath), expected);
        std::vector<UploadRecord> removed;
        std::string damage;
        EXPECT_EQ(
            update_listing(kListingPath, names_in({"A"}), new_records({"D"}), removed, &damage),
            c.refusal.empty());
        EXPECT_EQ(damage, expected);
        if (!c.refusal.empty()) {
            EXPECT_EQ(bbs.read(listing()), c.bytes);
        }
    }
    fs::remove(listing());
    EXPECT_EQ(unmended_listing_damage(kListingPath), "");
}
