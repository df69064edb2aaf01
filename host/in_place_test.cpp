// Listings and .EXT files as the host shares them: under its flock, rewritten where they stand.
#include "host/in_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/ext_desc.h"
#include "host/listing.h"
#include "platform/testing/faults.h"
#include "testsupport/host_files.h"
#include "testsupport/lock_holder.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

const std::string kListingPath = "C:\\BBS\\DATA\\FNEWS.DIR";
const std::string kExtPath = "C:\\BBS\\DATA\\FNEWS.EXT";

ListingEntry entry(const std::string& base, uint32_t upload_time) {
    ListingEntry made;
    made.file_name = listing_form(base, "ZIP");
    made.description = "about " + base;
    made.date = "01/02/99";
    made.origin = "1:2/3";
    made.upload_time = upload_time;
    made.size = 77;
    return made;
}

UploadRecord record(const std::string& base, uint32_t upload_time) {
    const std::string bytes = listing_record(entry(base, upload_time));
    return decode_upload_record(reinterpret_cast<const unsigned char*>(bytes.data()));
}

std::function<bool(const char*)> names_in(const std::vector<std::string>& bases) {
    std::set<std::string> names;
    for (const auto& base : bases)
        names.insert(listing_form(base, "ZIP"));
    return [names](const char* name) { return names.count(name) != 0; };
}

std::vector<std::string> bases_of(const ParsedListing& parsed) {
    std::vector<std::string> bases;
    for (const ListingEntry& listed : parsed.entries)
        bases.push_back(listed.file_name.substr(0, listed.file_name.find(' ')));
    return bases;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bytes a descriptor reads from offset 0 to its file's end.
std::string read_descriptor(int descriptor) {
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = pread(descriptor, buffer, sizeof buffer, at);
        if (got <= 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(got));
        at += got;
    }
}

class InPlaceTest : public ::testing::Test {
  protected:
    void SetUp() override { bbs.start(); }
    void TearDown() override { dos_reset_faults(); }

    fs::path listing() const { return data_file(bbs, "FNEWS.DIR"); }
    fs::path ext() const { return data_file(bbs, "FNEWS.EXT"); }
    void write_listing(const std::vector<std::string>& bases, uint32_t header_time = 100) {
        std::vector<ListingEntry> entries;
        for (const auto& base : bases)
            entries.push_back(entry(base, 1000));
        bbs.write(bbs.data() / "FNEWS.DIR", listing_file(entries, header_time));
    }
    bool update(const std::vector<std::string>& remove, const std::vector<std::string>& add,
                const ListingUpdateOptions& options = {}, std::string* damage = nullptr) {
        std::vector<UploadRecord> added;
        for (size_t i = 0; i < add.size(); ++i)
            added.push_back(record(add[i], 5000 + static_cast<uint32_t>(i)));
        std::vector<UploadRecord> removed;
        return update_listing(kListingPath, names_in(remove), added, removed, damage, options);
    }

    ScratchBbs bbs;
};

}  // namespace

