/*
 * Tests the JSON readers from the text up. The first tests call parse_dirs_json and
 * parse_config_json on literals, good ones and ones with a single rule broken. The
 * DirectoryTableFiles fixture then puts files on a scratch BBS and goes through
 * load_directory_table and load_host_config, where locking, the second try and the choice between
 * JSON and binary file come in. Pauses are recorded or hooked there, so a test can count them or
 * change a file between the two tries.
 */
#include "host/host_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_config.h"
#include "platform/dos_testing.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace {

// As WWIV 5.6 and later write it: version 1, keys the program does not read, two area tags.
const char* const kDirsJson = R"({
  "version": 1,
  "dirs": [
    {"name": "Fidonews", "filename": "fnews", "path": "dloads/fnews/", "dsl": 10, "age": 0,
     "dar": 0, "maxfiles": 500, "mask": 8, "area_tags": [
       {"area_tag": "FIDONEWS", "net_uuid": "0b5d61a6-3c4e-4b6a-9f4e-0d2d3f6e1a11"},
       {"area_tag": "fnews-old", "net_uuid": ""}],
     "acs": "user.sl >= 10"},
    {"name": "Uploads", "filename": "upload", "path": "/home/bbs/dloads/upload", "maxfiles": 0,
     "mask": 0, "area_tags": []}
  ]
})";

// As WWIV 5.5 writes it: no version key.
const char* const kDirsJson55 =
    R"({"dirs": [{"name": "Fidonews", "filename": "fnews", "path": "dloads/fnews/",
                  "maxfiles": 500, "mask": 8,
                  "area_tags": [{"area_tag": "FIDONEWS"}, {"area_tag": "fnews-old"}]},
                 {"name": "Uploads", "filename": "upload", "path": "/home/bbs/dloads/upload"}]})";

TEST(DirsJson, MapsEachEntryOntoADirectoryRecord) {
    // Both texts describe the same two directories, so one set of expectations serves for the form
    // with a version and the one without.
    for (const char* text : {kDirsJson, kDirsJson55}) {
        SCOPED_TRACE(text);
        std::vector<DirectoryRecord> records;
        ASSERT_TRUE(parse_dirs_json(text, records));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_STREQ(records[0].title, "Fidonews");
        EXPECT_STREQ(records[0].file_name, "fnews");
        EXPECT_STREQ(records[0].download_path, "dloads/fnews/");
        EXPECT_EQ(records[0].max_files, 500);
        EXPECT_EQ(records[0].mask, 8);
        // The second tag is written in small letters in both texts and must arrive in capitals, in
        // the order of the list.
        EXPECT_EQ(records[0].area_tags, (std::vector<std::string>{"FIDONEWS", "FNEWS-OLD"}));
        EXPECT_STREQ(records[1].file_name, "upload");
        EXPECT_STREQ(records[1].download_path, "/home/bbs/dloads/upload");
        // The first text gives 0 and an empty tag list for this entry; the second leaves the keys
        // out. Both must give the same record.
        EXPECT_EQ(records[1].max_files, 0);
        EXPECT_TRUE(records[1].area_tags.empty());
    }
}

// Puts the entry under test behind a valid one. By the time it is refused a record has already
// been stored, so the cases also show that earlier records are dropped.
std::string dirs_with_entry(const std::string& entry) {
    return R"({"version": 1, "dirs": [{"name": "A", "filename": "a", "path": "a/"}, )" + entry +
           "]}";
}

