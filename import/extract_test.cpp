/*
 * Tests the splitting of command lines on its own, then whole extractions on a scratch BBS whose
 * archivers are either shell scripts written by the test or the real unzip and arj. A fixture test
 * registers archivers with set_archivers, puts an archive into the import directory and calls
 * extract, which goes through the configured archiver and not the in-process reader. Where scripts
 * stand in, a ScopedPath has to name their directory before extract is called. Afterwards the
 * tests look at the description, at the trouble it reports and at what is left in the import and
 * data directories.
 */
#include "import/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/host_config.h"
#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/archives.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

using Arguments = std::vector<std::string>;

// -C matches member names without regard to case, so a stored desc.sdi answers to DESC.SDI; -o
// overwrites without a question, which nobody could answer.
const std::string kUnzip = "unzip -qq -o -C %1";
const std::string kArj = "arj e -y %1";
// The DOS name of bbs.data(). scratch_left looks at the same directory by its host path, so the
// two must stay in step or the leftover checks prove nothing.
const std::string kScratchParent = "C:\\BBS\\DATA\\";
const std::string kArchive = "D:\\FIDO\\IN\\foo.zip";

void write_script(const fs::path& program, const std::string& body) {
    fs::create_directories(program.parent_path());
    std::ofstream script(program, std::ios::trunc);
    script << "#!/bin/sh\n" << body;
    // Closed before anything runs it: the text must be complete on disk, and Linux refuses to
    // execute a file that is still open for writing.
    script.close();
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A scratch BBS with the import directory D:\FIDO\IN and the data directory C:\BBS\DATA.
class ExtractTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        // The scratch parent must exist before an extraction, and scratch_left would throw on a
        // missing directory.
        fs::create_directories(bbs.data());
    }

    // Takes pairs of extension and command template and replaces the whole list, so archivers of
    // an earlier case do not linger. The order of the pairs is kept.
    void set_archivers(const std::vector<std::pair<std::string, std::string>>& archivers) {
        archivers_.assign(archivers.size(), ArchiverEntry{});
        for (size_t i = 0; i < archivers.size(); ++i) {
            copy_text(archivers_[i].extension, kArchiverExtensionSize, archivers[i].first.c_str());
            copy_text(archivers_[i].command, kArchiverCommandCapacity, archivers[i].second.c_str());
        }
    }

    fs::path in(const std::string& name) const { return bbs.import_dir() / name; }
    fs::path bin() const { return bbs.host("bin"); }
    fs::path record_file() const { return bbs.host("arguments.txt"); }
    std::string host_archive() const { return in("foo.zip").string(); }

    std::vector<std::string> import_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(bbs.import_dir()))
            names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, and the tests compare whole lists. Sorting is by
        // byte value, so upper case comes first: FILE_ID.DIZ, desc.sdi, foo.zip.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The names are collected before the first removal, so the directory does not change under its
    // own iterator.
    void empty_import_directory() const {
        for (const auto& name : import_names())
            fs::remove(in(name));
    }
    // Whatever an archiver wrote is gone once the extraction returns, with the directory it
    // wrote in.
    bool scratch_left() const { return !fs::is_empty(bbs.data()); }

    // The name goes in as a DOS name and may differ in case from the file on disk: the default
    // foo.zip also finds FOO.ZIP. With kNoFile the archive is reached by its path.
    ArchiveDescription extract(const std::string& file = "foo.zip",
                               int timeout = kArchiverSeconds) {
        return extract_description(archivers_, "D:\\FIDO\\IN\\" + file, file, kScratchParent,
                                   {ArchiveReading::configured, kNoFile, timeout});
    }

    ScratchBbs bbs;

  private:
    std::vector<ArchiverEntry> archivers_;  // the host's, as set_archivers gave them
};

// ---- the command line ---------------------------------------------------------------------------

