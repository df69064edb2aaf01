/*
 * Runs add_to_listing against real files in a scratch system and compares the resulting .DIR and
 * .EXT files with expected ones. The fixture sets up the globals the code reads (settings, tic and
 * the current directory), and its add method supplies the incoming file before each call. Single
 * cases come first, then a table of replacements. The last test repeats an append and a
 * replacement with a fault at every operation, to show that each file is left either old or new.
 */
#include "import/listing_update.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/listing.h"
#include "import/tic_reader.h"
#include "platform/dos_testing.h"
#include "run/host_config.h"
#include "run/settings.h"
#include "testsupport/host_files.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kIncomingSize = 1234;

std::string name_of(const std::string& base) { return listing_form(base, "ZIP"); }

// Every field differs from what expect_new_record wants, so an old entry cannot pass for a new
// one, nor a new record that kept an old value.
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

// Each text names its own base, so the expected .EXT file can be built from the names of the
// entries that should remain, in their order.
std::string ext_of(const std::vector<std::string>& bases) {
    std::string bytes;
    for (const auto& base : bases) bytes += ext_entry(name_of(base), "text of " + base);
    return bytes;
}

class ListingUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        bbs.start();
        use_host_directory("FNEWS");
        reset_settings_for_test(1);
        // tic is a global that add_to_listing reads, so values from an earlier test must not
        // linger.
        tic = TicRecord{};
        copy_text(tic.origin, sizeof tic.origin, "2:250/1");
        // The file that add copies under other names. It is filled with one letter and is no
        // archive, so no description comes from it and the new record keeps the one passed in,
        // with no flags.
        bbs.write(bbs.import_dir() / "new.zip", std::string(kIncomingSize, 'z'));
    }

    static void reset_settings_for_test(int16_t replace_setting) {
        settings = Settings{};
        copy_text(settings.import_directory, sizeof settings.import_directory, "D:\\FIDO\\IN\\");
        settings.replace_setting = replace_setting;
    }

    // Makes the incoming file base.zip exist and adds it, replacing replaced.zip unless that is "0".
    void add(const std::string& base, const std::string& replaced, const std::string& desc = "new file") {
        // copy_file throws when its target exists, and the fault test adds the same file again and
        // again.
        if (!bbs.exists(bbs.import_dir() / (base + ".zip")))
            fs::copy_file(bbs.import_dir() / "new.zip", bbs.import_dir() / (base + ".zip"));
        // A plain 0 means no replacement and must go through unchanged; with .zip added it would
        // be an ordinary name.
        std::string replaces = replaced == "0" ? replaced : replaced + ".zip";
        add_to_listing((base + ".zip").c_str(), replaces.c_str(), desc.c_str());
    }

    fs::path listing() const { return data_file(bbs, "FNEWS.DIR"); }
    fs::path ext() const { return data_file(bbs, "FNEWS.EXT"); }
    std::vector<std::string> leftovers() const { return temporary_files(bbs); }

    ScratchBbs bbs;
};

// Date and upload time both come from the scratch system's fixed clock, the origin from the tic
// set in SetUp.
void expect_new_record(const ListingEntry& entry, const std::string& base, const std::string& desc) {
    EXPECT_EQ(entry.file_name, name_of(base));
    EXPECT_EQ(entry.description, desc);
    EXPECT_EQ(entry.date, "12/22/26");
    EXPECT_EQ(entry.origin, "2:250/1");
    EXPECT_EQ(entry.flags, 0);
    EXPECT_EQ(entry.upload_time, static_cast<uint32_t>(ScratchBbs::kClock));
    EXPECT_EQ(entry.size, kIncomingSize);
}

}  // namespace

TEST_F(ListingUpdateTest, NewRecordTakesTheTicValues) {
    // The description is longer than the record's field: of its 70 characters 58 are kept.
    std::string desc70(70, 'd');
    add("NEW", "0", desc70);
    ParsedListing parsed = parse_listing(bbs.read(listing()));
    ASSERT_EQ(parsed.count, 1);
    ASSERT_EQ(parsed.entries.size(), 1u);
    expect_new_record(parsed.entries[0], "NEW", std::string(58, 'd'));
    EXPECT_EQ(parsed.header_time, static_cast<uint32_t>(ScratchBbs::kClock));
    // The header takes as much room as one record, so a listing with a single entry is two records
    // long.
    EXPECT_EQ(bbs.read(listing()).size(), 2 * kUploadRecordSize);
}