TEST(DirsJson, RefusesWhatNoHostWrites) {
    // 100000 levels, far beyond the 32 allowed. The brackets balance, so it is the depth that gets
    // this text refused.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Each entry case breaks one rule and is otherwise acceptable. The lengths sit one past the
    // limit: 9 characters for a file name, 41 for a title, 32 for an area tag; 65536 is one more
    // than 16 bits hold.
    static const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut short", std::string(kDirsJson).substr(0, 200)},
        {"not an object", "[1, 2]"},
        {"no dirs", R"({"version": 1})"},
        {"dirs not a list", R"({"dirs": {"filename": "a"}})"},
        {"another version", R"({"version": 2, "dirs": []})"},
        {"version a string", R"({"version": "1", "dirs": []})"},
        {"entry not an object", dirs_with_entry("\"fnews\"")},
        {"no file name", dirs_with_entry(R"({"name": "B", "path": "b/"})")},
        {"empty file name", dirs_with_entry(R"({"filename": ""})")},
        {"file name a number", dirs_with_entry(R"({"filename": 7})")},
        {"file name too long", dirs_with_entry(R"({"filename": "abcdefghi"})")},
        {"file name with NUL", dirs_with_entry(R"({"filename": "ab\u0000cd"})")},
        {"path too long", dirs_with_entry(R"({"filename": "b", "path": ")" +
                                          std::string(kDirectoryDownloadPathSize, 'p') + "\"}")},
        {"title too long",
         dirs_with_entry(R"({"filename": "b", "name": ")" + std::string(41, 't') + "\"}")},
        {"maxfiles negative", dirs_with_entry(R"({"filename": "b", "maxfiles": -1})")},
        {"maxfiles past 16 bits", dirs_with_entry(R"({"filename": "b", "maxfiles": 65536})")},
        {"maxfiles huge", dirs_with_entry(R"({"filename": "b", "maxfiles": 1e300})")},
        {"maxfiles a fraction", dirs_with_entry(R"({"filename": "b", "maxfiles": 1.5})")},
        {"mask a string", dirs_with_entry(R"({"filename": "b", "mask": "8"})")},
        {"area_tags not a list", dirs_with_entry(R"({"filename": "b", "area_tags": "FOO"})")},
        {"area tag not an object", dirs_with_entry(R"({"filename": "b", "area_tags": ["FOO"]})")},
        {"area tag missing", dirs_with_entry(R"({"filename": "b", "area_tags": [{"x": 1}]})")},
        {"area tag empty",
         dirs_with_entry(R"({"filename": "b", "area_tags": [{"area_tag": ""}]})")},
        {"area tag with a blank",
         dirs_with_entry(R"({"filename": "b", "area_tags": [{"area_tag": "A B"}]})")},
        {"area tag too long", dirs_with_entry(R"({"filename": "b", "area_tags": [{"area_tag": ")" +
                                              std::string(32, 'T') + "\"}]})")},
        {"nested too deep", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with one record in the vector, so that finding it empty proves the parser cleared
        // it, even for texts refused before any entry is looked at.
        std::vector<DirectoryRecord> records = {DirectoryRecord{}};
        EXPECT_FALSE(parse_dirs_json(c.text, records));
        EXPECT_TRUE(records.empty());
    }
    // The limits themselves are a host's.
    std::vector<DirectoryRecord> records;
    // The largest values that pass: 8 characters of file name, 65535 files, 40 characters of title
    // and 31 of tag. Together with the cases above this pins each limit from both sides.
    EXPECT_TRUE(parse_dirs_json(
        dirs_with_entry(R"({"filename": "abcdefgh", "maxfiles": 65535, "name": ")" +
                        std::string(40, 't') + R"(", "area_tags": [{"area_tag": ")" +
                        std::string(31, 'T') + "\"}]}"),
        records));
    // Two, because the helper's own entry comes first; the one under test is records[1].
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].max_files, 65535);
    // Brackets inside a string are text.
    EXPECT_TRUE(parse_dirs_json(R"({"dirs": [], "note": ")" + deep + "\"}", records));
}

TEST(ConfigJson, GivesTheDataDirectoryAndTheUserRecordLayout) {
    ConfigJson config;
    // systemname and gfilesdir are keys the parser does not read; they must not get the text
    // refused.
    ASSERT_TRUE(parse_config_json(
        R"({"version": 1, "config": {"systemname": "Demo", "datadir": "data",
            "userreclen": 1024, "sysstatusoffset": 606, "gfilesdir": "gfiles"}})",
        config));
    EXPECT_EQ(config.data_directory, "data");
    EXPECT_EQ(config.user_record_length, 1024);
    EXPECT_EQ(config.sysstatus_offset, 606);

    // The same config is used again, so the -1 values below also show that 1024 and 606 from the
    // first text were reset.
    ASSERT_TRUE(parse_config_json(R"({"config": {"datadir": "/home/bbs/data/"}})", config));
    EXPECT_EQ(config.data_directory, "/home/bbs/data/");
    EXPECT_EQ(config.user_record_length, -1);
    EXPECT_EQ(config.sysstatus_offset, -1);

    // The directory of 81 characters is one too long for its 81-byte field, which needs room for
    // the NUL. 40000 is past the signed 16-bit limit of 32767, and the last text lacks its closing
    // braces.
    for (const std::string& text : {
             std::string(R"({"version": 1})"),
             std::string(R"({"config": {"userreclen": 1024}})"),
             std::string(R"({"config": {"datadir": ""}})"),
             std::string(R"({"config": {"datadir": 5}})"),
             R"({"config": {"datadir": ")" + std::string(81, 'd') + "\"}}",
             std::string(R"({"config": {"datadir": "data", "userreclen": 40000}})"),
             std::string(R"({"config": {"datadir": "data", "sysstatusoffset": -4}})"),
             std::string(R"({"version": 3, "config": {"datadir": "data"}})"),
             std::string(R"({"config": {"datadir": "data")"),
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_config_json(text, config));
    }
}

// Each test starts with a DIRS.DAT holding one record whose path is C:\OLD\. That path, or the
// count of one against the two in kDirsJson, tells which file a result came from.
class DirectoryTableFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The scratch BBS must be started before files are written into its data directory.
        bbs.start();
        bbs.write(bbs.data() / "DIRS.DAT", directory_record("FNEWS", "C:\\OLD\\"));
    }
    // The DOS form of bbs.data(), with the closing backslash that load_directory_table relies on
    // when it appends the file name.
    std::string data() const { return "C:\\BBS\\DATA\\"; }

    ScratchBbs bbs;
};

