#include "host/ext_desc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "platform/dos_testing.h"
#include "run/host_config.h"
#include "testsupport/host_files.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

const std::string kX = listing_form("X", "ZIP");
const std::string kY = listing_form("Y", "ZIP");
const std::string kZ = listing_form("Z", "ZIP");
const std::string kW = listing_form("W", "ZIP");

// A header whose length says more than the bytes that follow.
std::string damaged_entry(const std::string& name12, uint16_t length, const std::string& present) {
    std::string bytes = ext_entry(name12, "");
    put_u16le(reinterpret_cast<unsigned char*>(bytes.data()) + 13, length);
    return bytes + present;
}

class ExtDescTest : public ::testing::Test {
protected:
    void SetUp() override {
        bbs.start();
        use_host_directory("FNEWS");
    }

    fs::path ext() const { return data_file(bbs, "FNEWS.EXT"); }

    void write_ext(const std::string& bytes) {
        std::error_code ignored;
        fs::remove(ext(), ignored);
        bbs.write(bbs.data() / "FNEWS.EXT", bytes);
    }

    std::vector<std::string> leftovers() const { return temporary_files(bbs); }

    ScratchBbs bbs;
};

}  // namespace

TEST(ExtDescHeaderCodec, NameBytesAndLittleEndianLength) {
    std::string bytes = ext_entry(kX, std::string(0x0102, 't')).substr(0, kExtDescHeaderSize);
    ExtDescHeader header = decode_ext_desc_header(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(std::string(header.name), kX);
    EXPECT_EQ(header.length, 0x0102);
    unsigned char encoded[kExtDescHeaderSize];
    std::memset(encoded, 0xAA, sizeof encoded);
    encode_ext_desc_header(header, encoded);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(encoded), sizeof encoded), bytes);
    EXPECT_EQ(encoded[13], 0x02);
    EXPECT_EQ(encoded[14], 0x01);
}

TEST_F(ExtDescTest, PathIsDataDirectoryAndFileName) {
    EXPECT_EQ(ext_file_path(), "C:\\BBS\\DATA\\FNEWS.EXT");
}

