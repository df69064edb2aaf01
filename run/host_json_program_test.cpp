// Whole runs on WWIV 5 trees whose dirs.json and config.json are the host's master copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/names.h"
#include "testsupport/in_process_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/wwiv5_bbs.h"

namespace fs = std::filesystem;

namespace {

// One dirs.json entry as WWIV 5.6 writes it, with the keys the program does not read.
std::string dirs_json_entry(const std::string& title, const std::string& file_name,
                            const std::string& path, const std::vector<std::string>& tags = {}) {
    // Titles, names and paths go into the JSON unescaped, so a caller must not pass a quote or a
    // backslash.
    std::string area_tags;
    for (const std::string& tag : tags)
        area_tags += std::string(area_tags.empty() ? "" : ", ") + R"({"area_tag": ")" + tag +
                     R"(", "net_uuid": "6a2f4c1e-0000-4000-8000-000000000001"})";
    return R"({"name": ")" + title + R"(", "filename": ")" + file_name + R"(", "path": ")" + path +
           R"(", "dsl": 0, "age": 0, "dar": 0, "maxfiles": 500, "mask": 0, "area_tags": [)" +
           area_tags + "]}";
}

// Separators go between entries and not after the last, as JSON allows no trailing comma. Without
// with_version the version key is left out, the other form the program has to accept.
std::string dirs_json(const std::vector<std::string>& entries, bool with_version = true) {
    std::string text = with_version ? R"({"version": 1, "dirs": [)" : R"({"dirs": [)";
    for (size_t i = 0; i < entries.size(); ++i)
        text += (i == 0 ? "" : ",\n  ") + entries[i];
    return text + "]}\n";
}

// Each test gets a fresh standard tree, lays its own JSON over it, puts TICs in the inbound with
// announce, and judges the run by its status, the console text and where the files ended up.
class HostJsonRun : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        bbs.write_standard_tree();
        // DIRS.DAT as wwivconfig last wrote it: the sysop has moved fnews since, in dirs.json.
        fs::create_directories(bbs.host("/home/bbs/dloads/news"));
    }

    // Flushed after the run and before returning, so that a test reading bbs.console() next sees
    // the output that was still buffered.
    int run() {
        int status = run_in_process();
        dos_console_flush();
        return status;
    }

    // A plain file and its TIC in the inbound.
    void announce(const std::string& name, const std::string& area) {
        // The content carries the file's name, so a test can tell which file arrived. The TIC is
        // named by the stem: NEWS.TXT gets NEWS.TIC, and two files announced together need
        // different stems.
        bbs.write(bbs.import_dir() / name, "the file " + name);
        bbs.write_tic(fs::path(name).stem().string() + ".TIC",
                      "Area " + area + "\nFile " + name + "\nDesc " + name + "\n");
    }

    Wwiv5Bbs bbs;
};

TEST_F(HostJsonRun, DirsJsonInEitherSpellingAndFormIsTheDirectoryTable) {
    static const struct {
        const char* name;
        bool with_version;
        const char* file;
    } cases[] = {{"dirs.json", true, "NEWS1.TXT"}, {"DIRS.JSON", false, "NEWS2.TXT"}};
    // Both passes share one tree, so each announces a file of its own; otherwise the second could
    // pass on what the first had imported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bbs.write(bbs.data() / c.name,
                  dirs_json({dirs_json_entry("Fidonews", "fnews", "/home/bbs/dloads/news/")},
                            c.with_version));
        announce(c.file, "FIDONEWS");

        ASSERT_EQ(run(), 0) << bbs.console();

        // The TIC names the file in capitals, the directory holds it in lower case.
        const std::string lower = ascii_lower(std::string(c.file));
        EXPECT_EQ(bbs.read(bbs.host("/home/bbs/dloads/news/" + lower)),
                  std::string("the file ") + c.file);
        // DIRS.DAT still points fnews here; a file in this place would mean the JSON had been
        // passed over.
        EXPECT_FALSE(bbs.exists(bbs.host("/home/bbs/files/fnews/" + lower)));
        // The next pass must find one spelling alone, and the run after the loop neither.
        fs::remove(bbs.data() / c.name);
    }
    // Without it, DIRS.DAT is the table again.
    announce("NEWS3.TXT", "FIDONEWS");
    ASSERT_EQ(run(), 0) << bbs.console();
    EXPECT_TRUE(bbs.exists(bbs.host("/home/bbs/files/fnews/news3.txt")));
}

TEST_F(HostJsonRun, ADirsJsonThatNeverParsesKeepsEveryTic) {
    // The text breaks off after a comma, so reading it again cannot help.
    bbs.write(bbs.data() / "dirs.json", R"({"version": 1, "dirs": [{"filename": "fnews", )");
    announce("NEWS.TXT", "FIDONEWS");

    EXPECT_EQ(run(), kStatusNeedsSysop);

    EXPECT_NE(bbs.console().find("Settings error: '"), std::string::npos) << bbs.console();
    EXPECT_NE(bbs.console().find("dirs.json' cannot be used"), std::string::npos);
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "NEWS.TIC"));
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "NEWS.TXT"));
    // It was given a second look after a pause.
    EXPECT_EQ(std::count(bbs.pauses().begin(), bbs.pauses().end(), 1), 1);
}

