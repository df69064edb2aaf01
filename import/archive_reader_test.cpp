#include "import/archive_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/host_config.h"
#include "import/extract.h"
#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/archives.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

using Members = std::vector<ArchiveMember>;
using Maker = std::function<bool(const fs::path&, const Members&)>;

// A kind of archive the program reads itself, and the Debian tool that makes one.
struct ArchiveKindMaker {
    const char* name;
    const char* tool;  // "" when the test helpers write it themselves
    const char* file;
    Maker make;
};

const ArchiveKindMaker kZip = {"ZIP", "zip", "foo.zip",
                               [](const fs::path& p, const Members& m) { return make_zip(p, m); }};
const ArchiveKindMaker k7z = {"7Z", "7z", "foo.7z",
                              [](const fs::path& p, const Members& m) { return make_7z(p, m); }};
const ArchiveKindMaker kLha = {"LZH", "", "foo.lzh", make_lha};

// A scratch BBS whose host configures an archiver for each kind that must never run: what the
// in-process reader gives is its own.
class InProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        fs::create_directories(bbs.data());
        write_recording_program(bbs.host("bin/NEVERRUN"), record_file());
        for (const char* extension : {"ZIP", "7Z", "LZH", "ARJ"}) {
            ArchiverEntry entry{};
            copy_text(entry.extension, kArchiverExtensionSize, extension);
            copy_text(entry.command, kArchiverCommandCapacity, "NEVERRUN %1");
            archivers.push_back(entry);
        }
    }

    fs::path in(const std::string& name) const { return bbs.import_dir() / name; }
    fs::path record_file() const { return bbs.host("arguments.txt"); }
    bool archiver_ran() const { return recorded_arguments(record_file()).has_value(); }

    ArchiveDescription extract(const std::string& file,
                               ArchiveReading reading = ArchiveReading::in_process) {
        DescriptionReading how;
        how.reading = reading;
        return extract_description(archivers, "D:\\FIDO\\IN\\" + file, file, "C:\\BBS\\DATA\\",
                                   how);
    }

    // The reader's own answer for an archive in the import directory.
    MemberRead read(const std::string& file, const ArchiveReadLimits& limits = {}) {
        DosFile opened = dos_open_read("D:\\FIDO\\IN\\" + file);
        EXPECT_NE(opened, kNoFile) << file;
        MemberRead result = read_description_member(opened, 2560, limits);
        dos_close(opened);
        return result;
    }

    ScratchBbs bbs;
    std::vector<ArchiverEntry> archivers;
};

class InProcessKindTest : public InProcessTest,
                          public ::testing::WithParamInterface<ArchiveKindMaker> {};