TEST(ExpandTemplate, ReplacesPlaceholdersAndDropsEveryOtherPercentPair) {
    // A percent sign takes the character after it along, whatever that is. "A %6 B" therefore
    // keeps the blanks on both sides and ends up with two, "%%" gives no percent sign, and a lone
    // one at the end vanishes.
    static const struct {
        const char* command_template;
        const char* expected;
    } cases[] = {
        {"PKUNZIP -o %1", "PKUNZIP -o one"},
        {"%1%2%3%4%5", "onetwo345"},
        {"X %2 %1", "X two one"},
        {"A %6 B", "A  B"},
        {"A %0B", "A B"},
        {"100%% sure", "100 sure"},
        {"%x%1", "one"},
        {"ends in %", "ends in "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand_template(c.command_template, "one", "two", "3", "4", "5"), c.expected)
            << c.command_template;
    // Null arguments leave nothing behind, so only the text between the placeholders remains.
    EXPECT_EQ(expand_template("%3-%5", nullptr, nullptr, nullptr, nullptr, nullptr), "-");
}

TEST(SplitCommand, WordsUpToTheFirstEmptyOneWithinTheLimitsOfADosCommandLine) {
    // "PKUNZIP " is 8 characters, and 8 + 119 = 127 is exactly kCommandLineLimit; the case with
    // one more letter must be refused.
    const std::string argument119(119, 'a');
    // The program and 28 words make 29, which is kCommandWordLimit.
    std::string words29 = "PKUNZIP";
    for (int i = 0; i < 28; ++i)
        words29 += " w";
    // Marks the cases where split_command must return false. No accepted case has this list as its
    // arguments, so a comparison with it is enough to tell the two apart.
    static const Arguments kRefused = {"(refused)"};
    const struct {
        std::string command;
        Arguments expected;
    } cases[] = {
        {"PKUNZIP -o foo.zip FILE_ID.DIZ DESC.SDI", {"-o", "foo.zip", "FILE_ID.DIZ", "DESC.SDI"}},
        {"PKUNZIP -o  foo.zip", {"-o"}},
        {"PKUNZIP", {}},
        {"PKUNZIP " + argument119, {argument119}},   // 127 characters
        {"PKUNZIP " + argument119 + "a", kRefused},  // 128 characters
        {words29, Arguments(28, "w")},
        {words29 + " w", kRefused},  // 30 words
        {"", kRefused},
        {"PK?NZIP a", kRefused},
        {"PKUN*", kRefused},
    };
    std::string program;
    Arguments arguments;
    ASSERT_TRUE(split_command(" PKUNZIP a", program, arguments));
    EXPECT_EQ(program, " PKUNZIP")
        << "the leading blank belongs to the program name, which no file has";
    for (const auto& c : cases) {
        bool split = split_command(c.command.c_str(), program, arguments);
        EXPECT_EQ(split, c.expected != kRefused) << "'" << c.command << "'";
        // The outputs are compared only after a success; what a refused command leaves in them is
        // not part of the test.
        if (split && c.expected != kRefused) {
            EXPECT_EQ(arguments, c.expected) << "'" << c.command << "'";
        }
    }
}

// The archiver runs in a private scratch directory of the archive's own with the archive's full
// path, so that nothing it writes can land in the import directory or reach another archive, and
// the scratch directory is gone after.
TEST_F(ExtractTest, ArchiverGetsTheFullPathAndTheMembersAndRunsInTheScratchDirectory) {
    // Directory and mode are appended to cwd.txt over all cases, two lines a run, while the
    // argument record is emptied at the start of each run. A run without arguments thus leaves an
    // empty record, which differs from no record at all.
    write_script(bin() / "PKUNZIP", "pwd >> '" + bbs.host("cwd.txt").string() +
                                        "'\nstat -c %a . >> '" + bbs.host("cwd.txt").string() +
                                        "'\n: > '" + record_file().string() +
                                        "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                        record_file().string() + "'; done\n");
    // The script calls stat, so the system directories have to stay on the path beside bin().
    ScopedPath path(bin().string() + ":/usr/bin:/bin");
    // %2 stands for nothing here. In the last case that puts two blanks after the program, the
    // words end at the first empty one, and the archiver gets no arguments, not even the member
    // names.
    const struct {
        std::string command_template;
        Arguments expected;
    } cases[] = {
        {"PKUNZIP -o %1", {"-o", "HOST", "FILE_ID.DIZ", "DESC.SDI"}},
        {"PKUNZIP -o %1 %2", {"-o", "HOST", "FILE_ID.DIZ", "DESC.SDI"}},
        {"PKUNZIP %2 %1", {}},
    };
    // Stored in upper case while extract asks for foo.zip: the archiver must be handed the name
    // the file has on disk.
    bbs.write(in("FOO.ZIP"), "archive");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_template);
        // Without this a record from the case before could pass for one of this run.
        fs::remove(record_file());
        set_archivers({{"ZIP", c.command_template}});
        ArchiveDescription description = extract();
        Arguments expected = c.expected;
        // HOST stands for the archive's host path, which is known only once the scratch BBS
        // exists.
        for (std::string& word : expected)
            if (word == "HOST")
                word = in("FOO.ZIP").string();
        EXPECT_EQ(recorded_arguments(record_file()), expected);
        // The script writes no description file and ends with status 0, which counts as an archive
        // without a description and not as trouble.
        EXPECT_EQ(description.member, nullptr);
        EXPECT_FALSE(description.trouble);
        EXPECT_FALSE(scratch_left());
    }
    std::ifstream cwd(bbs.host("cwd.txt"));
    std::set<std::string> directories;
    std::string directory, mode;
    while (std::getline(cwd, directory) && std::getline(cwd, mode)) {
        // canonical resolves symbolic links on the way to the data directory, so that the path can
        // be compared with what pwd printed.
        EXPECT_EQ(fs::path(directory).parent_path(), fs::canonical(bbs.data()));
        EXPECT_EQ(fs::path(directory).filename().string().substr(0, 8), "kestran-") << directory;
        EXPECT_EQ(mode, "700");
        directories.insert(directory);
    }
    // The set drops repeated names, so a directory used for two of the three runs would make it
    // smaller than the number of cases.
    EXPECT_EQ(directories.size(), std::size(cases)) << "a new directory for each archive";
    EXPECT_EQ(import_names(), (std::vector<std::string>{"FOO.ZIP"}));
}

