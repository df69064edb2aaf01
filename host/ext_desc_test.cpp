/*
 * Checks the code that reads and changes a file of chained entries, each a 15-byte header (13-byte
 * name field, 16-bit length) followed by its text. The header codec is tested first, then the walk
 * that follows the chain, then the batch update that removes entries by name and appends new ones.
 * Expected files are built with ext_entry and damaged ones with damaged_entry. The walk tests
 * collect the visited entries and compare them with tables, while the update tests compare the
 * bytes left on disk. The later tests cut the file or make disk operations fail one by one, so
 * faults must be reset between a failing call and the reading of its result.
 */
#include "host/ext_desc.h"

#include <gtest/gtest.h>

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

// The DOS path handed to the code under test. The fixture's ext() gives the host's path of the
// same file, so tests can write and read it without going through the DOS layer.
const std::string kExtPath = "C:\\BBS\\DATA\\FNEWS.EXT";
// Listing names are 12 characters with the point at index 8, as in "X       .ZIP". With a
// terminator they fill the 13-byte name field exactly.
const std::string kX = listing_form("X", "ZIP");
const std::string kY = listing_form("Y", "ZIP");
const std::string kZ = listing_form("Z", "ZIP");
const std::string kW = listing_form("W", "ZIP");

// A header whose length says more than the bytes that follow.
std::string damaged_entry(const std::string& name12, uint16_t length, const std::string& present) {
    // An entry with empty text is a bare header, so its length can be overwritten at bytes 13 and
    // 14 without touching anything else. damaged_entry(kX, 100, "partial") gives 22 bytes whose
    // header claims 115.
    std::string bytes = ext_entry(name12, "");
    put_u16le(reinterpret_cast<unsigned char*>(bytes.data()) + 13, length);
    return bytes + present;
}

// Turns a set of names into the removal test update_ext takes. An empty set gives a null function,
// so tables that remove nothing also cover a call without a removal test.
std::function<bool(const char*)> names_in(const std::set<std::string>& names) {
    if (names.empty())
        return nullptr;
    // The set is captured by value because the function is used after the caller's temporary set
    // is gone.
    return [names](const char* name) { return names.count(name) != 0; };
}

// What a walk gives: the whole entries (name field up to its terminator, text) and the damage.
struct ExtWalkResult {
    bool read = false;
    ExtWalk walk;
    std::vector<std::pair<std::string, std::string>> entries;
};

// Collects what the walk visits by reading each text through the same reader from inside the
// callback. The offset passed in is that of the header, so the text starts 15 bytes later.
ExtWalkResult walk_reader(BlockReader& reader) {
    ExtWalkResult result;
    result.read = walk_ext(reader, result.walk, [&](int64_t offset, const ExtDescHeader& header) {
        const unsigned char* text = read_block_bytes(
            reader, offset + static_cast<int64_t>(kExtDescHeaderSize), header.length);
        // Inside the lambda a failed ASSERT leaves only this callback, not the walk; the entry is
        // then missing from the result.
        ASSERT_NE(text, nullptr) << offset;
        result.entries.emplace_back(
            std::string(header.name, strnlen(header.name, kExtDescNameSize)),
            std::string(reinterpret_cast<const char*>(text), header.length));
    });
    return result;
}

// Walks bytes held in memory, so the table of chain shapes needs no scratch directory. The string
// belongs to the caller and outlives the walk.
ExtWalkResult walk_bytes(const std::string& bytes) {
    BlockReader reader;
    start_block_reader_on_bytes(reader, bytes);
    return walk_reader(reader);
}

// Walks a file on disk through the DOS layer. If the reader cannot start, read stays false in the
// returned result, which is why callers check it before the entries.
ExtWalkResult walk_file(const std::string& path) {
    DosFile file = dos_open_read(path);
    // A fatal ASSERT cannot be used here, as googletest allows it only in functions that return
    // void.
    EXPECT_NE(file, kNoFile) << path;
    BlockReader reader;
    ExtWalkResult result;
    if (start_block_reader(reader, file))
        result = walk_reader(reader);
    dos_close(file);
    return result;
}