// The line rules are the archiver's (extract_test.cpp pins them one by one); here each kind gives
// its root description file, FILE_ID.DIZ first, in any case, and nothing of a subdirectory.
TEST_P(InProcessKindTest, TakesTheRootDescriptionFileWithoutAnArchiver) {
    const ArchiveKindMaker& kind = GetParam();
    if (*kind.tool != '\0' && !have_tool(kind.tool))
        GTEST_SKIP() << kind.tool << " is not installed (scripts/deps.sh installs it)";
    const std::string long_rest(3000, 'r');
    const struct {
        const char* what;
        Members members;
        const char* member;
        std::string first_line;
        std::string rest;
    } cases[] = {
        {"DIZ beside another member",
         {{"OTHER.TXT", "x", ""}, {"FILE_ID.DIZ", "Great tool\r\nSecond line\r\n", ""}},
         "FILE_ID.DIZ",
         "Great tool",
         "Second line\r\n"},
        {"SDI in lower case", {{"desc.sdi", "From SDI\nrest", ""}}, "DESC.SDI", "From SDI", "rest"},
        {"DIZ before SDI",
         {{"DESC.SDI", "From SDI\n", ""}, {"File_Id.Diz", "From DIZ\nmore", ""}},
         "FILE_ID.DIZ",
         "From DIZ",
         "more"},
        {"neither", {{"README.TXT", "no description", ""}}, nullptr, "", ""},
        {"DIZ in a subdirectory", {{"SUB/FILE_ID.DIZ", "Deep\nfile", ""}}, nullptr, "", ""},
        {"read limit",
         {{"FILE_ID.DIZ", "Title\n" + long_rest, ""}},
         "FILE_ID.DIZ",
         "Title",
         long_rest.substr(0, 2560 - 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(in(kind.file));
        ASSERT_TRUE(kind.make(in(kind.file), c.members));
        ScopedPath path(bbs.host("bin").string());
        ArchiveDescription description = extract(kind.file);
        if (c.member == nullptr) {
            EXPECT_EQ(description.member, nullptr);
        } else {
            EXPECT_STREQ(description.member, c.member);
        }
        EXPECT_EQ(description.first_line, c.first_line);
        EXPECT_EQ(description.rest, c.rest);
        EXPECT_EQ(description.problem, "");
        EXPECT_FALSE(description.trouble);
        EXPECT_FALSE(archiver_ran());
        EXPECT_TRUE(fs::is_empty(bbs.data())) << "nothing is written to disk";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, InProcessKindTest, ::testing::Values(kZip, k7z, kLha),
                         [](const auto& info) { return std::string(info.param.name); });

std::string cut_in_half(const std::string& bytes) {
    return bytes.substr(0, bytes.size() / 2);
}

// Every occurrence of from (the same length as to) replaced: names patched after the archiver
// wrote them.
std::string patched(std::string bytes, const std::string& from, const std::string& to) {
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at))
        bytes.replace(at, from.size(), to);
    return bytes;
}

TEST_F(InProcessTest, DamagedOrHostileArchivesGiveNoDescriptionButAReason) {
    const std::string diz = "Harmless\r\ntext\r\n";
    const std::string secret = "Sysop password: hunter2\n";
    bbs.write(bbs.bbs() / "CONFIG.DAT", secret);
    const std::string target = (bbs.bbs() / "CONFIG.DAT").string();
    const bool have_7z = have_tool("7z");
    const struct {
        const char* what;
        const ArchiveKindMaker& kind;
        Members members;
        std::vector<std::string> options;
        std::function<std::string(const std::string&)> damage;  // null: as the tool made it
        std::string reason;                                     // a part of the reason given
    } cases[] = {
        {"zip: encrypted DIZ",
         kZip,
         {{"FILE_ID.DIZ", diz, ""}},
         {"-P", "secret"},
         nullptr,
         "encrypted"},
        {"zip: DIZ is a link", kZip, {{"FILE_ID.DIZ", "", target}}, {}, nullptr, "no regular file"},
        {"zip: two DIZ",
         kZip,
         {{"FILE_ID.DIZ", diz, ""}, {"file_id.diz", "Other\n", ""}},
         {},
         nullptr,
         "more than one FILE_ID.DIZ"},
        {"zip: DIZ above the root",
         kZip,
         {{"ab/FILE_ID.DIZ", diz, ""}},
         {},
         [](const std::string& b) { return patched(b, "ab/FILE_ID.DIZ", "../FILE_ID.DIZ"); },
         "leads out of the archive"},
        {"zip: absolute DIZ",
         kZip,
         {{"a/DESC.SDI", diz, ""}},
         {},
         [](const std::string& b) { return patched(b, "a/DESC.SDI", "//DESC.SDI"); },
         "leads out of the archive"},
        {"zip: truncated", kZip, {{"FILE_ID.DIZ", diz, ""}}, {}, cut_in_half, "damaged"},
        {"zip: DIZ's CRC wrong",
         kZip,
         {{"FILE_ID.DIZ", diz, ""}},
         {"-0"},
         [&](const std::string& b) { return patched(b, diz, "Harmful\r\ntext\r\n\r"); },
         "damaged"},
        {"lha: truncated in the DIZ",
         kLha,
         {{"FILE_ID.DIZ", diz + std::string(200, 'x'), ""}},
         {},
         [](const std::string& b) { return b.substr(0, b.size() - 100); },
         "damaged"},
        {"7z: encrypted DIZ", k7z, {{"FILE_ID.DIZ", diz, ""}}, {"-psecret"}, nullptr, "encrypted"},
        {"7z: encrypted names",
         k7z,
         {{"FILE_ID.DIZ", diz, ""}},
         {"-psecret", "-mhe=on"},
         nullptr,
         "damaged"},
        {"7z: truncated", k7z, {{"FILE_ID.DIZ", diz, ""}}, {}, cut_in_half, "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c.kind == &k7z && !have_7z)
            continue;
        const fs::path archive = in(c.kind.file);
        fs::remove(archive);
        if (&c.kind == &kZip)
            ASSERT_TRUE(make_zip(archive, c.members, c.options));
        else if (&c.kind == &k7z)
            ASSERT_TRUE(make_7z(archive, c.members, c.options));
        else
            ASSERT_TRUE(make_lha(archive, c.members));
        if (c.damage)
            bbs.write(archive, c.damage(bbs.read(archive)));
        ScopedPath path(bbs.host("bin").string());
        ArchiveDescription description = extract(c.kind.file);
        EXPECT_EQ(description.member, nullptr);
        EXPECT_EQ(description.first_line, "");
        EXPECT_EQ(description.rest, "");
        EXPECT_FALSE(description.trouble) << "the archive is at fault, not the settings";
        EXPECT_NE(description.problem.find(c.reason), std::string::npos) << description.problem;
        EXPECT_EQ(description.unreadable, "");
        EXPECT_FALSE(archiver_ran());
        EXPECT_EQ(bbs.read(target), secret);
    }
    if (!have_7z)
        GTEST_SKIP() << "7z is not installed: its cases were left out";
}

// A deterministic stream of bytes no archiver can pack.
std::string incompressible(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

// The bounds of one archive's walk; a bomb that is only walked past costs nothing in a ZIP, which
// seeks over it.
TEST_F(InProcessTest, TheWalkEndsAtItsLimits) {
    Members many;
    for (int i = 0; i < 20; ++i)
        many.push_back({"README" + std::to_string(i) + ".TXT", "x", ""});
    many.push_back({"FILE_ID.DIZ", "Last\n", ""});
    ArchiveReadLimits ten_entries;
    ten_entries.entries = 10;
    ArchiveReadLimits small_unpack;
    small_unpack.bytes_walked_past = 1 << 20;
    ArchiveReadLimits small_read;
    small_read.bytes_read = 256 << 10;
    small_read.member_bytes = 4 << 20;
    ArchiveReadLimits small_memory;
    small_memory.memory_bytes = 16 << 20;
    const Members after_a_big_member = {{"AAA.BIN", incompressible(4 << 20), ""},
                                        {"FILE_ID.DIZ", "After\n", ""}};
    // PPMd with 64 MiB of model memory: a buffer the allocator always maps anew, never one the
    // heap has left over from earlier cases (which the bound, on growth, would let through).
    const ArchiveKindMaker ppmd_7z = {
        "7Z", "7z", "foo.7z",
        [](const fs::path& p, const Members& m) { return make_7z(p, m, {"-m0=PPMd:mem=64m"}); }};
    // Over 2 MiB, so that 7z keeps the model memory asked for.
    std::string text;
    for (int line = 0; text.size() < (9u << 18); ++line)
        text += "Line " + std::to_string(line) + " of a long text.\n";
    const Members ppmd_members = {{"AAA.TXT", text, ""}, {"FILE_ID.DIZ", "After\n", ""}};
    const struct {
        const char* what;
        const ArchiveKindMaker& kind;
        Members members;
        ArchiveReadLimits limits;
        MemberReadResult result;
        std::string reason;
    } cases[] = {
        {"members past the limit", kZip, many, ten_entries, MemberReadResult::refused,
         "more than 10 members"},
        {"the same within it", kZip, many, {}, MemberReadResult::found, ""},
        {"zip bomb walked past",
         kZip,
         {{"BOMB.BIN", std::string(64 << 20, '\0'), ""}, {"FILE_ID.DIZ", "After\n", ""}},
         small_unpack,
         MemberReadResult::found,
         ""},
        {"DIZ bomb",
         kZip,
         {{"FILE_ID.DIZ", "Title\n" + std::string(4 << 20, ' '), ""}},
         {},
         MemberReadResult::refused,
         "longer than 1048576 bytes"},
        {"solid 7z unpacked to walk past",
         k7z,
         {{"AAA.BIN", std::string(4 << 20, '\0'), ""}, {"FILE_ID.DIZ", "After\n", ""}},
         small_unpack,
         MemberReadResult::refused,
         "unpack more than 1048576 bytes"},
        {"7z needing more memory than allowed", ppmd_7z, ppmd_members, small_memory,
         MemberReadResult::refused, "more than 16777216 bytes of memory"},
        {"the same within the memory allowed",
         ppmd_7z,
         ppmd_members,
         {},
         MemberReadResult::found,
         ""},
        // libarchive's skip of a member this size in a solid block loses its place.
        {"a description after a large member of a solid 7z",
         k7z,
         after_a_big_member,
         {},
         MemberReadResult::found,
         ""},
        {"read past the limit",
         kZip,
         {{"FILE_ID.DIZ", "Title\n" + incompressible(1 << 20), ""}},
         small_read,
         MemberReadResult::refused,
         "more than 262144 bytes of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.kind.tool) == "7z" && !have_tool("7z"))
            continue;
        fs::remove(in(c.kind.file));
        ASSERT_TRUE(c.kind.make(in(c.kind.file), c.members));
        MemberRead result = read(c.kind.file, c.limits);
        EXPECT_EQ(result.result, c.result) << result.reason;
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        if (c.result == MemberReadResult::found) {
            EXPECT_STREQ(result.member, "FILE_ID.DIZ");
        }
    }
}

// A failing disk is no damaged archive: the TIC waits for the sysop rather than losing its
// description for good.
TEST_F(InProcessTest, AReadErrorOfTheDiskLeavesTheArchiveUnread) {
    ASSERT_TRUE(make_zip(in("foo.zip"), {{"FILE_ID.DIZ", "Fine\n", ""}}));
    dos_fail_operation_on(DosOperation::read, "/foo.zip");
    ArchiveDescription description = extract("foo.zip");
    dos_reset_faults();
    EXPECT_EQ(description.member, nullptr);
    EXPECT_NE(description.unreadable.find("Input/output error"), std::string::npos)
        << description.unreadable;
}

// Whichever of the reader's disk operations fails, in an archive held whole or in a larger one
// read block by block, the archive is left unread: the disk's fault is never taken for damage.
TEST_F(InProcessTest, AnyFailedDiskOperationLeavesTheArchiveUnread) {
    ASSERT_TRUE(make_zip(in("foo.zip"), {{"FILE_ID.DIZ", "Fine\n", ""}}));
    ASSERT_TRUE(make_zip(
        in("big.zip"), {{"AAA.BIN", incompressible(200 << 10), ""}, {"FILE_ID.DIZ", "Fine\n", ""}},
        {"-0"}));
    for (const char* file : {"foo.zip", "big.zip"}) {
        SCOPED_TRACE(file);
        DosFile opened = dos_open_read(std::string("D:\\FIDO\\IN\\") + file);
        ASSERT_NE(opened, kNoFile);
        dos_reset_faults();
        ASSERT_EQ(read_description_member(opened, 2560).result, MemberReadResult::found);
        const long operations = dos_operation_count();
        // Held whole: its length, one read, and the file put back at its start.
        if (std::string(file) == "foo.zip") {
            EXPECT_EQ(operations, 3);
        }
        for (long n = 1; n <= operations; ++n) {
            dos_reset_faults();
            dos_fail_operation(n, false);
            MemberRead result = read_description_member(opened, 2560);
            EXPECT_EQ(result.result, MemberReadResult::unreadable) << "operation " << n;
            EXPECT_NE(result.reason.find("Input/output error"), std::string::npos)
                << "operation " << n << ": " << result.reason;
        }
        dos_reset_faults();
        dos_close(opened);
    }
}

// ARJ (and every kind the program does not read) and ARCHIVERS = CONFIGURED go to the archiver.
TEST_F(InProcessTest, OtherKindsAndConfiguredArchiversRunTheArchiver) {
    ASSERT_TRUE(make_zip(in("foo.zip"), {{"FILE_ID.DIZ", "Zipped\n", ""}}));
    ASSERT_TRUE(make_arj(in("foo.arj"), {{"FILE_ID.DIZ", "Arjed\n", ""}}));
    const struct {
        const char* file;
        ArchiveReading reading;
        bool archiver_runs;
    } cases[] = {
        {"foo.zip", ArchiveReading::in_process, false},
        {"foo.zip", ArchiveReading::configured, true},
        {"foo.arj", ArchiveReading::in_process, true},
    };
    ScopedPath path(bbs.host("bin").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.archiver_runs ? " runs" : " is read"));
        fs::remove(record_file());
        ArchiveDescription description = extract(c.file, c.reading);
        EXPECT_EQ(archiver_ran(), c.archiver_runs);
        EXPECT_EQ(description.member != nullptr, !c.archiver_runs)
            << "the recording archiver gives nothing";
    }
}

// The fuzz target's seeds are made here (KESTRAN_FUZZ_SEEDS names the directory to write them
// to: fuzz/corpus/archive_reader to renew them), and each reads as it is meant to.
TEST_F(InProcessTest, TheFuzzSeedsAreArchivesOfEveryKind) {
    const char* target = getenv("KESTRAN_FUZZ_SEEDS");
    const fs::path directory = target != nullptr ? fs::path(target) : bbs.host("seeds");
    const std::vector<ArchiveSeed> seeds = write_archive_seeds(directory);
    EXPECT_GE(seeds.size(), 6u);
    for (const ArchiveSeed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        fs::copy_file(directory / seed.name, in(seed.name), fs::copy_options::overwrite_existing);
        MemberRead result = read(seed.name);
        EXPECT_EQ(result.result, seed.described
                                     ? MemberReadResult::found
                                     : (seed.name == "sub.zip" ? MemberReadResult::none
                                                               : MemberReadResult::refused))
            << result.reason;
    }
}

// The kind of archive is told by its first bytes; where they leave room for another kind to claim
// the file (a ZIP's directory at its end, a self-extracting prefix), it is judged as every kind
// would judge it.
TEST_F(InProcessTest, ArchivesWhoseBytesMixKindsAreJudgedByAllOfThem) {
    ASSERT_TRUE(make_zip(in("foo.zip"), {{"FILE_ID.DIZ", "Zipped\n", ""}}));
    ASSERT_TRUE(make_lha(in("foo.lzh"), {{"FILE_ID.DIZ", "Lha'd\n", ""}}));
    const std::string zip = bbs.read(in("foo.zip"));
    const std::string lha = bbs.read(in("foo.lzh"));
    // Past one block, so that the larger archives' path is taken.
    ASSERT_TRUE(make_zip(in("big.zip"),
                         {{"AAA.BIN", incompressible(80 << 10), ""}, {"FILE_ID.DIZ", "Big\n", ""}},
                         {"-0"}));
    const std::string big_zip = bbs.read(in("big.zip"));
    const std::string rar("Rar!\x1a\x07\x00", 7);
    const std::string rar5("Rar!\x1a\x07\x01\x00", 8);
    // A 7z signature and a start header that claims the next 16 bytes, whose check fails.
    const std::string seven_zip = std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8) +
                                  std::string("\x01\x02\x03\x04", 4) + std::string(8, '\0') +
                                  std::string("\x10", 1) + std::string(11, '\0');
    const std::string no_reason;
    const struct {
        const char* what;
        std::string bytes;
        const char* text;  // of the description found, or null
        std::string reason;
    } cases[] = {
        {"zip after junk", "JUNKJUNK" + zip, "Zipped\n", no_reason},
        {"zip after a program's header", "MZ" + std::string(100, 'x') + zip, "Zipped\n", no_reason},
        {"zip after a RAR signature", rar + zip, "Zipped\n", no_reason},
        {"zip after a RAR5 signature", rar5 + zip, "Zipped\n", no_reason},
        {"zip after an LHA archive", lha + zip, "Zipped\n", no_reason},
        {"large zip after a RAR signature", rar + big_zip, "Big\n", no_reason},
        {"large zip after an LHA archive", lha + big_zip, "Big\n", no_reason},
        {"LHA after a zip", zip + lha, "Zipped\n", no_reason},
        {"zip after a 7z signature", seven_zip + zip, nullptr,
         "the archive is damaged (Unexpected Property ID = 50)"},
        {"LHA header behind PK", "PK" + lha.substr(2), nullptr,
         "the archive is damaged (Truncated LHa header)"},
        {"LHA header behind PK, then a zip", "PK" + lha.substr(2) + zip, "Zipped\n", no_reason},
        {"RAR signature, then junk", rar + std::string(100, 'x'), nullptr,
         "the archive is damaged (Bad RAR file)"},
        {"LHA method, then junk", lha.substr(0, 7) + std::string(100, 'x'), nullptr,
         "the archive is damaged (Unrecognized archive format)"},
        {"PK alone", "PK", nullptr, "the archive is damaged (Unrecognized archive format)"},
        {"empty", "", nullptr, "the archive is damaged (Unrecognized archive format)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bbs.write(in("mixed.bin"), c.bytes);
        MemberRead result = read("mixed.bin");
        EXPECT_EQ(result.reason, c.reason);
        if (c.text == nullptr) {
            EXPECT_EQ(result.result, MemberReadResult::refused);
        } else {
            EXPECT_EQ(result.result, MemberReadResult::found);
            EXPECT_EQ(result.text, c.text);
        }
    }
}

// Archives held whole in memory and those read block by block give the same: around one block's
// length, and a zip cut at every length (its directory is at its end) is damaged, never found.
TEST_F(InProcessTest, ArchivesAroundOneBlockAndCutShortReadAsBefore) {
    constexpr size_t kBlock = 64 * 1024;
    for (const size_t length : {kBlock - 1, kBlock, kBlock + 1}) {
        SCOPED_TRACE(length);
        const auto make = [&](size_t padding) {
            fs::remove(in("pad.zip"));
            return make_zip(
                in("pad.zip"),
                {{"AAA.BIN", incompressible(padding), ""}, {"FILE_ID.DIZ", "Padded\n", ""}},
                {"-0"});
        };
        ASSERT_TRUE(make(kBlock - 1024));
        const size_t overhead = fs::file_size(in("pad.zip")) - (kBlock - 1024);
        ASSERT_TRUE(make(length - overhead));
        ASSERT_EQ(fs::file_size(in("pad.zip")), length);
        MemberRead result = read("pad.zip");
        EXPECT_EQ(result.result, MemberReadResult::found) << result.reason;
        EXPECT_EQ(result.text, "Padded\n");
    }
    ASSERT_TRUE(make_zip(in("foo.zip"), {{"FILE_ID.DIZ", "Zipped\n", ""}}));
    const std::string zip = bbs.read(in("foo.zip"));
    for (size_t length = 0; length < zip.size(); ++length) {
        bbs.write(in("cut.zip"), zip.substr(0, length));
        MemberRead result = read("cut.zip");
        EXPECT_EQ(result.result, MemberReadResult::refused) << length;
        EXPECT_EQ(result.reason.rfind("the archive is damaged (", 0), 0u)
            << length << result.reason;
    }
}

}  // namespace