TEST_F(DirectoryTableFiles, DirsJsonInEitherSpellingStandsForDirsDat) {
    std::vector<DirectoryRecord> records;
    // Without a dirs.json the binary table is used; this is the baseline for the two spellings
    // below.
    EXPECT_EQ(load_directory_table(data(), records), DirectoryTableRead::dirs_dat);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].download_path, "C:\\OLD\\");

    for (const char* name : {"dirs.json", "DIRS.JSON"}) {
        SCOPED_TRACE(name);
        bbs.write(bbs.data() / name, kDirsJson);
        EXPECT_EQ(load_directory_table(data(), records), DirectoryTableRead::dirs_json);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_STREQ(records[0].download_path, "dloads/fnews/");
        // Removed before the next round, so that the capital spelling is found by itself and not
        // through the file left from the first.
        std::filesystem::remove(bbs.data() / name);
    }
}

TEST_F(DirectoryTableFiles, ADirsJsonThatDoesNotParseIsReadOnceMoreThenRefused) {
    // The first 100 bytes end inside the first entry, so the text is read without trouble and it
    // is the parser that refuses it.
    bbs.write(bbs.data() / "dirs.json", std::string(kDirsJson).substr(0, 100));
    std::vector<DirectoryRecord> records;
    // A good DIRS.DAT lies beside it and must not be used: a damaged dirs.json is reported, not
    // passed over.
    EXPECT_EQ(load_directory_table(data(), records), DirectoryTableRead::json_unusable);
    EXPECT_TRUE(records.empty());
    // Two tries have one pause of one second between them; a third try would add another entry.
    EXPECT_EQ(bbs.pauses, std::vector<int>{1});

    // The host had it half written: by the second look it is whole.
    dos_set_pause_hook([&](int) { bbs.write(bbs.data() / "dirs.json", kDirsJson); });
    // The first try still meets the cut text. The hook then writes the whole file where the pause
    // would be, and the second try reads it.
    EXPECT_EQ(load_directory_table(data(), records), DirectoryTableRead::dirs_json);
    EXPECT_EQ(records.size(), 2u);
}

TEST_F(DirectoryTableFiles, ReadsUnderTheHostsLockAndRefusesWhatCannotBeLocked) {
    bbs.write(bbs.data() / "dirs.json", kDirsJson);
    // The file is there and whole, and only taking the lock fails. The fault lasts until it is
    // reset, so both tries meet it.
    dos_fail_operation_on(DosOperation::lock_file, "dirs.json");
    std::vector<DirectoryRecord> records;
    EXPECT_EQ(load_directory_table(data(), records), DirectoryTableRead::json_unusable);
    dos_reset_faults();
    // With the fault gone the same file loads, so the refusal above was due to the lock and not to
    // the text.
    EXPECT_EQ(load_directory_table(data(), records), DirectoryTableRead::dirs_json);
}

TEST_F(DirectoryTableFiles, ConfigJsonGivesTheDataDirectoryWithOrWithoutConfigDat) {
    bbs.write_config();
    // In the raw string the two backslashes reach the JSON parser as they stand, which reads them
    // as one: the stored directory is FILES\DATA, relative to the main directory.
    bbs.write(bbs.bbs() / "config.json",
              R"({"version":1,"config":{"datadir":"FILES\\DATA","userreclen":1024,)"
              R"("sysstatusoffset":606}})");
    HostConfig host;
    // The round with CONFIG.DAT has to come first, because the second one deletes it. The results
    // must be equal, since config.json gives all three values checked here.
    for (bool with_config_dat : {true, false}) {
        SCOPED_TRACE(with_config_dat);
        if (!with_config_dat)
            std::filesystem::remove(bbs.bbs() / "CONFIG.DAT");
        ASSERT_EQ(load_host_config(host), 0);
        // The relative directory is resolved against the main directory just as one from
        // CONFIG.DAT would be.
        EXPECT_STREQ(host.data_directory, "C:\\bbs\\FILES\\DATA\\");
        EXPECT_EQ(host.user_record_length, 1024);
        EXPECT_EQ(host.sysstatus_offset, 606);
    }
    std::filesystem::remove(bbs.bbs() / "config.json");
    // Capital letters and a text that breaks off: the file must be found in this spelling and then
    // refused.
    bbs.write(bbs.bbs() / "CONFIG.JSON", "{\"config\": ");
    // CONFIG.DAT is gone by now as well. The result is still -2 and not the -1 for having neither
    // file, because a config.json that exists and cannot be used is told apart from a missing one.
    EXPECT_EQ(load_host_config(host), kHostConfigJsonUnusable);
}

}  // namespace