TEST_F(HostJsonRun, ATreeWithOnlyConfigJsonImports) {
    fs::remove(bbs.bbs() / "config.dat");
    // WWIV 5.6 and later keep the data directory here; CONFIG.DAT may never have been written.
    fs::create_directories(bbs.host("/home/bbs/newdata"));
    // The tables are moved, not copied, so a run that looked in the old data directory would not
    // find them there.
    fs::rename(bbs.data() / "dirs.dat", bbs.host("/home/bbs/newdata/dirs.dat"));
    fs::rename(bbs.data() / "archiver.dat", bbs.host("/home/bbs/newdata/archiver.dat"));
    // The datadir is relative and ends in a slash; the paths checked below show it resolved
    // against the BBS directory.
    bbs.write(bbs.bbs() / "config.json",
              R"({"version": 1, "config": {"systemname": "Demo", "datadir": "newdata/", )"
              R"("userreclen": 1024, "sysstatusoffset": 606}})");
    announce("NEWS.TXT", "FIDONEWS");

    ASSERT_EQ(run(), 0) << bbs.console();

    EXPECT_TRUE(bbs.exists(bbs.host("/home/bbs/files/fnews/news.txt")));
    // The listing has to be written in the new data directory too, not just the tables read from
    // it.
    EXPECT_TRUE(bbs.exists(bbs.host("/home/bbs/newdata/fnews.dir")));
}

TEST_F(HostJsonRun, AConfigJsonThatCannotBeUsedStopsTheRunAsASettingsError) {
    // Well-formed JSON whose datadir is a number where a string is needed. The tree's config.dat
    // stays in place here, yet the run must stop and not fall back on it.
    bbs.write(bbs.bbs() / "config.json", R"({"version": 1, "config": {"datadir": 12}})");
    announce("NEWS.TXT", "FIDONEWS");

    EXPECT_EQ(run(), kStatusNeedsSysop);

    EXPECT_NE(bbs.console().find("Settings error: config.json cannot be used"), std::string::npos)
        << bbs.console();
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "NEWS.TIC"));
}

// The sysop tagged the directories in WWIV's editor; KESTRAN.INI names only FIDONEWS and DOSUTILS.
TEST_F(HostJsonRun, AreaTagsOfDirsJsonAreCarriedAndAKestranIniLineWins) {
    // Directories for the two paths that the JSON below gives without a closing slash; the import
    // must add the separator itself.
    fs::create_directories(bbs.host("/home/bbs/dloads/nodelist"));
    fs::create_directories(bbs.host("/home/bbs/dloads/diffs"));
    bbs.write(bbs.data() / "dirs.json",
              dirs_json({
                  // FIDONEWS is also KESTRAN.INI's, which sends it to fnews.
                  dirs_json_entry("News", "news", "/home/bbs/dloads/news/", {"FIDONEWS"}),
                  dirs_json_entry("Fidonews", "fnews", "/home/bbs/files/fnews/"),
                  dirs_json_entry("Nodelists", "nodelist", "/home/bbs/dloads/nodelist",
                                  {"NODELIST", "NODEDIFF"}),
                  dirs_json_entry("Diffs", "diffs", "/home/bbs/dloads/diffs", {"NODEDIFF"}),
              }));
    announce("NEWS.TXT", "FIDONEWS");
    // Lower case on purpose: the tag is NODELIST, so areas have to match in any case.
    announce("LIST.TXT", "nodelist");
    announce("DIFF.TXT", "NODEDIFF");

    // One area without a clear directory is enough for this status, although the other two TICs
    // are imported in the same run.
    EXPECT_EQ(run(), kStatusNeedsSysop);

    EXPECT_TRUE(bbs.exists(bbs.host("/home/bbs/files/fnews/news.txt"))) << bbs.console();
    EXPECT_TRUE(bbs.exists(bbs.host("/home/bbs/dloads/nodelist/list.txt")));
    // One entry, LIST.TXT: the ambiguous DIFF.TXT must not have been listed in the first directory
    // that carries its tag.
    EXPECT_EQ(parse_listing(bbs.read(bbs.data() / "nodelist.dir")).entries.size(), 1u);
    // NODEDIFF, in two directories, waits for a KESTRAN.INI line; the other areas imported.
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "DIFF.TIC"));
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "DIFF.TXT"));
    EXPECT_NE(bbs.console().find("Settings error: area NODEDIFF is tagged in the directories "
                                 "nodelist and diffs of dirs.json"),
              std::string::npos)
        << bbs.console();

    // The line that says which: now all is well.
    bbs.write_settings(
        "IMPORTDIR=/home/bbs/inbound\nFIDONEWS=FNEWS\nDOSUTILS=utils\nNODEDIFF=diffs\n");
    // Emptied so that a failure below prints the second run's text alone. DIFF.TIC is still in the
    // inbound from the first run, so nothing is announced again.
    bbs.console().clear();
    EXPECT_EQ(run(), 0) << bbs.console();
    EXPECT_TRUE(bbs.exists(bbs.host("/home/bbs/dloads/diffs/diff.txt")));
}

TEST_F(HostJsonRun, CheckSaysWhereEachAreaComesFrom) {
    bbs.write(bbs.data() / "dirs.json",
              dirs_json({dirs_json_entry("Fidonews", "fnews", "/home/bbs/files/fnews/"),
                         dirs_json_entry("Utilities", "utils", "/home/bbs/files/utils",
                                         {"PCTOOLS", "DOSUTILS"})}));
    RunOptions options;
    options.check = true;
    // Called directly because run() takes no options, so the flush has to be done here as well.
    EXPECT_EQ(run_in_process(options), 0);
    dos_console_flush();
    // One search for the three lines joined checks their order too: areas of KESTRAN.INI come
    // before those known from tags. DOSUTILS has both a line and a tag and appears once, under
    // KESTRAN.INI; PCTOOLS has the tag alone.
    EXPECT_NE(bbs.console().find("area FIDONEWS: directory FNEWS, from KESTRAN.INI\r\n"
                                 "area DOSUTILS: directory UTILS, from KESTRAN.INI\r\n"
                                 "area PCTOOLS: directory utils, from dirs.json\r\n"),
              std::string::npos)
        << bbs.console();
}

}  // namespace