// An archiver that opens the scratch directory to others (or replaces it) does so for one archive
// only: the next one runs in a private directory again.
TEST_F(ExtractTest, AScratchDirectoryNoLongerPrivateIsMadeAfresh) {
    const std::string mode_file = bbs.host("mode.txt").string();
    // The mode is recorded before chmod opens the directory. The second line in the file therefore
    // shows how the second run's directory began, not what the first run did to its own.
    write_script(bin() / "OPENER", "stat -c %a . >> '" + mode_file + "'\nchmod 777 .\n");
    ScopedPath path(bin().string() + ":/usr/bin:/bin");
    set_archivers({{"ZIP", "OPENER %1"}});
    bbs.write(in("foo.zip"), "archive");
    extract();
    extract();
    std::ifstream modes(mode_file);
    std::string first, second;
    std::getline(modes, first);
    std::getline(modes, second);
    EXPECT_EQ(first, "700");
    EXPECT_EQ(second, "700");
}

TEST_F(ExtractTest, TheArchiverIsChosenByExtensionThenByContent) {
    write_recording_program(bin() / "PKUNZIP", record_file());
    write_recording_program(bin() / "ARJX", record_file());
    ScopedPath path(bin().string());
    set_archivers({{"ZIP", "PKUNZIP %1"}, {"ARJ", "ARJX %1"}});
    // The first case shows that the extension wins even over content that is no zip. The .A58 and
    // .A59 names match no configured extension, so their first bytes decide: PK 03 04 for zip, 60
    // EA for arj. The Rar! content is of a kind without a configured archiver, so nothing runs.
    const struct {
        const char* what;
        std::string file;
        std::string content;
        std::optional<std::string> program_argument;  // the first argument the archiver got
    } cases[] = {
        {"by extension", "FOO.ZIP", "not really a zip", "FOO.ZIP"},
        {"zip content without zip extension", "NODEDIFF.A58", std::string("PK\x03\x04rest", 8),
         "NODEDIFF.A58"},
        {"arj content", "NODEDIFF.A59", std::string("\x60\xEArest", 6), "NODEDIFF.A59"},
        {"no archiver for this content", "NODEDIFF.A60", std::string("Rar!rest", 8), std::nullopt},
        {"plain text", "README.TXT", "hello", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        empty_import_directory();
        // Whether a record exists is what tells that an archiver ran, so the last case's record
        // must go first.
        fs::remove(record_file());
        bbs.write(in(c.file), c.content);
        extract(c.file);
        auto recorded = recorded_arguments(record_file());
        // An assertion, so that the next lines do not read the first argument of a record that
        // should not be there or is missing.
        ASSERT_EQ(recorded.has_value(), c.program_argument.has_value());
        if (recorded) {
            EXPECT_EQ(recorded->front(), in(c.file).string());
        }
    }
}

TEST_F(ExtractTest, AnArchiverInTheImportDirectoryIsNeverRun) {
    fs::create_directories(bin());
    write_recording_program(in("PKUNZIP"), record_file());
    // The empty entries before and after the colons mean the current directory by Unix custom.
    // bin() exists but is empty, so the only PKUNZIP around is the one in the import directory,
    // and it must stay unused.
    ScopedPath path(":" + bin().string() + ":");
    set_archivers({{"ZIP", "PKUNZIP -o %1"}});
    bbs.write(in("foo.zip"), "archive");
    ArchiveDescription description = extract();
    EXPECT_FALSE(recorded_arguments(record_file()).has_value());
    EXPECT_TRUE(description.trouble) << "a missing archiver is a settings problem";
    EXPECT_FALSE(scratch_left());
}

// ---- descriptions from real archives ------------------------------------------------------------

TEST_F(ExtractTest, DescriptionFileGivesFirstLineAndExtendedText) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    // Longer than the read limit of 2560 bytes: "Title\n" takes 6 of them, so 2554 of these 3000
    // letters are expected in the rest.
    const std::string long_rest(3000, 'r');
    // Blank lines before the first text are skipped, and a rest of nothing but blank lines counts
    // as none. In the rest, 1A and the form feed turn into blanks, while the first line keeps its
    // 1A. That literal is cut into pieces because B and C would otherwise be read as further hex
    // digits. The NUL case gives its length, 9, since a plain literal would end at the NUL.
    const struct {
        const char* what;
        std::string content;
        std::string first_line;
        std::string rest;
    } cases[] = {
        {"two lines with CR LF", "Great tool\r\nSecond line\r\n", "Great tool", "Second line\r\n"},
        {"one line: no extended description", "Only line", "Only line", ""},
        {"one line ended", "Only line\r\n", "Only line", ""},
        {"one line and blank lines", "Only line\r\n\r\n  \r\n", "Only line", ""},
        {"leading empty lines", "\n\nHello\nWorld", "Hello", "World"},
        {"empty file", "", "", ""},
        {"end-of-file mark and form feed",
         "T\x1a\nA\x1a"
         "B\x0c"
         "C",
         "T\x1a", "A B C"},
        {"NUL ends the text", std::string("T\nabc\0def", 9), "T", "abc"},
        {"read limit", "Title\n" + long_rest, "Title", long_rest.substr(0, 2560 - 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        empty_import_directory();
        ASSERT_TRUE(
            make_zip(in("foo.zip"), {{"FILE_ID.DIZ", c.content, ""}, {"OTHER.TXT", "x", ""}}));
        ArchiveDescription description = extract();
        // An assertion: a null member would make the checks below pointless for this case.
        ASSERT_NE(description.member, nullptr);
        EXPECT_STREQ(description.member, "FILE_ID.DIZ");
        EXPECT_EQ(description.first_line, c.first_line);
        EXPECT_EQ(description.rest, c.rest);
        EXPECT_FALSE(description.trouble);
        EXPECT_EQ(description.output, "") << "unzip's notes on DESC.SDI are not shown";
        EXPECT_EQ(import_names(), (std::vector<std::string>{"foo.zip"}));
        EXPECT_FALSE(scratch_left());
    }
}

TEST_F(ExtractTest, DescSdiIsTheFallbackAndArjWorks) {
    ASSERT_TRUE(require_tool("unzip"));
    ASSERT_TRUE(require_tool("arj"));
    set_archivers({{"ZIP", kUnzip}, {"ARJ", kArj}});
    // In the second case desc.sdi is stored first and FILE_ID.DIZ still wins, so the order in the
    // archive does not matter. In the third neither is there, which gives a null member without
    // trouble.
    const struct {
        std::string file;
        std::vector<ArchiveMember> members;
        const char* member;
        std::string first_line;
    } cases[] = {
        {"foo.zip", {{"DESC.SDI", "From SDI\nrest", ""}}, "DESC.SDI", "From SDI"},
        {"foo.zip",
         {{"desc.sdi", "From SDI\nrest", ""}, {"FILE_ID.DIZ", "From DIZ\nrest", ""}},
         "FILE_ID.DIZ",
         "From DIZ"},
        {"foo.zip", {{"README.TXT", "no description", ""}}, nullptr, ""},
        {"FOO.ARJ", {{"FILE_ID.DIZ", "ARJ tool\r\nsecond\r\n", ""}}, "FILE_ID.DIZ", "ARJ tool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.first_line);
        empty_import_directory();
        if (c.file == "FOO.ARJ")
            ASSERT_TRUE(make_arj(in(c.file), c.members));
        else
            ASSERT_TRUE(make_zip(in(c.file), c.members));
        ArchiveDescription description = extract(c.file);
        if (c.member == nullptr) {
            EXPECT_EQ(description.member, nullptr);
        } else {
            EXPECT_STREQ(description.member, c.member);
        }
        EXPECT_EQ(description.first_line, c.first_line);
        EXPECT_FALSE(description.trouble);
    }
}

// An incoming file named like a description file is a file like any other: extraction never
// touches the import directory.
TEST_F(ExtractTest, DescriptionFilesInTheImportDirectoryAreLeftAlone) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    for (const char* incoming : {"FILE_ID.DIZ", "desc.sdi"})
        bbs.write(in(incoming), "An incoming file\n");
    ASSERT_TRUE(make_zip(in("foo.zip"), {{"README.TXT", "no description", ""}}));
    ArchiveDescription description = extract();
    EXPECT_EQ(description.member, nullptr);
    // Both incoming files are still there under their own names, and the null member shows that
    // neither was mistaken for the archive's description.
    EXPECT_EQ(import_names(), (std::vector<std::string>{"FILE_ID.DIZ", "desc.sdi", "foo.zip"}));
    EXPECT_EQ(bbs.read(in("FILE_ID.DIZ")), "An incoming file\n");
}

TEST_F(ExtractTest, ASymbolicLinkAsDescriptionFileIsRefused) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    const std::string secret = "Sysop password: hunter2\nmore secrets\n";
    // The link must lead to a file that exists and can be read; with a dangling one the test would
    // pass even if links were followed.
    bbs.write(bbs.bbs() / "CONFIG.DAT", secret);
    const std::string target = (bbs.bbs() / "CONFIG.DAT").string();
    for (const char* member : {"FILE_ID.DIZ", "DESC.SDI"}) {
        SCOPED_TRACE(member);
        empty_import_directory();
        // A third field that is not empty makes the member a symbolic link to that host path,
        // which unzip restores as a link.
        ASSERT_TRUE(make_zip(in("foo.zip"), {{member, "", target}}));
        ArchiveDescription description = extract();
        EXPECT_EQ(description.member, nullptr);
        EXPECT_EQ(description.rest.find("hunter2"), std::string::npos);
        // The target must be neither shown nor changed: clearing away the scratch directory may
        // remove the link but not what it leads to.
        EXPECT_EQ(bbs.read(target), secret);
        EXPECT_FALSE(scratch_left());
    }
}

TEST_F(ExtractTest, AnUnreadableDescriptionFileIsNoDescription) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    ASSERT_TRUE(make_zip(in("foo.zip"), {{"FILE_ID.DIZ", "New\nnew text", ""}}));
    // Set only after the archive is built. It hits the reading of the file unzip has put into the
    // scratch directory, so the archiver itself succeeds.
    dos_fail_operation_on(DosOperation::read, "/file_id.diz");
    ArchiveDescription description = extract();
    // Lifted before the checks, so that the fault cannot reach a later test.
    dos_reset_faults();
    EXPECT_EQ(description.member, nullptr);
    EXPECT_EQ(description.first_line, "");
}

