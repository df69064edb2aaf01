#include "import/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/directory.h"
#include "host/listing.h"
#include "import/listing_update.h"
#include "import/tic_reader.h"
#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "run/host_config.h"
#include "run/settings.h"
#include "testsupport/archives.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

using Arguments = std::vector<std::string>;

const std::string kFooZip = listing_form("FOO", "ZIP");
const std::string kTicDescription = "Description from the TIC";
const std::string kUnzip = "unzip -qq -o -C %1";
const std::string kArj = "arj e -y %1";

std::string read_in_message(const std::string& file) {
    return "\033[0;0;36mRead in \033[0;1;33m" + file + " \033[0;0;36mas extended description.\r\n";
}

// A scratch BBS with the import directory (D:\FIDO\IN) current, the data directory C:\BBS\DATA
// and the current directory record FNEWS, so that the .EXT file is C:\BBS\DATA\FNEWS.EXT.
class ExtractTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_config_ = host_config;
        saved_settings_ = settings;
        saved_directory_ = current_directory_record;
        saved_tic_ = tic;
        bbs.start();
        host_config = HostConfig{};
        copy_text(host_config.data_directory, kDataDirectorySize, "C:\\BBS\\DATA\\");
        copy_text(settings.import_directory, kImportDirectorySize, "D:\\FIDO\\IN\\");
        current_directory_record = DirectoryRecord{};
        copy_text(current_directory_record.file_name, kDirectoryFileNameSize, "FNEWS");
        ASSERT_TRUE(dos_set_current_drive(3));
        ASSERT_TRUE(dos_change_directory("D:\\FIDO\\IN"));
    }

    void TearDown() override {
        host_config = saved_config_;
        settings = saved_settings_;
        current_directory_record = saved_directory_;
        tic = saved_tic_;
    }

    void set_archivers(const std::vector<std::pair<std::string, std::string>>& archivers) {
        for (size_t i = 0; i < kArchiverCount; ++i) {
            ArchiverEntry& entry = host_config.archivers[i];
            copy_text(entry.extension, kArchiverExtensionSize,
                      i < archivers.size() ? archivers[i].first.c_str() : "");
            copy_text(entry.command, kArchiverCommandSize,
                      i < archivers.size() ? archivers[i].second.c_str() : "");
        }
    }

    static UploadRecord record_for(const std::string& listed_name) {
        UploadRecord record{};
        copy_text(record.file_name, kUploadFileNameSize, listed_name.c_str());
        copy_text(record.description, kUploadDescriptionSize, kTicDescription.c_str());
        return record;
    }

    fs::path in(const std::string& name) const { return bbs.import_dir() / name; }
    fs::path bin() const { return bbs.host("bin"); }
    fs::path record_file() const { return bbs.host("arguments.txt"); }
    // A data file as the program left it: created under a lower-case name, or kept in the
    // spelling it had.
    fs::path data_file(const std::string& upper_name) const {
        std::string lower_name = upper_name;
        for (char& c : lower_name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& entry : fs::directory_iterator(bbs.data()))
            if (entry.path().filename() == upper_name || entry.path().filename() == lower_name)
                return entry.path();
        return bbs.data() / lower_name;
    }
    fs::path ext_path() const { return data_file("FNEWS.EXT"); }
    ParsedExt ext() const { return parse_ext(bbs.read(ext_path())); }

    // The names left in the import directory, symbolic links included.
    std::vector<std::string> import_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(bbs.import_dir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Each case of a table starts from an empty import directory.
    void empty_import_directory() const {
        for (const auto& name : import_names())
            fs::remove(in(name));
    }

    ScratchBbs bbs;

  private:
    HostConfig saved_config_;
    Settings saved_settings_;
    DirectoryRecord saved_directory_;
    TicRecord saved_tic_;
};

// ---- expand_template ----------------------------------------------------------------------------

TEST(ExpandTemplate, ReplacesPlaceholdersAndDropsEveryOtherPercentPair) {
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
        {"no placeholders", "no placeholders"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand_template(c.command_template, "one", "two", "3", "4", "5"), c.expected)
            << c.command_template;
}