// Flattens the damage into one string, so a table row can state kind, offset and claimed length
// together, as in "text_past_end@16 X       .ZIP claims 100". No damage gives an empty string.
std::string damage_text(const std::optional<ExtDamage>& damage) {
    if (!damage)
        return "";
    if (damage->kind == ExtDamageKind::cut_off_header)
        return "cut_off_header@" + std::to_string(damage->offset);
    if (damage->kind == ExtDamageKind::not_a_header)
        return "not_a_header@" + std::to_string(damage->offset);
    // Only this kind prints the header: here all 15 bytes were present and just the text was
    // missing. strnlen keeps the name inside its field even without a terminator.
    return "text_past_end@" + std::to_string(damage->offset) + " " +
           std::string(damage->header.name, strnlen(damage->header.name, kExtDescNameSize)) +
           " claims " + std::to_string(damage->header.length);
}

class ExtDescTest : public ::testing::Test {
  protected:
    void SetUp() override { bbs.start(); }

    fs::path ext() const { return data_file(bbs, "FNEWS.EXT"); }

    // Replaces the file whole, so nothing of a longer earlier content can remain behind the new
    // bytes.
    void write_ext(const std::string& bytes) {
        remove_ext();
        bbs.write(bbs.data() / "FNEWS.EXT", bytes);
    }
    // The error is ignored because the file may not exist yet, as before a test's first write.
    void remove_ext() {
        std::error_code ignored;
        fs::remove(ext(), ignored);
    }

    // Names are relative to the data directory; a caller joins them to bbs.data() to delete them.
    std::vector<std::string> leftovers() const { return temporary_files(bbs); }

    ScratchBbs bbs;
};

}  // namespace

TEST(ExtDescHeaderCodec, NameBytesAndLittleEndianLength) {
    // A length of 0x0102 has two different bytes, so reading them in the wrong order would give
    // 0x0201 and fail.
    std::string bytes = ext_entry(kX, std::string(0x0102, 't')).substr(0, kExtDescHeaderSize);
    ExtDescHeader header =
        decode_ext_desc_header(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(std::string(header.name), kX);
    EXPECT_EQ(header.length, 0x0102);
    unsigned char encoded[kExtDescHeaderSize];
    // Filling the buffer with 0xAA first exposes any byte the encoder leaves unset, since all 15
    // bytes are compared with the original header.
    std::memset(encoded, 0xAA, sizeof encoded);
    encode_ext_desc_header(header, encoded);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(encoded), sizeof encoded), bytes);
    EXPECT_EQ(encoded[13], 0x02);
    EXPECT_EQ(encoded[14], 0x01);
}