TEST_F(ExtDescTest, AppendWritesOneEntryAtTheEnd) {
    static const struct {
        const char* what;
        bool file_exists;
        std::string before;
        std::string text;
        std::string expected;
    } cases[] = {
        {"missing file", false, "", "Hello\nWorld\n", ext_entry(kX, "Hello\nWorld\n")},
        {"empty text", false, "", "", ext_entry(kX, "")},
        {"after entries", true, ext_entry(kY, "y"), "x", ext_entry(kY, "y") + ext_entry(kX, "x")},
        {"over a damaged last entry", true, ext_entry(kY, "y") + damaged_entry(kZ, 500, "zz"), "x",
         ext_entry(kY, "y") + ext_entry(kX, "x")},
        {"over a header cut short", true, ext_entry(kY, "y") + "ABCDEFG", "x",
         ext_entry(kY, "y") + ext_entry(kX, "x")},
        {"over a long damaged entry", true, damaged_entry(kZ, 900, std::string(800, 'z')), "x",
         ext_entry(kX, "x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(ext(), ignored);
        if (c.file_exists) write_ext(c.before);
        ext_append(kX.c_str(), c.text);
        EXPECT_EQ(bbs.read(ext()), c.expected);
    }
}

TEST_F(ExtDescTest, AppendCutsATextPastTheLengthFieldToItsLimit) {
    ext_append(kX.c_str(), std::string(70000, 'a'));
    ParsedExt parsed = parse_ext(bbs.read(ext()));
    EXPECT_TRUE(parsed.well_formed);
    ASSERT_EQ(parsed.entries.size(), 1u);
    EXPECT_EQ(parsed.entries[0].second, std::string(65535, 'a'));
}

TEST_F(ExtDescTest, FindReturnsTheFirstEntryOfTheExactName) {
    static const struct {
        const char* what;
        std::string file;  // "-" for no file
        std::string name;
        bool found;
        std::string text;
    } cases[] = {
        {"missing file", "-", kX, false, ""},
        {"second entry", ext_entry(kX, "x text") + ext_entry(kY, "y text"), kY, true, "y text"},
        {"first of two", ext_entry(kX, "one") + ext_entry(kX, "two"), kX, true, "one"},
        {"empty text", ext_entry(kX, ""), kX, true, ""},
        {"case matters", ext_entry(listing_form("x", "zip"), "lower"), kX, false, ""},
        {"all 13 bytes", ext_entry(kX.substr(0, 11), "short"), kX, false, ""},
        {"after a 12000-byte entry", ext_entry(kY, std::string(12000, 'y')) + ext_entry(kX, "x"), kX,
         true, "x"},
        {"a 65535-byte text", ext_entry(kY, "y") + ext_entry(kX, std::string(65535, 'x')), kX, true,
         std::string(65535, 'x')},
        {"damaged entry of the name", ext_entry(kY, "y") + damaged_entry(kX, 100, "partial"), kX, false,
         ""},
        {"name behind a damaged entry", damaged_entry(kY, 30000, ext_entry(kX, "hidden")), kX, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(ext(), ignored);
        if (c.file != "-") write_ext(c.file);
        std::optional<std::string> text = ext_find(c.name.c_str());
        ASSERT_EQ(text.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(*text, c.text);
        }
    }
    EXPECT_FALSE(bbs.exists(bbs.data() / "fnews.ext"));
}

TEST_F(ExtDescTest, RemoveDropsEveryEntryOfTheNameAndKeepsTheRest) {
    const std::string big(12000, 'B');
    const struct {
        const char* what;
        std::string before;
        std::string expected;
    } cases[] = {
        {"X, Y, X, Z", ext_entry(kX, "x1") + ext_entry(kY, "y") + ext_entry(kX, "x2") + ext_entry(kZ, "z"),
         ext_entry(kY, "y") + ext_entry(kZ, "z")},
        {"name not present", ext_entry(kY, "y") + ext_entry(kZ, "z"), ext_entry(kY, "y") + ext_entry(kZ, "z")},
        {"a 12000-byte entry of another name", ext_entry(kX, "x") + ext_entry(kY, big) + ext_entry(kZ, "z"),
         ext_entry(kY, big) + ext_entry(kZ, "z")},
        {"a 65535-byte entry of another name",
         ext_entry(kY, std::string(65535, 'y')) + ext_entry(kX, "x") + ext_entry(kW, std::string(65535, 'w')),
         ext_entry(kY, std::string(65535, 'y')) + ext_entry(kW, std::string(65535, 'w'))},
        {"a 12000-byte entry of the name", ext_entry(kY, "y") + ext_entry(kX, big), ext_entry(kY, "y")},
        {"only the name", ext_entry(kX, "x"), ""},
        {"damaged last entry", ext_entry(kX, "x") + ext_entry(kY, "y") + damaged_entry(kZ, 500, "zzz"),
         ext_entry(kY, "y")},
        {"damaged entry, nothing to remove", ext_entry(kY, "y") + damaged_entry(kZ, 500, "zzz"),
         ext_entry(kY, "y")},
        {"header cut short", ext_entry(kY, "y") + "FOO", ext_entry(kY, "y")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_ext(c.before);
        ext_remove(kX.c_str());
        EXPECT_EQ(bbs.read(ext()), c.expected);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(ExtDescTest, RemoveOnAMissingFileLeavesItEmpty) {
    ext_remove(kX.c_str());
    EXPECT_TRUE(bbs.exists(ext()));
    EXPECT_EQ(bbs.read(ext()), "");
}

TEST_F(ExtDescTest, UnopenableFileChangesNothing) {
    copy_text(host_config.data_directory, sizeof host_config.data_directory, "C:\\BBS\\NOWHERE\\");
    ext_append(kX.c_str(), "x");
    ext_remove(kX.c_str());
    EXPECT_FALSE(ext_find(kX.c_str()).has_value());
    EXPECT_FALSE(bbs.exists(bbs.host("c/bbs/nowhere")));
}

// Cut a good file at every length: each walk ends, finds only whole entries and never takes a
// stale or partial one, removal keeps exactly the whole entries of other names, and an append
// after the cut is readable.
TEST_F(ExtDescTest, FileCutAtEveryLength) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {kX, "first x"}, {kY, std::string(300, 'y')}, {kX, "second x"}, {kZ, ""}, {kW, "w\nw"}};
    std::string full;
    for (const auto& [name, text] : entries) full += ext_entry(name, text);

    for (size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        const std::string cut = full.substr(0, length);
        std::vector<std::pair<std::string, std::string>> whole;
        size_t offset = 0;
        for (const auto& entry : entries) {
            offset += kExtDescHeaderSize + entry.second.size();
            if (offset > length) break;
            whole.push_back(entry);
        }

        write_ext(cut);
        for (const std::string& name : {kX, kY, kZ, kW}) {
            std::optional<std::string> text = ext_find(name.c_str());
            const std::pair<std::string, std::string>* first = nullptr;
            for (const auto& entry : whole)
                if (entry.first == name) {
                    first = &entry;
                    break;
                }
            ASSERT_EQ(text.has_value(), first != nullptr) << name;
            if (first != nullptr) {
                EXPECT_EQ(*text, first->second);
            }
        }

        ext_remove(kX.c_str());
        std::string kept;
        for (const auto& [name, text] : whole)
            if (name != kX) kept += ext_entry(name, text);
        EXPECT_EQ(bbs.read(ext()), kept);

        write_ext(cut);
        ext_append(kX.c_str(), "new");
        ParsedExt parsed = parse_ext(bbs.read(ext()));
        EXPECT_TRUE(parsed.well_formed);
        ASSERT_EQ(parsed.entries.size(), whole.size() + 1);
        EXPECT_EQ(parsed.entries.back(), std::make_pair(kX, std::string("new")));

        write_ext(cut);
        EXPECT_TRUE(ext_store(kX.c_str(), "new"));
        EXPECT_EQ(bbs.read(ext()), kept + ext_entry(kX, "new"));
    }
}

TEST_F(ExtDescTest, FaultAtEveryOperationOfARemoveLeavesOldOrNewFile) {
    // Several blocks long, so that the new file takes more than one write.
    std::string before;
    for (int i = 0; i < 600; ++i) before += ext_entry(i % 3 == 0 ? kX : kY, std::string(200, 'a' + i % 26));
    write_ext(before);
    dos_reset_faults();
    ext_remove(kX.c_str());
    const long operations = dos_operation_count();
    const std::string after = bbs.read(ext());
    ASSERT_NE(after, before);

    for (bool every_later : {false, true}) {
        for (long k = 1; k <= operations; ++k) {
            SCOPED_TRACE("operation " + std::to_string(k) + (every_later ? " and later" : ""));
            write_ext(before);
            for (const auto& name : leftovers()) fs::remove(bbs.data() / name);
            dos_reset_faults();
            dos_fail_operation(k, every_later);
            ext_remove(kX.c_str());
            dos_reset_faults();
            std::string now = bbs.read(ext());
            EXPECT_TRUE(now == before || now == after);
            if (!every_later) {
                EXPECT_TRUE(leftovers().empty());
            }
        }
    }
}

TEST_F(ExtDescTest, FailedAppendLeavesTheChainWhole) {
    const std::string before = ext_entry(kY, "y") + ext_entry(kZ, "z");
    write_ext(before);
    dos_reset_faults();
    ext_append(kX.c_str(), "x");
    const long operations = dos_operation_count();
    for (long k = 1; k <= operations; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k));
        write_ext(before);
        dos_reset_faults();
        dos_fail_operation(k, true);
        ext_append(kX.c_str(), "x");
        dos_reset_faults();
        std::string now = bbs.read(ext());
        EXPECT_TRUE(now == before || now == before + ext_entry(kX, "x"));
    }
}

TEST_F(ExtDescTest, StoreLeavesOneEntryOfTheNameAtTheEnd) {
    static const struct {
        const char* what;
        std::string before;
        std::string expected;
    } cases[] = {
        {"no file", "", ext_entry(kX, "new")},
        {"name absent", ext_entry(kY, "y"), ext_entry(kY, "y") + ext_entry(kX, "new")},
        {"name twice", ext_entry(kX, "1") + ext_entry(kY, "y") + ext_entry(kX, "2") + ext_entry(kZ, "z"),
         ext_entry(kY, "y") + ext_entry(kZ, "z") + ext_entry(kX, "new")},
        {"damaged end", ext_entry(kY, "y") + damaged_entry(kZ, 500, "zz"),
         ext_entry(kY, "y") + ext_entry(kX, "new")},
        {"name before a damaged end", ext_entry(kX, "1") + damaged_entry(kZ, 500, "zz"),
         ext_entry(kX, "new")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(ext(), ignored);
        if (!c.before.empty()) write_ext(c.before);
        EXPECT_TRUE(ext_store(kX.c_str(), "new"));
        EXPECT_EQ(bbs.read(ext()), c.expected);
        EXPECT_TRUE(leftovers().empty());
    }
}

// Whatever fails, the file holds the old entries or the new one, and the result says which: a
// listing entry is flagged only for a text that is there.
TEST_F(ExtDescTest, FaultAtEveryOperationOfAStoreLeavesOldOrNewFile) {
    static const struct {
        const char* what;
        std::string before;
    } cases[] = {
        {"append", ext_entry(kY, "y") + ext_entry(kZ, "z")},
        {"rewrite", ext_entry(kX, "old") + ext_entry(kY, "y")},
    };
    for (const auto& c : cases) {
        write_ext(c.before);
        dos_reset_faults();
        ASSERT_TRUE(ext_store(kX.c_str(), "new"));
        const long operations = dos_operation_count();
        const std::string after = bbs.read(ext());
        for (bool every_later : {false, true}) {
            for (long k = 1; k <= operations; ++k) {
                SCOPED_TRACE(std::string(c.what) + ", operation " + std::to_string(k) +
                             (every_later ? " and later" : ""));
                write_ext(c.before);
                for (const auto& name : leftovers()) fs::remove(bbs.data() / name);
                dos_reset_faults();
                dos_fail_operation(k, every_later);
                bool stored = ext_store(kX.c_str(), "new");
                dos_reset_faults();
                std::string now = bbs.read(ext());
                EXPECT_TRUE(now == c.before || now == after);
                if (stored) {
                    EXPECT_EQ(now, after);
                }
            }
        }
    }
}