TEST(ExpandTemplate, AbsentArgumentsBecomeNothing) {
    EXPECT_EQ(expand_template("PKUNZIP -o %1 %2", "foo.zip FILE_ID.DIZ DESC.SDI", nullptr, nullptr,
                              nullptr, nullptr),
              "PKUNZIP -o foo.zip FILE_ID.DIZ DESC.SDI ");
    EXPECT_EQ(expand_template("%3-%5", nullptr, nullptr, nullptr, nullptr, nullptr), "-");
}

// ---- run_command --------------------------------------------------------------------------------

TEST_F(ExtractTest, RunCommandPassesWordsUpToTheFirstEmptyOne) {
    write_recording_program(bin() / "PKUNZIP", record_file());
    // Host names may hold wildcard characters; a program name with wildcards still runs nothing.
    write_recording_program(bin() / "PK?NZIP", record_file());
    write_recording_program(bin() / "PKUN*", record_file());
    ScopedPath path(bin().string());
    const std::string argument119(119, 'a');
    std::string words29 = "PKUNZIP", words30;
    for (int i = 0; i < 28; ++i)
        words29 += " w";
    words30 = words29 + " w";
    static const Arguments kNotRun = {"(not run)"};
    const struct {
        std::string command;
        Arguments expected;
    } cases[] = {
        {"PKUNZIP -o foo.zip FILE_ID.DIZ DESC.SDI", {"-o", "foo.zip", "FILE_ID.DIZ", "DESC.SDI"}},
        {"PKUNZIP -o foo.zip ", {"-o", "foo.zip"}},
        {"PKUNZIP -o  foo.zip", {"-o"}},
        {"PKUNZIP  -o", {}},
        {"PKUNZIP", {}},
        {"pkunzip a", {"a"}},
        {"PKUNZIP " + argument119, {argument119}},  // 127 characters
        {"PKUNZIP " + argument119 + "a", kNotRun},  // 128 characters
        {words29, Arguments(28, "w")},
        {words30, kNotRun},
        {"PKUNZIP" + std::string(28, ' '), {}},  // 29 words, all but the first empty
        {"PKUNZIP" + std::string(29, ' '), kNotRun},
        {" PKUNZIP a", kNotRun},  // the leading blank belongs to the program name
        {"", kNotRun},
        {"PK?NZIP a", kNotRun},
        {"PKUN*", kNotRun},
    };
    for (const auto& c : cases) {
        fs::remove(record_file());
        int status = run_command(c.command.c_str());
        auto recorded = recorded_arguments(record_file());
        if (c.expected == kNotRun) {
            EXPECT_EQ(status, -1) << "'" << c.command << "'";
            EXPECT_FALSE(recorded.has_value()) << "'" << c.command << "'";
        } else {
            EXPECT_EQ(status, 0) << "'" << c.command << "'";
            EXPECT_EQ(recorded, c.expected) << "'" << c.command << "'";
        }
    }
}

TEST_F(ExtractTest, RunCommandReturnsTheExitStatusAndNeverRunsFromTheCurrentDirectory) {
    write_recording_program(bin() / "UNPACK", record_file(), 3);
    write_recording_program(in("LOCAL"), bbs.host("local.txt"));
    ScopedPath path(":" + bin().string());
    EXPECT_EQ(run_command("UNPACK x"), 3);
    EXPECT_EQ(run_command("LOCAL x"), -1);
    EXPECT_FALSE(recorded_arguments(bbs.host("local.txt")).has_value());
    EXPECT_EQ(run_command("MISSING x"), -1);
}

// ---- the archiver's command line ----------------------------------------------------------------