// The chain is followed from offset 0, each entry 15 bytes of header and its text long; the first
// entry that does not fit in the file is the damage, named by where its header starts.
TEST(ExtWalk, VisitsTheWholeEntriesAndReportsTheDamageAtItsOffset) {
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Each row gives a file's bytes and the complete result of walking it.
    const struct {
        const char* what;
        std::string bytes;
        // A wrong length that stays inside the file still yields an entry, but with the wrong
        // text: a length of 24 on "x text" takes those 6 bytes, the next entry's 15-byte header
        // and 3 bytes of its text.
        Entries entries;
        // In that same row the entry starts at 16, so its claimed end is 16 + 15 + 24 = 55. The
        // damage is reported there, where no header is found, and not at the entry with the wrong
        // length.
        std::string damage;
        // Where the last visited entry ends: the file size when all is whole, else the offset of
        // the damage. Two entries with 6-byte texts end at 2 * (15 + 6) = 42.
        int64_t end;
    } cases[] = {
        {"empty file", "", {}, "", 0},
        {"two entries",
         ext_entry(kX, "x text") + ext_entry(kY, "y text"),
         {{kX, "x text"}, {kY, "y text"}},
         "",
         42},
        {"two of one name, in order",
         ext_entry(kX, "one") + ext_entry(kX, "two"),
         {{kX, "one"}, {kX, "two"}},
         "",
         36},
        {"empty text", ext_entry(kX, ""), {{kX, ""}}, "", 15},
        {"after a 12000-byte entry",
         ext_entry(kY, std::string(12000, 'y')) + ext_entry(kX, "x"),
         {{kY, std::string(12000, 'y')}, {kX, "x"}},
         "",
         12031},
        {"a 65535-byte text",
         ext_entry(kY, "y") + ext_entry(kX, std::string(65535, 'x')),
         {{kY, "y"}, {kX, std::string(65535, 'x')}},
         "",
         65566},
        {"a header of one byte", "A", {}, "cut_off_header@0", 0},
        {"a header a byte short",
         ext_entry(kY, "y") + ext_entry(kX, "").substr(0, 14),
         {{kY, "y"}},
         "cut_off_header@16",
         16},
        {"text past the end",
         ext_entry(kY, "y") + damaged_entry(kX, 100, "partial"),
         {{kY, "y"}},
         "text_past_end@16 " + kX + " claims 100",
         16},
        {"text a byte short",
         damaged_entry(kX, 8, "1234567"),
         {},
         "text_past_end@0 " + kX + " claims 8",
         0},
        {"a whole entry behind a damaged one",
         damaged_entry(kY, 30000, ext_entry(kX, "hidden")),
         {},
         "text_past_end@0 " + kY + " claims 30000",
         0},
        // A wrong length that keeps inside the file lands the next header in a text or a header.
        {"a length running into the next entry's text",
         ext_entry(kY, "y") + damaged_entry(kX, 24, "x text") + ext_entry(kZ, "the text of z") +
             ext_entry(kW, "w"),
         {{kY, "y"}, {kX, "x text" + ext_entry(kZ, "the text of z").substr(0, 18)}},
         "not_a_header@55",
         55},
        {"a length stopping short in its own text",
         ext_entry(kY, "y") + damaged_entry(kX, 2, "x text") + ext_entry(kZ, "z"),
         {{kY, "y"}, {kX, "x "}},
         "not_a_header@33",
         16 + 17},
        {"a length one past its text",
         damaged_entry(kX, 7, "x text") + ext_entry(kY, "y"),
         {{kX, "x text" + kY.substr(0, 1)}},
         "not_a_header@22",
         22},
        {"a damaged header after a whole entry",
         ext_entry(kY, "y") +
             [] {
                 std::string damaged = ext_entry(kX, "x");
                 // Length and terminator stay right and the entry would fit in the file, so the
                 // shape of the name alone must make the walk refuse it.
                 damaged[8] = 'Z';  // the name's point
                 return damaged;
             }() +
             ext_entry(kZ, "z"),
         {{kY, "y"}},
         "not_a_header@16",
         16},
        {"a file that starts with text", "some text" + ext_entry(kX, "x"), {}, "not_a_header@0", 0},
        {"the name of a file that cannot be listed",
         ext_entry("!", "bang") + ext_entry(kX, "x"),
         {{"!", "bang"}, {kX, "x"}},
         "",
         35},
        {"a name of 11 characters",
         ext_entry(kY, "y") + ext_entry(kX.substr(0, 11), "x"),
         {{kY, "y"}},
         "not_a_header@16",
         16},
        {"a control byte in a name",
         ext_entry(kY, "y") + ext_entry("X\t      .ZIP", "x"),
         {{kY, "y"}},
         "not_a_header@16",
         16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExtWalkResult result = walk_bytes(c.bytes);
        ASSERT_TRUE(result.read);
        EXPECT_EQ(result.entries, c.entries);
        EXPECT_EQ(damage_text(result.walk.damage), c.damage);
        EXPECT_EQ(result.walk.end, c.end);
    }
}

TEST_F(ExtDescTest, WalkReadErrorIsAFailure) {
    write_ext(ext_entry(kX, "x") + ext_entry(kY, "y"));
    DosFile file = dos_open_read(kExtPath);
    ASSERT_NE(file, kNoFile);
    BlockReader reader;
    ASSERT_TRUE(start_block_reader(reader, file));
    // Set after the reader has started, so that the walk itself meets the fault. A read error must
    // return false and not pass for the end of the file or for damage.
    dos_fail_operation_on(DosOperation::read, "data/fnews.ext");
    ExtWalk walk;
    int visits = 0;
    EXPECT_FALSE(walk_ext(reader, walk, [&](int64_t, const ExtDescHeader&) { ++visits; }));
    // Cleared before the close, so neither the close nor a later test runs with the fault still
    // set.
    dos_reset_faults();
    dos_close(file);
    EXPECT_EQ(visits, 0);
}

TEST_F(ExtDescTest, BatchTakesOutThenAppends) {
    const std::string big(12000, 'B');
    // 65535 is the largest length the 16-bit field can hold; one row adds a 70000-byte text and
    // expects it cut to this size.
    const std::string full_y(65535, 'y');
    const struct {
        const char* what;
        // "-" differs from an empty string, which is a file of zero bytes. Removing the only entry
        // leaves such an empty file; it does not delete it.
        std::string before;  // "-" for no file
        // Names are matched against the old entries only. With X, Y, X, Z, W on disk, removing X
        // and W while adding a new X gives Y, Z, X: the added entry survives although its name is
        // in this set.
        std::set<std::string> remove;
        std::vector<ExtEntry> added;
        std::string expected;  // "-" for no file
    } cases[] = {
        {"missing file, one added",
         "-",
         {kX},
         {{kX, "Hello\nWorld\n"}},
         ext_entry(kX, "Hello\nWorld\n")},
        {"missing file, nothing added", "-", {kX}, {}, "-"},
        {"empty text", "-", {}, {{kX, ""}}, ext_entry(kX, "")},
        {"append two after entries",
         ext_entry(kY, "y"),
         {},
         {{kX, "x"}, {kW, "w"}},
         ext_entry(kY, "y") + ext_entry(kX, "x") + ext_entry(kW, "w")},
        {"name not present",
         ext_entry(kY, "y"),
         {kX},
         {{kX, "x"}},
         ext_entry(kY, "y") + ext_entry(kX, "x")},
        {"every entry of each name goes",
         ext_entry(kX, "1") + ext_entry(kY, "y") + ext_entry(kX, "2") + ext_entry(kZ, "z") +
             ext_entry(kW, "w"),
         {kX, kW},
         {{kX, "new"}},
         ext_entry(kY, "y") + ext_entry(kZ, "z") + ext_entry(kX, "new")},
        {"remove only",
         ext_entry(kX, "x") + ext_entry(kY, big) + ext_entry(kZ, "z"),
         {kX},
         {},
         ext_entry(kY, big) + ext_entry(kZ, "z")},
        {"remove the only entry", ext_entry(kX, "x"), {kX}, {}, ""},
        {"65535-byte entries of other names",
         ext_entry(kY, full_y) + ext_entry(kX, "x") + ext_entry(kW, std::string(65535, 'w')),
         {kX},
         {},
         ext_entry(kY, full_y) + ext_entry(kW, std::string(65535, 'w'))},
        {"a 12000-byte entry of the name",
         ext_entry(kY, "y") + ext_entry(kX, big),
         {kX},
         {},
         ext_entry(kY, "y")},
        {"text past the length field cut to its limit",
         "-",
         {},
         {{kX, std::string(70000, 'a')}},
         ext_entry(kX, std::string(65535, 'a'))},
        {"a name in another case is another name",
         ext_entry(listing_form("x", "zip"), "lower"),
         {kX},
         {},
         ext_entry(listing_form("x", "zip"), "lower")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_ext();
        if (c.before != "-")
            write_ext(c.before);
        ASSERT_TRUE(update_ext(kExtPath, names_in(c.remove), c.added));
        // With no file and nothing to add, the update succeeds but must not create one.
        EXPECT_EQ(bbs.exists(ext()), c.expected != "-");
        if (c.expected != "-") {
            EXPECT_EQ(bbs.read(ext()), c.expected);
        }
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(ExtDescTest, RemoveSeesEachWholeEntrysNameOnce) {
    write_ext(ext_entry(kX, "x") + ext_entry(kY, "y") + ext_entry(kX, "x") + ext_entry(kZ, ""));
    std::vector<std::string> seen;
    ASSERT_TRUE(update_ext(kExtPath,
                           [&](const char* name) {
                               seen.emplace_back(name);
                               return false;
                           },
                           {}));
    EXPECT_EQ(seen, (std::vector<std::string>{kX, kY, kX, kZ}));
}

// Whatever the walk finds past the last whole entry (a cut-off header, a text past the end, or no
// header where one must be, as one wrong length byte leaves it), no batch changes the file: an
// append, a removal, both, or a removal of a name that is not there. The reason names the file,
// the offset of the damage and its kind.
TEST_F(ExtDescTest, DamagedFileIsNeverChanged) {
    // Each of these entries takes 15 + 60 = 75 bytes. The length 0x0106 is the right 6 with its
    // high byte wrong, so the walk jumps to 16 + 15 + 262 = 293, inside the text of the fourth
    // hidden entry and past a hidden X.
    std::string after_wrong_length;  // the intact entries that one wrong length byte hides
    for (const std::string& name : {kZ, kW, kX, kY, kZ})
        after_wrong_length += ext_entry(name, "text of " + name + std::string(40, '-'));
    std::string unterminated = ext_entry(kZ, "z");
    // Overwrites the terminator along with the 12 characters, so the name field has no end, while
    // the length behind it stays right.
    std::memset(unterminated.data(), 'Q', kExtDescNameSize);
    const struct {
        const char* what;
        std::string bytes;
        // When a header is missing after an entry, the reason gives two offsets, that of the gap
        // and that of the entry before it, since either may be at fault. At offset 0 there is no
        // earlier entry, so the wording differs.
        std::string reason;  // after "is damaged at offset "
    } cases[] = {
        {"a length past the end", ext_entry(kY, "y") + damaged_entry(kZ, 500, "zz"),
         "16: a text runs past the end"},
        {"a long damaged entry", damaged_entry(kZ, 900, std::string(800, 'z')),
         "0: a text runs past the end"},
        {"a header cut short", ext_entry(kY, "y") + "ABCDEFG", "16: an entry header is cut off"},
        {"one wrong length byte before five entries",
         ext_entry(kX, "x") + damaged_entry(kY, 0x0106, "y text") + after_wrong_length,
         "293: no entry header where the text of the entry at offset 16 ends (its length is wrong, "
         "or this "
         "header is damaged)"},
        {"a damaged header", ext_entry(kX, "x") + unterminated + ext_entry(kY, "y"),
         "16: no entry header where the text of the entry at offset 0 ends (its length is wrong, "
         "or this "
         "header is damaged)"},
        {"a name of 11 characters", ext_entry(kX.substr(0, 11), "short"),
         "0: the file does not start with an entry header"},
    };
    const struct {
        const char* what;
        std::set<std::string> remove;
        std::vector<ExtEntry> added;
    } batches[] = {
        {"append", {}, {{kX, "new"}}},
        {"remove", {kX}, {}},
        {"remove and append", {kX}, {{kX, "new"}}},
        {"remove a name not there", {kW}, {}},
    };
    for (const auto& c : cases) {
        for (const auto& batch : batches) {
            SCOPED_TRACE(std::string(c.what) + ", " + batch.what);
            // Written anew for each batch, so a batch that wrongly changed the file cannot affect
            // the next one's result.
            write_ext(c.bytes);
            std::string damage;
            EXPECT_FALSE(update_ext(kExtPath, names_in(batch.remove), batch.added, &damage));
            EXPECT_EQ(damage, "'" + kExtPath + "' is damaged at offset " + c.reason);
            EXPECT_EQ(bbs.read(ext()), c.bytes);
            EXPECT_TRUE(leftovers().empty());
        }
    }
}

TEST_F(ExtDescTest, UnopenableFileChangesNothing) {
    // A missing file in an existing directory is created by an append, but here the directory
    // itself is missing, so the update must fail and must not create it.
    const std::string nowhere = "C:\\BBS\\NOWHERE\\FNEWS.EXT";
    EXPECT_FALSE(update_ext(nowhere, names_in({kX}), {{kX, "x"}}));
    EXPECT_FALSE(bbs.exists(bbs.host("c/bbs/nowhere")));
}

// Cut a good file at every length: each walk ends, finds only whole entries and never takes a
// stale or partial one and names the cut where the last whole entry ends. A file cut inside an
// entry is not changed by any update; one cut between entries loses exactly the removed entries,
// and an entry added after the cut is readable.
TEST_F(ExtDescTest, FileCutAtEveryLength) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {kX, "first x"}, {kY, std::string(300, 'y')}, {kX, "second x"}, {kZ, ""}, {kW, "w\nw"}};
    std::string full;
    for (const auto& [name, text] : entries)
        full += ext_entry(name, text);

    // The bound is inclusive, so the uncut file is tested as well as the empty one. The entries
    // end at 22, 337, 360, 375 and 393.
    for (size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        const std::string cut = full.substr(0, length);
        std::vector<std::pair<std::string, std::string>> whole;
        size_t offset = 0;
        for (const auto& entry : entries) {
            offset += kExtDescHeaderSize + entry.second.size();
            // An entry counts as whole only if its end lies within the cut. One ending exactly at
            // the cut is kept.
            if (offset > length)
                break;
            whole.push_back(entry);
        }

        write_ext(cut);
        ExtWalkResult walked = walk_file(kExtPath);
        ASSERT_TRUE(walked.read);
        EXPECT_EQ(walked.entries, whole);
        size_t whole_end = 0;
        for (const auto& entry : whole)
            whole_end += kExtDescHeaderSize + entry.second.size();
        EXPECT_EQ(walked.walk.end, static_cast<int64_t>(whole_end));
        if (whole_end == length) {
            EXPECT_EQ(damage_text(walked.walk.damage), "");
        } else {
            ASSERT_TRUE(walked.walk.damage.has_value());
            EXPECT_EQ(walked.walk.damage->offset, static_cast<int64_t>(whole_end));
            // Fewer than 15 bytes after the last whole entry cannot hold a header. Cut at 30, 8
            // bytes follow offset 22 and the header is cut off; cut at 37, the header is complete
            // and its text is missing.
            EXPECT_EQ(walked.walk.damage->kind, length - whole_end < kExtDescHeaderSize
                                                    ? ExtDamageKind::cut_off_header
                                                    : ExtDamageKind::text_past_end);
        }

        if (whole_end != length) {
            const std::vector<ExtEntry> none, one_new = {{kX, "new"}};
            // Removal alone, removal with an append, and an append with a null removal test must
            // all be refused.
            for (const auto& [remove, added] :
                 {std::pair{names_in({kX}), none}, std::pair{names_in({kX}), one_new},
                  std::pair{names_in({}), one_new}}) {
                write_ext(cut);
                std::string damage;
                EXPECT_FALSE(update_ext(kExtPath, remove, added, &damage));
                // Only the start of the message is compared, because the words after the offset
                // depend on the kind of damage.
                EXPECT_EQ(damage.find("'" + kExtPath + "' is damaged at offset " +
                                      std::to_string(whole_end) + ": "),
                          0u)
                    << damage;
                EXPECT_EQ(bbs.read(ext()), cut);
            }
            continue;
        }
        // From here on the cut falls between entries, so the file is valid and updates must
        // succeed. This is what remains once both X entries are gone.
        std::string kept;
        for (const auto& [name, text] : whole)
            if (name != kX)
                kept += ext_entry(name, text);
        ASSERT_TRUE(update_ext(kExtPath, names_in({kX}), {}));
        ParsedExt removed = parse_ext(bbs.read(ext()));
        std::vector<std::pair<std::string, std::string>> expected_removed;
        for (const auto& entry : whole)
            if (entry.first != kX)
                expected_removed.push_back(entry);
        EXPECT_EQ(removed.entries, expected_removed);

        // The update before this one changed the file, so the cut is restored before the next.
        write_ext(cut);
        ASSERT_TRUE(update_ext(kExtPath, names_in({kX}), {{kX, "new"}}));
        EXPECT_EQ(bbs.read(ext()), kept + ext_entry(kX, "new"));

        write_ext(cut);
        ASSERT_TRUE(update_ext(kExtPath, nullptr, {{kX, "new"}}));
        ParsedExt appended = parse_ext(bbs.read(ext()));
        EXPECT_TRUE(appended.well_formed);
        // Without a removal test the old X entries stay beside the new one, hence one more than
        // before. It is fatal because back() needs a non-empty list.
        ASSERT_EQ(appended.entries.size(), whole.size() + 1);
        EXPECT_EQ(appended.entries.back(), std::make_pair(kX, std::string("new")));
    }
}

// Whatever fails, the file holds the old entries or the new ones, and the result says which: a
// listing entry is flagged only for a text that is there. An append that fails is cut off again.
TEST_F(ExtDescTest, FaultAtEveryOperationLeavesTheOldOrTheNewFile) {
    // Several blocks long, so that a rewrite takes more than one write.
    std::string many;
    // 600 entries of 215 bytes make 129000 bytes, none of them named X, so that the append rows
    // have nothing to remove and the rewrite row has just its first entry.
    for (int i = 0; i < 600; ++i)
        many += ext_entry(i % 3 == 0 ? kW : kY, std::string(200, 'a' + i % 26));
    const struct {
        const char* what;
        std::string before;
        std::set<std::string> remove;
    } cases[] = {
        {"append", many + ext_entry(kZ, "z"), {}},
        {"append, nothing to remove", many + ext_entry(kZ, "z"), {kX}},
        {"rewrite", ext_entry(kX, "old") + many, {kX}},
    };
    const std::vector<ExtEntry> added = {{kX, "new"}, {kZ, std::string(3000, 'n')}};
    for (const auto& c : cases) {
        auto update = [&] { return update_ext(kExtPath, names_in(c.remove), added); };
        // Deletes temporary files too, since a run broken off by a fault may leave one that the
        // next run would otherwise find.
        auto reset = [&] {
            write_ext(c.before);
            for (const auto& name : leftovers())
                fs::remove(bbs.data() / name);
        };
        reset();
        dos_reset_faults();
        ASSERT_TRUE(update());
        // The clean run gives both the number of operations to fail in turn and, below, the exact
        // bytes of the new file.
        const long operations = dos_operation_count();
        const std::string after = bbs.read(ext());
        for (FaultMode mode : {FaultMode::fail_once, FaultMode::fail_from, FaultMode::crash}) {
            for (long k = 1; k <= operations; ++k) {
                SCOPED_TRACE(std::string(c.what) + ", mode " +
                             std::to_string(static_cast<int>(mode)) + ", operation " +
                             std::to_string(k));
                reset();
                bool updated = update_with_fault(mode, k, update);
                // As the next reader takes it: a rewrite cut short is finished first.
                finish_as_next_opening(kExtPath);
                std::string now = bbs.read(ext());
                EXPECT_TRUE(now == c.before || now == after);
                // Success always requires the new file. A reported failure proves the old file
                // only when a single operation failed; in the other modes either content is
                // accepted.
                if (updated) {
                    EXPECT_EQ(now, after);
                } else if (mode == FaultMode::fail_once) {
                    EXPECT_EQ(now, c.before);
                }
                // After a single failure the following operations work again, so the update can
                // and must remove its temporary file. The other modes give no such chance, so they
                // are not checked.
                if (mode == FaultMode::fail_once) {
                    EXPECT_TRUE(leftovers().empty());
                }
            }
        }
    }
}

// An append is written after the last entry and flushed once; a write or flush that fails is cut
// off again, so no partial entry is ever left to hide the next one.
TEST_F(ExtDescTest, FailedAppendIsCutOffAgain) {
    const std::string before = ext_entry(kY, "y") + ext_entry(kZ, "z");
    // When the flush fails the entry has already been written, so the cut back must remove
    // complete bytes and not just a partial write.
    for (DosOperation operation : {DosOperation::write, DosOperation::flush}) {
        SCOPED_TRACE(static_cast<int>(operation));
        write_ext(before);
        dos_reset_faults();
        dos_fail_operation_on(operation, "data/fnews.ext");
        EXPECT_FALSE(update_ext(kExtPath, nullptr, {{kX, "x"}}));
        dos_reset_faults();
        EXPECT_EQ(bbs.read(ext()), before);
    }
}

// An append of many texts takes several writes, each ending where an entry does (one of 65535
// bytes goes alone). One write failing is cut back to the old file; every operation failing from
// one on (no cut back possible) leaves whole entries only, so that the next update is not stopped
// by a cut-off entry of its own making.
TEST_F(ExtDescTest, AppendCutShortPartWayLeavesOnlyWholeEntries) {
    const std::string before = ext_entry(kY, "y") + ext_entry(kZ, "z");
    std::vector<ExtEntry> added;
    for (int i = 0; i < 60; ++i)
        added.push_back({i % 2 == 0 ? kX : kW, std::string(3000 + i, 'a' + i % 26)});
    // The largest possible text, 65550 bytes with its header, sits in the middle so that smaller
    // entries are pending before it and follow after it.
    added.insert(added.begin() + 30, ExtEntry{kW, std::string(65535, 'w')});
    auto append = [&] { return update_ext(kExtPath, nullptr, added); };

    write_ext(before);
    dos_reset_faults();
    ASSERT_TRUE(append());
    const long operations = dos_operation_count();
    for (long k = 1; k <= operations; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k));
        // With false only operation k fails and the cut back can still work; with true every
        // operation from k on fails, the cut back included.
        for (bool every_later : {false, true}) {
            write_ext(before);
            dos_reset_faults();
            dos_fail_operation(k, every_later);
            const bool appended = append();
            dos_reset_faults();
            // Walked after the faults are reset, so the check sees what is on disk and not another
            // injected failure.
            const ExtWalkResult walked = walk_file(kExtPath);
            EXPECT_EQ(damage_text(walked.walk.damage), "");
            // Exact equality with the old file holds only where the cut back could run. When all
            // later operations fail, some new entries may remain, but the damage check above
            // requires them to be whole.
            if (!appended && !every_later) {
                EXPECT_TRUE(bbs.read(ext()) == before);
            }
        }
    }
}