TEST_F(ListingUpdateTest, SizeIsAllBitsWhenTheIncomingFileCannotBeOpened) {
    // Called directly because add would create the missing file first.
    add_to_listing("gone.zip", "0", "missing");
    ParsedListing parsed = parse_listing(bbs.read(listing()));
    ASSERT_EQ(parsed.entries.size(), 1u);
    EXPECT_EQ(parsed.entries[0].file_name, name_of("GONE"));
    EXPECT_EQ(parsed.entries[0].size, 0xFFFFFFFFu);
}

// In the case with B, A, B, D and C listed, D replaces B: both B entries and the old D go, A and C
// keep their order and the new D follows them. The .EXT file starts with A, B and C and loses only
// B, as it had no text for D.
TEST_F(ListingUpdateTest, ReplaceTakesOutEveryEntryOfBothNames) {
    // Entries are old files by base name; "+X" is the new record of X.ZIP.
    static const struct {
        const char* what;
        std::vector<std::string> listing;
        // With A, B and Z in the file but a count of 2, Z is no entry. When D replaces A, the
        // count stays 2 for B and the new D, and Z is kept behind them. An append instead writes
        // over the record past the count.
        int header_count;  // -1: the number of entries
        int16_t replace_setting;
        bool replaces_too_long;
        std::string file;
        std::string replaces;
        std::vector<std::string> expected;  // every whole record in the file
        int expected_count;
        // The .EXT file starts as A, B and C in every case, whatever is listed, so a text without
        // an entry can be seen to stay.
        std::vector<std::string> expected_ext;
    } cases[] = {
        {"empty listing, replace off", {}, -1, 0, false, "D", "0", {"+D"}, 1, {"A", "B", "C"}},
        {"D replaces B", {"A", "B", "C"}, -1, 1, false, "D", "B", {"A", "C", "+D"}, 3, {"A", "C"}},
        {"B replaces B, its old text goes", {"A", "B", "C"}, -1, 1, false, "B", "B", {"A", "C", "+B"}, 3,
         {"A", "C"}},
        {"D replaces X, not listed", {"A", "B", "C"}, -1, 1, false, "D", "X", {"A", "B", "C", "+D"}, 4,
         {"A", "B", "C"}},
        {"a listed name is replaced by its new entry", {"A", "B", "C"}, -1, 1, false, "A", "X",
         {"B", "C", "+A"}, 3, {"B", "C"}},
        {"replace setting 0", {"A", "B"}, -1, 0, false, "A", "B", {"A", "B", "+A"}, 3, {"A", "B", "C"}},
        {"Replaces 0 appends a same name", {"A", "B"}, -1, 1, false, "A", "0", {"A", "B", "+A"}, 3,
         {"A", "B", "C"}},
        {"Replaces 0README is a name", {"A", "0README", "C"}, -1, 1, false, "D", "0README",
         {"A", "C", "+D"}, 3, {"A", "B", "C"}},
        {"Replaces too long for its field", {"A", "B"}, -1, 1, true, "D", "B", {"A", "B", "+D"}, 3,
         {"A", "B", "C"}},
        {"every entry of both names goes", {"B", "A", "B", "D", "C"}, -1, 1, false, "D", "B",
         {"A", "C", "+D"}, 3, {"A", "C"}},
        {"new name before the target", {"A", "C", "B"}, -1, 1, false, "C", "B", {"A", "+C"}, 2, {"A"}},
        {"count beyond the file, append", {"A", "B"}, 5, 1, false, "D", "X", {"A", "B", "+D"}, 3,
         {"A", "B", "C"}},
        {"count beyond the file, replace", {"A", "B", "C"}, 9, 1, false, "D", "B", {"A", "C", "+D"}, 3,
         {"A", "C"}},
        {"stale record past the count is no entry", {"A", "B", "C"}, 2, 1, false, "D", "C",
         {"A", "B", "+D"}, 3, {"A", "B", "C"}},
        {"stale record survives a replace", {"A", "B", "Z"}, 2, 1, false, "D", "A", {"B", "+D", "Z"}, 2,
         {"B", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ListingEntry> entries;
        for (const auto& base : c.listing) entries.push_back(old_entry(base));
        std::string bytes = listing_file(entries, 555);
        // The header keeps its count at offset 140; overwriting it makes the count disagree with
        // the records really there.
        if (c.header_count >= 0) put_u32le(reinterpret_cast<unsigned char*>(bytes.data()) + 140, c.header_count);
        // Here an empty listing means no file at all, so the update has to create it.
        if (c.listing.empty())
            fs::remove(listing());
        else
            bbs.write(listing(), bytes);
        bbs.write(ext(), ext_of({"A", "B", "C"}));
        // Settings and the tic flag are set for each case, since the cases share one fixture.
        reset_settings_for_test(c.replace_setting);
        tic.replaces_too_long = c.replaces_too_long;

        add(c.file, c.replaces);

        ParsedListing parsed = parse_listing(bbs.read(listing()));
        EXPECT_EQ(parsed.count, c.expected_count);
        // Stops here on a mismatch, because the loop below indexes the parsed entries by the
        // expected ones.
        ASSERT_EQ(parsed.entries.size(), c.expected.size());
        bool added = false;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const std::string& want = c.expected[i];
            if (want[0] == '+') {
                added = true;
                expect_new_record(parsed.entries[i], want.substr(1), "new file");
            } else {
                EXPECT_EQ(parsed.entries[i].file_name, name_of(want)) << i;
                EXPECT_EQ(parsed.entries[i].description, "old " + want) << i;
            }
        }
        // The header starts with the time 555 and takes the clock's time when an entry is added.
        EXPECT_EQ(parsed.header_time, added ? static_cast<uint32_t>(ScratchBbs::kClock) : 555u);
        EXPECT_EQ(bbs.read(ext()), ext_of(c.expected_ext));
        EXPECT_TRUE(leftovers().empty());
    }
}

// The data directory does not exist, so the listing update fails. The directory must not be
// created, and the text of B must survive although B was to be replaced.
TEST_F(ListingUpdateTest, UnopenableListingWritesNothing) {
    copy_text(host_config.data_directory, sizeof host_config.data_directory, "C:\\BBS\\NOWHERE\\");
    bbs.write(ext(), ext_of({"A", "B"}));
    add("D", "B");
    EXPECT_FALSE(bbs.exists(bbs.host("c/bbs/nowhere")));
    EXPECT_EQ(bbs.read(ext()), ext_of({"A", "B"}));
}

namespace {

struct ListingFiles {
    std::string listing;
    std::string ext;
};

// The listing as the host reads it: the header and the entries it counts. A record past the count
// (an append cut short before its header) is no entry.
std::string counted_part(const std::string& bytes) {
    // Too short to hold a header, so there is no count to read.
    if (bytes.size() < kUploadRecordSize) return bytes;
    size_t count = get_u32le(reinterpret_cast<const unsigned char*>(bytes.data()) + 140);
    // One more than the count, for the header: a count of 2 gives three records. When the file
    // holds fewer, substr stops at its end.
    return bytes.substr(0, (count + 1) * kUploadRecordSize);
}

// The same update when the incoming file could not be opened for its size.
std::string with_unknown_size(std::string bytes, size_t index) {
    // The header is record 0, so index 1 is the first entry. An entry keeps its size at offset
    // 140, where the header has its count.
    put_u32le(reinterpret_cast<unsigned char*>(bytes.data()) + index * kUploadRecordSize + 140, 0xFFFFFFFF);
    return bytes;
}

// fail_once lets the code clean up after the fault, fail_from makes the cleanup fail too, and
// crash gives it no chance to run.
enum class FaultMode { fail_once, fail_from, crash };

// Runs the update with a fault at operation k: the k-th fails, or it and every later one fail (a
// full disk), or the process dies there (a crash, in a child process).
void add_with_fault(FaultMode mode, long k, const std::function<void()>& update) {
    if (mode != FaultMode::crash) {
        dos_reset_faults();
        dos_fail_operation(k, mode == FaultMode::fail_from);
        update();
        // Clears the fault again, so that it cannot reach the file operations of a later step.
        dos_reset_faults();
        return;
    }
    // The crash ends the whole process, so it happens in a child; the parent then finds on disk
    // what the child left.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child inherits the parent's fault state, so it is cleared first and k counts from
        // the start of this update.
        dos_reset_faults();
        dos_crash_at_operation(k, 42);
        update();
        // Reached only if the crash did not happen. _exit skips the destructors of static objects
        // and the exit handlers the child shares with the test run.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Status 42 proves that the child died at operation k; a 0 would mean that the update ended
    // before it got there.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42);
}

}  // namespace

// A faultless run first gives the number of operations and the new contents of both files. Each
// operation is then made to fail in each mode, from the same starting files.
TEST_F(ListingUpdateTest, FaultAtEveryOperationLeavesOldOrNewFiles) {
    static const struct {
        const char* what;
        std::string replaced;
    } cases[] = {{"append", "0"}, {"replace", "B"}};
    // Large enough that a rewrite takes several block writes, and so cannot pass for atomic.
    std::vector<ListingEntry> entries = {old_entry("A"), old_entry("B")};
    std::string ext_bytes = ext_of({"A", "B"});
    for (int i = 0; i < 1000; ++i) {
        entries.push_back(old_entry("F" + std::to_string(i)));
        ext_bytes += ext_entry(name_of("F" + std::to_string(i)), std::string(100, 'f'));
    }
    // C comes last, so replacing B, the second entry, concerns a listing with over a thousand
    // entries behind it.
    entries.push_back(old_entry("C"));
    const std::string old_listing = listing_file(entries);
    const std::string old_ext = ext_bytes + ext_of({"C"});
    auto reset = [&] {
        bbs.write(listing(), old_listing);
        bbs.write(ext(), old_ext);
        // A crash or a lasting failure can leave temporary files behind; they must not count
        // against the next run.
        for (const auto& name : leftovers()) fs::remove(bbs.data() / name);
    };
    for (const auto& c : cases) {
        reset();
        dos_reset_faults();
        add("D", c.replaced);
        const long operations = dos_operation_count();
        const std::string new_listing = bbs.read(listing());
        // Equal to the old file for the append, which takes nothing out and so leaves the .EXT
        // file alone.
        const std::string new_ext = bbs.read(ext());
        ASSERT_NE(new_listing, old_listing);
        // There are 1003 entries. Appended, the new one is record 1004, the header being record 0;
        // when B is replaced 1002 remain before it, and it is record 1003.
        const size_t new_index = c.replaced == "0" ? entries.size() + 1 : entries.size();

        for (FaultMode mode : {FaultMode::fail_once, FaultMode::fail_from, FaultMode::crash}) {
            for (long k = 1; k <= operations; ++k) {
                SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(static_cast<int>(mode)) +
                             ", operation " + std::to_string(k));
                reset();
                add_with_fault(mode, k, [&] { add("D", c.replaced); });
                std::string listing_now = counted_part(bbs.read(listing()));
                std::string ext_now = bbs.read(ext());
                bool listing_old = listing_now == counted_part(old_listing);
                // The third outcome belongs to a fault while the incoming file is opened or
                // measured: the update still succeeds, but with the size unknown.
                EXPECT_TRUE(listing_old || listing_now == counted_part(new_listing) ||
                            listing_now == counted_part(with_unknown_size(new_listing, new_index)));
                EXPECT_TRUE(ext_now == old_ext || ext_now == new_ext);
                // The older file's description goes only once its entry is gone.
                if (listing_old) {
                    // The reverse is allowed: a new listing beside the old .EXT file leaves only a
                    // text without an entry.
                    EXPECT_EQ(ext_now, old_ext);
                }
                // Only here can the cleanup be relied on, as every operation after the failed one
                // works again.
                if (mode == FaultMode::fail_once) {
                    EXPECT_TRUE(leftovers().empty());
                }
            }
        }
    }
}