TEST_F(ExtractTest, ArchiverGetsTheMemberListInPlaceOfTheFirstPlaceholder) {
    write_recording_program(bin() / "PKUNZIP", record_file());
    write_recording_program(bin() / "X", record_file());
    ScopedPath path(bin().string());
    const Arguments members = {"FILE_ID.DIZ", "DESC.SDI"};
    const struct {
        std::string command_template;
        std::string listed_name;
        std::string on_disk;  // "" when the incoming file is missing
        Arguments expected;
    } cases[] = {
        {"PKUNZIP -o %1", kFooZip, "foo.zip", {"-o", "foo.zip", "FILE_ID.DIZ", "DESC.SDI"}},
        {"PKUNZIP -o %1 %2", kFooZip, "foo.zip", {"-o", "foo.zip", "FILE_ID.DIZ", "DESC.SDI"}},
        {"X %2 %1", kFooZip, "foo.zip", {}},
        {"PKUNZIP -o %1", kFooZip, "FOO.ZIP", {"-o", "FOO.ZIP", "FILE_ID.DIZ", "DESC.SDI"}},
        {"PKUNZIP -o %1", kFooZip, "Foo.zIp", {"-o", "Foo.zIp", "FILE_ID.DIZ", "DESC.SDI"}},
        {"PKUNZIP -o %1", kFooZip, "", {"-o", "foo.zip", "FILE_ID.DIZ", "DESC.SDI"}},
        {"PKUNZIP %1",
         listing_form("-D", "ZIP"),
         "-D.ZIP",
         {"./-D.ZIP", "FILE_ID.DIZ", "DESC.SDI"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_template + " on " + c.on_disk);
        empty_import_directory();
        if (!c.on_disk.empty())
            bbs.write(in(c.on_disk), "archive");
        fs::remove(record_file());
        set_archivers({{"ZIP", c.command_template}});
        UploadRecord record = record_for(c.listed_name);
        extract_description(record);
        EXPECT_EQ(recorded_arguments(record_file()), c.expected);
        EXPECT_EQ(record.description, kTicDescription);
        EXPECT_EQ(record.flags, 0);
    }
}

TEST_F(ExtractTest, ArchiveKindWithoutArchiverIsNotTouched) {
    write_recording_program(bin() / "PKUNZIP", record_file());
    ScopedPath path(bin().string());
    set_archivers({{"ZIP", "PKUNZIP %1"},
                   {"LZH", "PKUNZIP %1"},
                   {"ARC", "PKUNZIP %1"},
                   {"PAK", "PKUNZIP %1"}});
    bbs.write(in("FOO.ARJ"), "archive");
    bbs.write(in("FILE_ID.DIZ"), "left from before\n");
    UploadRecord record = record_for(listing_form("FOO", "ARJ"));
    extract_description(record);
    EXPECT_FALSE(recorded_arguments(record_file()).has_value());
    EXPECT_EQ(record.description, kTicDescription);
    EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(import_names(), (std::vector<std::string>{"FILE_ID.DIZ", "FOO.ARJ"}));
    EXPECT_FALSE(bbs.exists(ext_path()));
    EXPECT_EQ(bbs.console, "");
}

TEST_F(ExtractTest, NameWithoutExtensionMatchesTheFirstEmptyArchiverExtension) {
    write_recording_program(bin() / "PKUNZIP", record_file());
    ScopedPath path(bin().string());
    bbs.write(in("README"), "archive");
    const std::string readme = listing_form("README", "");
    const struct {
        std::vector<std::pair<std::string, std::string>> archivers;
        std::optional<Arguments> expected;
    } cases[] = {
        {{{"ZIP", "PKUNZIP -z %1"}, {"", "PKUNZIP -e %1"}, {"", "PKUNZIP -x %1"}},
         Arguments{"-e", "README", "FILE_ID.DIZ", "DESC.SDI"}},
        {{{"ZIP", "PKUNZIP %1"},
          {"LZH", "PKUNZIP %1"},
          {"ARC", "PKUNZIP %1"},
          {"PAK", "PKUNZIP %1"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove(record_file());
        set_archivers(c.archivers);
        UploadRecord record = record_for(readme);
        extract_description(record);
        EXPECT_EQ(recorded_arguments(record_file()), c.expected);
    }
}

TEST_F(ExtractTest, ArchiverPlacedInTheImportDirectoryIsNeverRun) {
    fs::create_directories(bin());
    write_recording_program(in("PKUNZIP"), record_file());
    write_recording_program(in("PKUNZIP.EXE"), record_file());
    ScopedPath path(":" + bin().string() + ":");
    set_archivers({{"ZIP", "PKUNZIP -o %1"}});
    bbs.write(in("foo.zip"), "archive");
    UploadRecord record = record_for(kFooZip);
    extract_description(record);
    EXPECT_FALSE(recorded_arguments(record_file()).has_value());
    EXPECT_EQ(record.description, kTicDescription);
    EXPECT_EQ(record.flags, 0);
}

TEST_F(ExtractTest, OverLongCommandIsNotRun) {
    write_recording_program(bin() / "PKUNZIP", record_file());
    ScopedPath path(bin().string());
    bbs.write(in("foo.zip"), "archive");
    // The member list "foo.zip FILE_ID.DIZ DESC.SDI" is 28 characters: four of them make a command
    // of 123 characters, five one of 152.
    const struct {
        std::string command_template;
        bool runs;
    } cases[] = {
        {"PKUNZIP %1 %1 %1 %1", true},
        {"PKUNZIP %1 %1 %1 %1 %1", false},
    };
    for (const auto& c : cases) {
        fs::remove(record_file());
        set_archivers({{"ZIP", c.command_template}});
        UploadRecord record = record_for(kFooZip);
        extract_description(record);
        EXPECT_EQ(recorded_arguments(record_file()).has_value(), c.runs) << c.command_template;
        EXPECT_EQ(record.description, kTicDescription);
    }
}

// ---- descriptions from real archives ------------------------------------------------------------

TEST_F(ExtractTest, DescriptionFileGivesFirstLineAndExtendedText) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    const std::string line70(70, 'L');
    const std::string long_rest(3000, 'r');
    const struct {
        const char* what;
        std::string content;
        std::string description;
        std::string rest;
    } cases[] = {
        {"two lines with CR LF", "Great tool\r\nSecond line\r\n", "Great tool", "Second line\r\n"},
        {"one line", "Only line", "Only line", ""},
        {"one line ended", "Only line\n", "Only line", ""},
        {"leading empty lines", "\n\nHello\nWorld", "Hello", "World"},
        {"empty file", "", kTicDescription, ""},
        {"only line feeds", "\n\n\n", kTicDescription, ""},
        {"70 characters", line70 + "\nmore", line70.substr(0, 56), "more"},
        {"CR at the end of the text", "Title\r", "Title", ""},
        {"CR inside the line", "A\rB\r\nrest", "A\rB", "rest"},
        {"rest keeps its line feeds", "T\n\n\nX\r\n", "T", "\n\nX\r\n"},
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
        fs::remove(ext_path());
        bbs.console.clear();
        ASSERT_TRUE(
            make_zip(in("foo.zip"), {{"FILE_ID.DIZ", c.content, ""}, {"OTHER.TXT", "x", ""}}));
        UploadRecord record = record_for(kFooZip);
        extract_description(record);
        EXPECT_EQ(record.description, c.description);
        EXPECT_EQ(record.flags, kExtendedDescriptionFlag);
        ParsedExt ext_file = ext();
        EXPECT_TRUE(ext_file.well_formed);
        EXPECT_EQ(ext_file.entries,
                  (std::vector<std::pair<std::string, std::string>>{{kFooZip, c.rest}}));
        EXPECT_EQ(bbs.console, read_in_message("FILE_ID.DIZ"));
        EXPECT_EQ(import_names(), (std::vector<std::string>{"foo.zip"}));
    }
}

TEST_F(ExtractTest, ArchiveIsFoundInTheSpellingItHasOnDisk) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ARJ", kArj}, {"zip", kUnzip}});
    const struct {
        std::string on_disk;
        std::string member;
    } cases[] = {
        {"foo.zip", "FILE_ID.DIZ"}, {"FOO.ZIP", "file_id.diz"}, {"Foo.Zip", "File_Id.Diz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on_disk);
        empty_import_directory();
        fs::remove(ext_path());
        ASSERT_TRUE(
            make_zip(in(c.on_disk), {{c.member, "Spelled " + c.on_disk + "\r\nmore\r\n", ""}}));
        UploadRecord record = record_for(kFooZip);
        extract_description(record);
        EXPECT_EQ(record.description, "Spelled " + c.on_disk);
        EXPECT_EQ(ext().entries,
                  (std::vector<std::pair<std::string, std::string>>{{kFooZip, "more\r\n"}}));
        EXPECT_EQ(import_names(), (std::vector<std::string>{c.on_disk}));
    }
}

TEST_F(ExtractTest, DescSdiIsTheFallback) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    const struct {
        std::vector<ArchiveMember> members;
        std::string description;
        std::string message;
    } cases[] = {
        {{{"DESC.SDI", "From SDI\nrest", ""}}, "From SDI", read_in_message("DESC.SDI")},
        {{{"desc.sdi", "From SDI\nrest", ""}, {"FILE_ID.DIZ", "From DIZ\nrest", ""}},
         "From DIZ",
         read_in_message("FILE_ID.DIZ")},
        {{{"README.TXT", "no description", ""}}, kTicDescription, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        empty_import_directory();
        bbs.console.clear();
        ASSERT_TRUE(make_zip(in("foo.zip"), c.members));
        UploadRecord record = record_for(kFooZip);
        extract_description(record);
        EXPECT_EQ(record.description, c.description);
        EXPECT_EQ(record.flags, c.message.empty() ? 0 : kExtendedDescriptionFlag);
        EXPECT_EQ(bbs.console, c.message);
        EXPECT_EQ(import_names(), (std::vector<std::string>{"foo.zip"}));
    }
}

TEST_F(ExtractTest, ArjArchivesWork) {
    ASSERT_TRUE(require_tool("arj"));
    set_archivers({{"ZIP", kUnzip}, {"ARJ", kArj}});
    const struct {
        std::vector<ArchiveMember> members;
        std::string description;
    } cases[] = {
        {{{"FILE_ID.DIZ", "ARJ tool\r\nsecond\r\n", ""}, {"OTHER.TXT", "x", ""}}, "ARJ tool"},
        {{{"DESC.SDI", "ARJ desc\r\nsecond\r\n", ""}}, "ARJ desc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        empty_import_directory();
        fs::remove(ext_path());
        ASSERT_TRUE(make_arj(in("FOO.ARJ"), c.members));
        const std::string listed = listing_form("FOO", "ARJ");
        UploadRecord record = record_for(listed);
        extract_description(record);
        EXPECT_EQ(record.description, c.description);
        EXPECT_EQ(record.flags, kExtendedDescriptionFlag);
        EXPECT_EQ(ext().entries,
                  (std::vector<std::pair<std::string, std::string>>{{listed, "second\r\n"}}));
        EXPECT_EQ(import_names(), (std::vector<std::string>{"FOO.ARJ"}));
    }
}

TEST_F(ExtractTest, MembersLeftFromBeforeAreDeletedFirstInEverySpelling) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    for (const char* stale : {"FILE_ID.DIZ", "file_id.diz", "File_Id.Diz", "DESC.SDI", "desc.sdi"})
        bbs.write(in(stale), "Stale description\n");
    ASSERT_TRUE(make_zip(in("foo.zip"), {{"README.TXT", "no description", ""}}));
    UploadRecord record = record_for(kFooZip);
    extract_description(record);
    EXPECT_EQ(record.description, kTicDescription);
    EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(bbs.console, "");
    EXPECT_EQ(import_names(), (std::vector<std::string>{"foo.zip"}));
}

TEST_F(ExtractTest, ExistingExtendedDescriptionIsReplacedNotDuplicated) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    const std::string bar = listing_form("BAR", "ZIP");
    bbs.write(
        bbs.data() / "FNEWS.EXT",
        ext_entry(kFooZip, "old text") + ext_entry(bar, "bar text") + ext_entry(kFooZip, "older"));
    ASSERT_TRUE(make_zip(in("foo.zip"), {{"FILE_ID.DIZ", "New\nnew text", ""}}));
    UploadRecord record = record_for(kFooZip);
    extract_description(record);
    EXPECT_EQ(ext().entries, (std::vector<std::pair<std::string, std::string>>{
                                 {bar, "bar text"}, {kFooZip, "new text"}}));
}

// A description that cannot be read is no description, and one that cannot be stored is not
// flagged: the host would show a flagged entry's .EXT entry, which is not there.
TEST_F(ExtractTest, UnreadableOrUnstoredDescriptionLeavesTheRecordUnflagged) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    const struct {
        const char* what;
        DosOperation operation;
        const char* path;
        std::string description;
    } cases[] = {
        {"description file unreadable", DosOperation::read, "in/file_id.diz", kTicDescription},
        {".EXT write fails", DosOperation::write, "data/fnews.ext", "New"},
        {".EXT cannot be opened", DosOperation::open_or_create, "data/fnews.ext", "New"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(ext_path());
        bbs.console.clear();
        ASSERT_TRUE(make_zip(in("foo.zip"), {{"FILE_ID.DIZ", "New\nnew text", ""}}));
        dos_reset_faults();
        dos_fail_operation_on(c.operation, c.path);
        UploadRecord record = record_for(kFooZip);
        extract_description(record);
        dos_reset_faults();
        EXPECT_EQ(record.description, c.description);
        EXPECT_EQ(record.flags, 0);
        EXPECT_TRUE(ext().entries.empty());
        EXPECT_EQ(bbs.console, "");
        EXPECT_EQ(import_names(), (std::vector<std::string>{"foo.zip"}));
    }
}

TEST_F(ExtractTest, SymbolicLinkAsDescriptionFileIsRefusedAndDeleted) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    const std::string secret = "Sysop password: hunter2\nmore secrets\n";
    bbs.write(bbs.bbs() / "CONFIG.DAT", secret);
    const std::string target = (bbs.bbs() / "CONFIG.DAT").string();
    const struct {
        const char* what;
        std::vector<ArchiveMember> members;
    } cases[] = {
        {"link only", {{"FILE_ID.DIZ", "", target}}},
        {"link beside a file of another spelling",
         {{"FILE_ID.DIZ", "", target}, {"file_id.diz", "Harmless\n", ""}}},
        {"link as DESC.SDI", {{"DESC.SDI", "", target}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        empty_import_directory();
        fs::remove(ext_path());
        bbs.console.clear();
        ASSERT_TRUE(make_zip(in("foo.zip"), c.members));
        UploadRecord record = record_for(kFooZip);
        extract_description(record);
        EXPECT_EQ(record.description, kTicDescription);
        EXPECT_EQ(record.flags, 0);
        EXPECT_EQ(bbs.read(ext_path()).find("hunter2"), std::string::npos);
        EXPECT_EQ(bbs.console, "");
        EXPECT_EQ(import_names(), (std::vector<std::string>{"foo.zip"}));
        EXPECT_EQ(bbs.read(target), secret);
    }
}

TEST_F(ExtractTest, ImportOfARealZipTakesItsDescriptionIntoTheListingAndReplacesAnEntry) {
    ASSERT_TRUE(require_tool("unzip"));
    set_archivers({{"ZIP", kUnzip}});
    settings.replace_setting = 1;
    copy_text(tic.origin, sizeof tic.origin, "2:250/1");
    const std::string alpha = listing_form("ALPHA", "ZIP"), bar = listing_form("BAR", "ZIP"),
                      gamma = listing_form("GAMMA", "ZIP");
    bbs.write(bbs.data() / "FNEWS.DIR",
              listing_file({{alpha, "Alpha", "01/02/26", "1:1/1", 0, 100, 10},
                            {bar, "Bar", "01/02/26", "1:1/2", kExtendedDescriptionFlag, 200, 20},
                            {gamma, "Gamma", "01/02/26", "1:1/3", 0, 300, 30}},
                           300));
    bbs.write(ext_path(), ext_entry(bar, "bar text") + ext_entry(kFooZip, "stale foo text"));
    ASSERT_TRUE(make_zip(in("foo.zip"), {{"FILE_ID.DIZ", "Foo tool v1\r\nDoes things\r\n", ""},
                                         {"FOO.EXE", "program", ""}}));
    const uint32_t archive_size = static_cast<uint32_t>(fs::file_size(in("foo.zip")));

    add_to_listing("foo.zip", "bar.zip", kTicDescription.c_str());

    ParsedListing listing = parse_listing(bbs.read(data_file("FNEWS.DIR")));
    EXPECT_EQ(listing.count, 3);
    EXPECT_EQ(listing.header_time, static_cast<uint32_t>(ScratchBbs::kClock));
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(listing.entries[0].file_name, alpha);
    EXPECT_EQ(listing.entries[1].file_name, gamma);
    const ListingEntry& foo = listing.entries[2];
    EXPECT_EQ(foo.file_name, kFooZip);
    EXPECT_EQ(foo.description, "Foo tool v1");
    EXPECT_EQ(foo.date, "12/22/26");
    EXPECT_EQ(foo.origin, "2:250/1");
    EXPECT_EQ(foo.flags, kExtendedDescriptionFlag);
    EXPECT_EQ(foo.upload_time, static_cast<uint32_t>(ScratchBbs::kClock));
    EXPECT_EQ(foo.size, archive_size);
    EXPECT_EQ(bbs.read(ext_path()), ext_entry(kFooZip, "Does things\r\n"));
    EXPECT_EQ(bbs.console, read_in_message("FILE_ID.DIZ"));
    EXPECT_EQ(import_names(), (std::vector<std::string>{"foo.zip"}));
}

}  // namespace