// While the host holds its flock on the listing, an update waits for it; a wait that runs out
// changes nothing and says why.
TEST_F(InPlaceTest, UpdateWaitsForTheHostsLockOnTheListing) {
    write_listing({"A", "B"});
    const std::string before = bbs.read(listing());
    {
        LockHolder holder(listing(), 30000);
        ASSERT_GT(holder.pid, 0);
        std::string damage;
        ListingUpdateOptions options;
        options.lock_wait_seconds = 1;
        EXPECT_FALSE(update({"A"}, {"C"}, options, &damage));
        EXPECT_EQ(damage, "'" + kListingPath + "' is locked by another program; waited 1 seconds");
        EXPECT_EQ(bbs.read(listing()), before);
        EXPECT_TRUE(temporary_files(bbs).empty());
    }
    LockHolder holder(listing(), 1500);
    ASSERT_GT(holder.pid, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(update({"A"}, {"C"}));
    EXPECT_GE(seconds_since(start), 1.0);
    EXPECT_EQ(bases_of(parse_listing(bbs.read(listing()))), (std::vector<std::string>{"B", "C"}));
}

// The .EXT file and a read of the listing's names wait for the host's lock too.
TEST_F(InPlaceTest, ReadsAndExtUpdatesWaitForTheHostsLock) {
    write_listing({"A"});
    bbs.write(bbs.data() / "FNEWS.EXT", ext_entry(listing_form("A", "ZIP"), "text"));
    LockHolder listing_holder(listing(), 30000);
    LockHolder ext_holder(ext(), 30000);
    ASSERT_GT(listing_holder.pid, 0);
    ASSERT_GT(ext_holder.pid, 0);
    int64_t count = 0;
    EXPECT_FALSE(scan_listing_names(
        kListingPath, [](const char*) {}, count, {}, 0));
    EXPECT_EQ(unmended_listing_damage(kListingPath, 0),
              "'" + kListingPath + "' is locked by another program; waited 0 seconds");
    std::string damage;
    EXPECT_FALSE(update_ext(kExtPath, nullptr, {{listing_form("B", "ZIP"), "b"}}, &damage, 0));
    EXPECT_EQ(damage, "'" + kExtPath + "' is locked by another program; waited 0 seconds");
    ext_holder.end();
    EXPECT_TRUE(update_ext(kExtPath, nullptr, {{listing_form("B", "ZIP"), "b"}}, nullptr, 0));
}

// The host keeps its listing open while a caller uploads: that descriptor must see what an import
// wrote, appended or rewritten, in the very file it has open (no new file renamed over it).
TEST_F(InPlaceTest, ADescriptorOpenedBeforeSeesTheImportsRecords) {
    static const struct {
        const char* what;
        std::vector<std::string> remove;
        bool new_first;
        std::vector<std::string> expected;
    } cases[] = {
        {"append", {}, false, {"A", "B", "C", "D"}},
        {"removal", {"A"}, false, {"B", "C", "D"}},
        {"new first", {}, true, {"D", "A", "B", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_listing({"A", "B", "C"});
        bbs.write(bbs.data() / "FNEWS.EXT", ext_entry(listing_form("A", "ZIP"), "a") +
                                                ext_entry(listing_form("B", "ZIP"), "b"));
        const int listing_descriptor = open(listing().c_str(), O_RDONLY);
        const int ext_descriptor = open(ext().c_str(), O_RDONLY);
        ListingUpdateOptions options;
        options.new_first = c.new_first;
        ASSERT_TRUE(update(c.remove, {"D"}, options));
        ASSERT_TRUE(update_ext(kExtPath, names_in(c.remove), {{listing_form("D", "ZIP"), "d"}}));
        const std::string seen = read_descriptor(listing_descriptor);
        EXPECT_EQ(seen, bbs.read(listing()));
        EXPECT_EQ(bases_of(parse_listing(seen)), c.expected);
        EXPECT_EQ(read_descriptor(ext_descriptor), bbs.read(ext()));
        close(listing_descriptor);
        close(ext_descriptor);
        EXPECT_TRUE(temporary_files(bbs).empty());
    }
}

// Only what changes is written: the redo record, and so the rewrite, holds the header and the
// records from the first one taken out on, not the entries before it.
TEST_F(InPlaceTest, ARemovalRewritesFromTheFirstEntryTakenOut) {
    std::vector<std::string> bases;
    for (int i = 0; i < 2000; ++i)
        bases.push_back("F" + std::to_string(i));
    write_listing(bases);
    const uintmax_t listing_size = fs::file_size(listing());
    // The live file refuses every write: the rewrite stays in its redo record for the next opening.
    dos_fail_operation_on(DosOperation::write, "fnews.dir");
    EXPECT_FALSE(update({"F1899"}, {}));
    dos_reset_faults();
    const fs::path redo = bbs.data() / ".FNEWS.DIR.kestran-redo";
    ASSERT_TRUE(fs::exists(redo));
    EXPECT_LT(fs::file_size(redo), 102 * kUploadRecordSize);
    EXPECT_EQ(fs::file_size(listing()), listing_size);

    finish_as_next_opening(kListingPath);
    const ParsedListing parsed = parse_listing(bbs.read(listing()));
    ASSERT_EQ(parsed.entries.size(), 1999u);
    EXPECT_EQ(parsed.entries[1898].file_name, listing_form("F1898", "ZIP"));
    EXPECT_EQ(parsed.entries[1899].file_name, listing_form("F1900", "ZIP"));
    EXPECT_TRUE(temporary_files(bbs).empty());
}

// With NEWFIRST the imported entries go to record 1, the last one imported first, as the host
// lists its own uploads; the header's date is the later of its own and the newest import's.
TEST_F(InPlaceTest, NewFirstAndTheHeadersDate) {
    static const struct {
        const char* what;
        bool new_first;
        std::vector<std::string> remove;
        std::vector<std::string> add;
        uint32_t header_time;
        std::vector<std::string> expected;
        uint32_t expected_time;
    } cases[] = {
        {"appended", false, {}, {"D", "E"}, 100, {"A", "B", "C", "D", "E"}, 5001},
        {"first", true, {}, {"D", "E"}, 100, {"E", "D", "A", "B", "C"}, 5001},
        {"first, one replaced", true, {"B"}, {"D", "E"}, 100, {"E", "D", "A", "C"}, 5001},
        {"first, the same name again", true, {"C"}, {"C"}, 100, {"C", "A", "B"}, 5000},
        {"header dated later", true, {}, {"D"}, 9000, {"D", "A", "B", "C"}, 9000},
        {"only removed", true, {"A"}, {}, 100, {"B", "C"}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_listing({"A", "B", "C"}, c.header_time);
        ListingUpdateOptions options;
        options.new_first = c.new_first;
        ASSERT_TRUE(update(c.remove, c.add, options));
        const ParsedListing parsed = parse_listing(bbs.read(listing()));
        EXPECT_EQ(bases_of(parsed), c.expected);
        EXPECT_EQ(parsed.count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(parsed.header_time, c.expected_time);
    }
    fs::remove(listing());
    ListingUpdateOptions options;
    options.new_first = true;
    ASSERT_TRUE(update({}, {"D", "E"}, options));
    EXPECT_EQ(bases_of(parse_listing(bbs.read(listing()))), (std::vector<std::string>{"E", "D"}));
}

// A redo record that cannot be read is not acted on: the file stays as it is and every update says
// why, until the sysop looks.
TEST_F(InPlaceTest, AnUnreadableRedoRecordStopsTheUpdates) {
    write_listing({"A", "B"});
    const std::string before = bbs.read(listing());
    const fs::path redo = bbs.data() / ".FNEWS.DIR.kestran-redo";
    for (const std::string& content : {std::string("KESTRAN rewrite"), std::string(40, 'x')}) {
        SCOPED_TRACE(content);
        bbs.write(redo, content);
        std::string damage;
        EXPECT_FALSE(update({"A"}, {"C"}, {}, &damage));
        EXPECT_NE(damage.find("was cut short and cannot be read"), std::string::npos) << damage;
        EXPECT_EQ(bbs.read(listing()), before);
        EXPECT_TRUE(fs::exists(redo));
    }
}