// ---- archivers that misbehave -------------------------------------------------------------------

TEST_F(ExtractTest, AnArchiverThatHangsOrAsksIsStoppedAndItsWordsKept) {
    // The read returns at once at the end of input, then both sleeps outlast the limit. The one in
    // the background inherits the script's output, so stopping just the shell would leave that
    // output open for 30 seconds.
    write_script(bin() / "SLEEPER",
                 "echo 'replace FILE_ID.DIZ? [y]es, [n]o'\nread answer\nsleep 30 &\nsleep 30\n");
    // Sleeps only if it is given an answer; at the end of input it goes straight to status 9.
    write_script(bin() / "ASKER", "echo 'password:'\nif read answer; then sleep 30; fi\nexit 9\n");
    ScopedPath path(bin().string() + ":/usr/bin:/bin");
    // An archive whose FILE_ID.DIZ is encrypted: the archiver asks for a password.
    bbs.write(in("foo.zip"), std::string("PK\x03\x04 encrypted FILE_ID.DIZ", 26));

    set_archivers({{"ZIP", "SLEEPER %1"}});
    ArchiveDescription hung = extract("foo.zip", 1);
    EXPECT_TRUE(hung.trouble);
    EXPECT_NE(hung.problem.find("ran longer than 1 seconds"), std::string::npos) << hung.problem;
    EXPECT_NE(hung.output.find("replace FILE_ID.DIZ?"), std::string::npos) << hung.output;
    EXPECT_FALSE(scratch_left());

    set_archivers({{"ZIP", "ASKER %1"}});
    auto started = std::chrono::steady_clock::now();
    // The limit of 20 seconds lies well above the 10 checked below. An archiver left waiting for
    // input would run into the limit and fail that check, so a quick return can only come from the
    // question finding no input.
    ArchiveDescription asked = extract("foo.zip", 20);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10))
        << "standard input is at its end at once: the question gets no answer";
    EXPECT_TRUE(asked.trouble) << "the archive names the description file that did not come out";
    EXPECT_NE(asked.problem.find("status 9"), std::string::npos) << asked.problem;
    EXPECT_NE(asked.output.find("password:"), std::string::npos);
}

TEST_F(ExtractTest, AnArchiveBombIsStoppedAtTheSizeLimit) {
    // Tries to write 4 MiB, four times kArchiverFileSizeLimit. exec puts head in the shell's
    // place, so the process that hits the limit is the archiver itself and no child of it.
    write_script(bin() / "BOMB", "exec head -c 4194304 /dev/zero > FILE_ID.DIZ\n");
    ScopedPath path(bin().string() + ":/usr/bin:/bin");
    set_archivers({{"ZIP", "BOMB %1"}});
    bbs.write(in("foo.zip"), "archive");
    ArchiveDescription description = extract();
    EXPECT_TRUE(description.trouble) << description.problem;
    // The part written before the stop has to go too.
    EXPECT_FALSE(scratch_left());
}

}  // namespace
