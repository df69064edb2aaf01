#include "import/import_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/bytes.h"
#include "import/tic_reader.h"
#include "platform/testing/faults.h"
#include "testsupport/in_process_run.h"
#include "testsupport/pass_inputs.h"
#include "testsupport/pass_screen.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every file and directory of the tree with its contents.
std::map<std::string, std::string> snapshot(const ScratchBbs& bbs) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(bbs.root())) {
        std::string name = fs::relative(entry.path(), bbs.root()).string();
        files[name] = entry.is_regular_file() ? "file:" + bbs.read(entry.path()) : "other";
    }
    return files;
}

class ImportPass : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        inputs = scratch_pass_inputs();
        inputs.log = [this](LogLevel, const std::string&, const std::string&,
                            const std::string& area,
                            const std::string&) { logged_areas.push_back(area); };
        add_area("FIDONEWS", "FNEWS");
        add_area("NODELIST", "NODES");
        add_area("SYSOP", "SYSOP");
        bbs.write_dirs({{"SYSOP", "C:\\FILES\\SYSOP\\"},
                        {"FNEWS", "C:\\FILES\\NEWS\\"},
                        {"NODES", "D:\\NODES\\"}});
        for (const char* directory : {"c/files/sysop", "c/files/news", "d/nodes"})
            fs::create_directories(bbs.host(directory));
        // The pass runs in the import directory, as the program starts it.
        dos_set_current_drive('D' - 'A');
        dos_change_directory("D:\\FIDO\\IN");
    }

    void add_area(const char* tag, const char* directory_name) {
        inputs.areas.push_back(area_entry(tag, directory_name));
    }

    void run() {
        bbs.console.clear();
        bbs.pauses.clear();
        process_tics(inputs);
    }

    fs::path in(const std::string& name) const { return bbs.import_dir() / name; }
    // New files get lower-case names on the host.
    fs::path news(const std::string& name) const { return bbs.host("c/files/news") / lower(name); }
    // New listings take DIRS.DAT's spelling of the name and a lower-case extension.
    ParsedListing listing(const std::string& name) const {
        return parse_listing(bbs.read(bbs.data() / (name + ".dir")));
    }

    ScratchBbs bbs;
    ImportInputs inputs;
    std::vector<std::string> logged_areas;  // the area field of each log line
};

TEST_F(ImportPass, AnEmptyImportDirectoryShowsOneBannerAndTheClosingLine) {
    bbs.write(in("NOTES.TXT"), "not a TIC");
    run();
    EXPECT_EQ(bbs.console, banner() + kClosing);
    EXPECT_TRUE(bbs.pauses.empty());
    EXPECT_EQ(bbs.read(in("NOTES.TXT")), "not a TIC");
}

TEST_F(ImportPass, TwoTicsAreImportedInNameOrder) {
    bbs.write_tic("B.TIC", tic_text("FIDONEWS", "FNEWS49.ZIP", "Issue 49", "0README.TXT"));
    bbs.write_tic("A.TIC", tic_text("NODELIST", "NODELIST.Z12", "Nodelist day 12", "NODELIST.Z05"));
    bbs.write(in("FNEWS49.ZIP"), std::string(30000, 'n'));
    bbs.write(in("NODELIST.Z12"), std::string(20480, 'l'));
    run();

    // The two imports are one chunk: both files are placed, then both reported.
    EXPECT_EQ(bbs.console, banner() +
                               summary(summary_of("NODELIST", "A.TIC", "NODELIST.Z12",
                                                  "Nodelist day 12", "NODELIST.Z05")) +
                               banner() +
                               summary(summary_of("FIDONEWS", "B.TIC", "FNEWS49.ZIP", "Issue 49")) +
                               kCopyMessages + kCopyMessages + uploaded("NODELIST.Z12") +
                               uploaded("FNEWS49.ZIP") + kClosing);
    EXPECT_EQ(bbs.pauses, (std::vector<int>{3, 3}));
    EXPECT_TRUE(fs::is_empty(bbs.import_dir()));
    EXPECT_TRUE(bbs.read(news("FNEWS49.ZIP")) == std::string(30000, 'n'));
    EXPECT_TRUE(bbs.read(bbs.host("d/nodes/nodelist.z12")) == std::string(20480, 'l'));

    // The listing step ran while the file was still in the import directory.
    ParsedListing fnews = listing("FNEWS");
    ASSERT_EQ(fnews.entries.size(), 1u);
    EXPECT_EQ(fnews.entries[0].file_name, listing_form("FNEWS49", "ZIP"));
    EXPECT_EQ(fnews.entries[0].description, "Issue 49");
    EXPECT_EQ(fnews.entries[0].size, 30000u);
    ASSERT_EQ(listing("NODES").entries.size(), 1u);
    EXPECT_EQ(listing("NODES").entries[0].size, 20480u);
}

TEST_F(ImportPass, WhatHappensToTheFileOfATicThatIsNotImported) {
    const std::string long_tag = "FIDONEWS" + std::string(23, 'X');
    const struct {
        const char* label;
        std::string area;
        std::string file;
        bool file_present;
        std::string messages;  // after the summary
        bool file_kept;
        bool tic_kept;
    } cases[] = {
        {"missing file", "FIDONEWS", "GONE.ZIP", false,
         missing("GONE.ZIP") + kept("X.TIC", "its file is not there yet"), false, true},
        {"unknown area", "OTHER", "GONE.ZIP", true, no_directory("OTHER", "GONE.ZIP"), false,
         false},
        {"area longer than any tag", long_tag + "X", "GONE.ZIP", true,
         no_directory(long_tag, "GONE.ZIP"), false, false},
        {"unlisted file of that name in the download path, REPLACE off", "FIDONEWS", "OLD.ZIP",
         true,
         set_aside("X.TIC", "'OLD.ZIP' is in 'C:\\FILES\\NEWS\\' already and REPLACE is off",
                   "x.dup"),
         true, false},
    };
    bbs.write(bbs.host("c/files/news/OLD.ZIP"), "the older file");
    // A tag of the longest length the settings hold, which a cut Area value would match.
    add_area(long_tag.c_str(), "FNEWS");
    for (const auto& c : cases) {
        bbs.write_tic("X.TIC", tic_text(c.area, c.file, "d"));
        if (c.file_present)
            bbs.write(in(c.file), "incoming");
        run();
        EXPECT_EQ(bbs.console, banner() + summary(summary_of(c.area, "X.TIC", c.file, "d")) +
                                   c.messages + kClosing)
            << c.label;
        EXPECT_EQ(bbs.exists(in("X.TIC")), c.tic_kept) << c.label;
        EXPECT_EQ(bbs.exists(in(c.file)), c.file_kept) << c.label;
        EXPECT_EQ(bbs.read(bbs.host("c/files/news/OLD.ZIP")), "the older file") << c.label;
        fs::remove(in(c.file));
        fs::remove(in("X.TIC"));
        fs::remove(in("X.DUP"));
    }
    EXPECT_FALSE(bbs.exists(bbs.data() / "FNEWS.dir"));
}

TEST_F(ImportPass, HostileFileValuesTouchNothingOutsideTheImportDirectory) {
    static const struct {
        const char* value;
        const char* shown;
    } cases[] = {
        {"..\\..\\..\\C\\BBS\\CONFIG.DAT", "..\\..\\..\\C\\BBS\\CONFIG.DAT"},
        {"../KEEP.ZIP", "../KEEP.ZIP"},
        {"..", ".."},
        {".", "."},
        {"C:\\BBS\\KESTRAN.INI", "C:\\BBS\\KESTRAN.INI"},
        {"C:KEEP.ZIP", "C:KEEP.ZIP"},
        {"*.*", "*.*"},
        {"KEEP?.ZIP", "KEEP?.ZIP"},
        {"-oKEEP.ZIP", "-oKEEP.ZIP"},
        {"\\KEEP.ZIP", "\\KEEP.ZIP"},
        {"KEEP\x01.ZIP", "KEEP?.ZIP"},
        {"KEEP\x7f.ZIP", "KEEP?.ZIP"},
        {"KEEP\tX.ZIP", "KEEP?X.ZIP"},
    };
    bbs.write(bbs.bbs() / "CONFIG.DAT", config_dat("C:\\BBS\\DATA\\", {}));
    bbs.write(bbs.bbs() / "KESTRAN.INI", "FIDONEWS=FNEWS\r\n");
    bbs.write(bbs.host("d/fido/KEEP.ZIP"), "outside");
    bbs.write(bbs.host("c/KEEP.ZIP"), "outside");
    bbs.write(news("KEEP.ZIP"), "outside");
    bbs.write(in("KEEP.ZIP"), "inside");
    const std::map<std::string, std::string> before = snapshot(bbs);
    for (const char* area : {"FIDONEWS", "UNKNOWN"}) {
        for (const auto& c : cases) {
            bbs.write_tic("HOSTILE.TIC", tic_text(area, c.value, "x"));
            run();
            const std::string file = c.shown;
            EXPECT_EQ(bbs.console, banner() + summary(summary_of(area, "HOSTILE.TIC", file, "x")) +
                                       refused(file) + kClosing)
                << c.value;
            EXPECT_EQ(snapshot(bbs), before) << area << " " << c.value;
        }
    }
    EXPECT_FALSE(bbs.exists(bbs.data() / "FNEWS.dir"));
}

TEST_F(ImportPass, ATicWithoutFileNeverActsOnTheFileOfTheTicBefore) {
    bbs.write_tic("A.TIC", tic_text("FIDONEWS", "FOO.ZIP", "Foo"));
    bbs.write_tic("B.TIC", "Area FIDONEWS\r\nDesc no file line\r\n");
    bbs.write_tic("C.TIC", "Area OTHER\r\n");
    bbs.write(in("FOO.ZIP"), "foo");
    run();
    EXPECT_EQ(bbs.console, banner() + summary(summary_of("FIDONEWS", "A.TIC", "FOO.ZIP", "Foo")) +
                               banner() +
                               summary({"FIDONEWS", "", "B.TIC", "", "None.", "", "no file line"}) +
                               refused("") +  //
                               banner() + summary({"OTHER", "", "C.TIC", "", "None.", "", ""}) +
                               refused("") + kCopyMessages + uploaded("FOO.ZIP") + kClosing);
    EXPECT_EQ(bbs.read(news("FOO.ZIP")), "foo");
    EXPECT_EQ(listing("FNEWS").entries.size(), 1u);
    EXPECT_TRUE(fs::is_empty(bbs.import_dir()));
}

TEST_F(ImportPass, AnUnreadableDirectoryTableKeepsTheIncomingFile) {
    fs::remove(bbs.data() / "DIRS.DAT");
    bbs.write_tic("A.TIC", tic_text("FIDONEWS", "FOO.ZIP", "Foo"));
    bbs.write(in("FOO.ZIP"), "foo");
    run();
    EXPECT_EQ(bbs.console,
              banner() + summary(summary_of("FIDONEWS", "A.TIC", "FOO.ZIP", "Foo")) +
                  "Cannot open 'C:\\BBS\\DATA\\DIRS.DAT'\r\n" +
                  kept("A.TIC", "DIRS.DAT could not be read: No such file or directory") +
                  kClosing);
    EXPECT_EQ(bbs.read(in("FOO.ZIP")), "foo");
    EXPECT_TRUE(bbs.exists(in("A.TIC")));
}

// DIRS.DAT is read once for the run: the sysop's BBS rewriting it (here: taking it away) while the
// run goes on changes nothing for the TICs after the first.
TEST_F(ImportPass, TheDirectoryTableIsReadOnceARun) {
    bbs.write_tic("A.TIC", tic_text("FIDONEWS", "A.ZIP", "a"));
    bbs.write_tic("B.TIC", tic_text("NODELIST", "B.ZIP", "b"));
    bbs.write(in("A.ZIP"), "a");
    bbs.write(in("B.ZIP"), "b");
    dos_set_pause_hook([&](int) { fs::remove(bbs.data() / "DIRS.DAT"); });
    run();
    EXPECT_TRUE(fs::is_empty(bbs.import_dir()));
    EXPECT_EQ(listing("FNEWS").entries.size(), 1u);
    EXPECT_EQ(listing("NODES").entries.size(), 1u);
}

TEST_F(ImportPass, ControlBytesFromATicNeverReachTheTerminal) {
    bbs.write_tic(
        "A.TIC",
        "Area \003EFIDO\r\nOrigin \033[2J\r\nFrom \006\r\nReplaces \004\r\nFile FOO.ZIP\r\n"
        "Desc Hello \033]0;owned\007 \003Cgreen \0040101\r\n");
    bbs.write(in("FOO.ZIP"), "foo");
    run();
    EXPECT_EQ(bbs.console, banner() +
                               summary({"?EFIDO", "?[2J", "A.TIC", "?", "?", "FOO.ZIP",
                                        "Hello ?]0;owned? ?Cgreen ?0101"}) +
                               no_directory("?EFIDO", "FOO.ZIP") + kClosing);
    EXPECT_FALSE(bbs.exists(in("FOO.ZIP")));
    // The record keeps what the TIC said.
    ASSERT_EQ(logged_areas.size(), 1u);
    EXPECT_EQ(logged_areas[0], "\003EFIDO");
}

// Half a TIC read could send its file to the wrong place or nowhere: it waits like one that
// cannot be opened.
TEST_F(ImportPass, ATicThatCannotBeOpenedOrReadWholeIsLeftAndTheNextOneRuns) {
    for (DosOperation failing : {DosOperation::open_read, DosOperation::read}) {
        bbs.write_tic("A.TIC", tic_text("FIDONEWS", "A.ZIP", "a"));
        bbs.write_tic("B.TIC", tic_text("FIDONEWS", "B.ZIP", "b"));
        bbs.write(in("A.ZIP"), "a");
        bbs.write(in("B.ZIP"), "b");
        fs::remove(news("B.ZIP"));
        fs::remove(bbs.data() / "FNEWS.dir");
        dos_reset_faults();
        dos_fail_operation_on(failing, "in/a.tic");
        bbs.console.clear();
        bbs.pauses.clear();
        PassCounts counts = process_tics(inputs);
        // Said, and counted for the sysop: a mailer's 0600 TIC would otherwise wait unseen.
        EXPECT_EQ(bbs.console, banner() + kBoldBlue +
                                   "TIC 'A.TIC' kept for a later run: it cannot be read: "
                                   "Input/output error.\n\r\n" +
                                   banner() +
                                   summary(summary_of("FIDONEWS", "B.TIC", "B.ZIP", "b")) +
                                   kCopyMessages + uploaded("B.ZIP") + kClosing);
        EXPECT_EQ(counts.kept, 1);
        EXPECT_EQ(bbs.read(in("A.TIC")), tic_text("FIDONEWS", "A.ZIP", "a"));
        EXPECT_EQ(bbs.read(in("A.ZIP")), "a");
        EXPECT_EQ(bbs.pauses, std::vector<int>{3});
    }
}

// The TIC goes last, once its file is placed, listed and gone from the inbound: one that cannot
// be deleted stays in the journal, and the next run deletes it without importing its file twice.
TEST_F(ImportPass, ATicThatCannotBeDeletedNeverImportsItsFileTwice) {
    bbs.write_tic("A.TIC", tic_text("FIDONEWS", "A.ZIP", "a"));
    bbs.write(in("A.ZIP"), "a");
    dos_fail_operation_on(DosOperation::remove, "in/a.tic");
    run();
    EXPECT_EQ(bbs.console, banner() + summary(summary_of("FIDONEWS", "A.TIC", "A.ZIP", "a")) +
                               kCopyMessages + uploaded("A.ZIP") + kBoldBlue +
                               "TIC 'A.TIC': its TIC could not be deleted: Input/output error; its "
                               "file was imported (the next run "
                               "deletes it).\n\r\n" +
                               kClosing);
    EXPECT_EQ(bbs.read(in("A.TIC")), tic_text("FIDONEWS", "A.ZIP", "a"));
    EXPECT_FALSE(bbs.exists(in("A.ZIP")));
    EXPECT_EQ(bbs.read(news("A.ZIP")), "a");

    dos_reset_faults();
    run();
    EXPECT_EQ(listing("FNEWS").entries.size(), 1u);
    EXPECT_EQ(bbs.read(news("A.ZIP")), "a");
    EXPECT_TRUE(fs::is_empty(bbs.import_dir()));
    EXPECT_FALSE(bbs.exists(bbs.data() / "kestran.jnl"));
}

// A BBS with three directories and an inbound holding one good TIC, one for an area the BBS does
// not carry, one whose file has not arrived (it waits for it) and one with a hostile file name.
TEST_F(ImportPass, AMixedInbound) {
    bbs.write_tic("GOOD.TIC", tic_text("FIDONEWS", "FNEWS50.ZIP", "FidoNews 50", "FNEWS49.ZIP"));
    bbs.write_tic("UNKNOWN.TIC", tic_text("WEATHER", "WX0101.ZIP", "Weather maps"));
    bbs.write_tic("MISSING.TIC", tic_text("NODELIST", "NODELIST.Z99", "Nodelist"));
    bbs.write_tic("HOSTILE.TIC", tic_text("SYSOP", "..\\..\\C\\BBS\\CONFIG.DAT", "Evil"));
    bbs.write(in("FNEWS50.ZIP"), "news 50");
    bbs.write(in("WX0101.ZIP"), "weather");
    bbs.write(bbs.bbs() / "CONFIG.DAT", config_dat("C:\\BBS\\DATA\\", {}));
    const std::string config = bbs.read(bbs.bbs() / "CONFIG.DAT");
    run();

    EXPECT_EQ(
        bbs.console,
        banner() +
            summary(
                summary_of("FIDONEWS", "GOOD.TIC", "FNEWS50.ZIP", "FidoNews 50", "FNEWS49.ZIP")) +
            banner() + summary(summary_of("SYSOP", "HOSTILE.TIC", "..\\..\\C\\BBS\\CO", "Evil")) +
            refused("..\\..\\C\\BBS\\CONFIG.DAT") +  //
            banner() + summary(summary_of("NODELIST", "MISSING.TIC", "NODELIST.Z99", "Nodelist")) +
            missing("NODELIST.Z99") + kept("MISSING.TIC", "its file is not there yet") +  //
            banner() + summary(summary_of("WEATHER", "UNKNOWN.TIC", "WX0101.ZIP", "Weather maps")) +
            no_directory("WEATHER", "WX0101.ZIP") + kCopyMessages + uploaded("FNEWS50.ZIP") +
            kClosing);
    EXPECT_EQ(bbs.pauses, (std::vector<int>{3, 3, 3, 3}));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(bbs.import_dir()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"MISSING.TIC"});
    EXPECT_EQ(bbs.read(news("FNEWS50.ZIP")), "news 50");
    EXPECT_EQ(bbs.read(bbs.bbs() / "CONFIG.DAT"), config);
    EXPECT_EQ(listing("FNEWS").entries.size(), 1u);
    EXPECT_FALSE(bbs.exists(bbs.data() / "NODES.dir"));
    EXPECT_FALSE(bbs.exists(bbs.data() / "SYSOP.dir"));
}

// A host that names its paths relative to its main directory: the file goes below C:\BBS, never
// below the import directory the pass runs in.
TEST(ImportPassPaths, RelativeDownloadPathsStartFromTheMainDirectory) {
    ScratchBbs bbs;
    bbs.start();
    bbs.write_config({}, "DATA\\");
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS\n");
    bbs.write_dirs({{"FNEWS", "FILES\\NEWS\\"}});
    fs::create_directories(bbs.bbs() / "files" / "news");
    fs::create_directories(bbs.import_dir() / "files" / "news");
    bbs.write(bbs.import_dir() / "FOO.ZIP", "payload");
    bbs.write_tic("FOO.TIC", "Area FIDONEWS\nFile FOO.ZIP\nDesc Foo\n");

    EXPECT_EQ(run_in_process(), 0);

    EXPECT_EQ(bbs.read(bbs.bbs() / "files" / "news" / "foo.zip"), "payload");
    EXPECT_FALSE(bbs.exists(bbs.import_dir() / "FOO.ZIP"));
    EXPECT_TRUE(fs::is_empty(bbs.import_dir() / "files" / "news"));
    EXPECT_EQ(parse_listing(bbs.read(bbs.data() / "FNEWS.dir")).count, 1);
}

}  // namespace

namespace {

// A file that cannot be placed is never listed: its TIC and file wait for a later run, and the
// message names the download path and what went wrong.
TEST_F(ImportPass, AFileThatCannotBePlacedIsNotListedAndWaits) {
    const struct {
        const char* what;
        DosOperation
            operation;  // failing for good in the download path; find = the path is missing
        std::string message;
    } cases[] = {
        {"download path missing", DosOperation::find,
         kept("A.TIC", "its download path 'C:\\FILES\\NEWS\\' does not exist")},
        {"disk full in the download path", DosOperation::copy_handle,
         kCopyMessages +
             kept("A.TIC", "could not write it into 'C:\\FILES\\NEWS\\': Input/output error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bbs.write_tic("A.TIC", tic_text("FIDONEWS", "A.ZIP", "a"));
        bbs.write(in("A.ZIP"), "a");
        dos_reset_faults();
        if (c.operation == DosOperation::find) {
            fs::remove_all(bbs.host("c/files/news"));
        } else {
            // A copy, not a hard link: the download path lies on a file system of its own (no link
            // from the source can be made).
            dos_fail_operation_on(DosOperation::link_handle, "files/news/a.zip");
            dos_fail_operation_on(DosOperation::link_handle, "files/news/.a.zip.kestran");
            dos_fail_operation_on(c.operation, "files/news/.a.zip.kestran");
        }
        run();
        dos_reset_faults();
        EXPECT_EQ(bbs.console, banner() + summary(summary_of("FIDONEWS", "A.TIC", "A.ZIP", "a")) +
                                   c.message + kClosing);
        EXPECT_EQ(bbs.read(in("A.TIC")), tic_text("FIDONEWS", "A.ZIP", "a"));
        EXPECT_EQ(bbs.read(in("A.ZIP")), "a");
        EXPECT_FALSE(bbs.exists(bbs.data() / "FNEWS.dir"));
        if (fs::exists(bbs.host("c/files/news"))) {
            EXPECT_TRUE(fs::is_empty(bbs.host("c/files/news")))
                << "no temporary and no file without entry";
        }
        fs::create_directories(bbs.host("c/files/news"));
        run();
        EXPECT_EQ(bbs.read(news("A.ZIP")), "a") << "the next run imports it";
        EXPECT_EQ(listing("FNEWS").entries.size(), 1u);
        fs::remove(bbs.data() / "FNEWS.dir");
        fs::remove(news("A.ZIP"));
    }
}

}  // namespace

// What the run knows of a listing between two chunks stands only while nothing else wrote it: an
// entry the BBS lists in between (a caller's upload of the same name) is seen by the next chunk,
// which then refuses the TIC as a duplicate instead of listing the name twice.
TEST_F(ImportPass, AnEntryTheBbsListsBetweenTwoChunksIsSeenByTheNext) {
    inputs.tuning.chunk_size = 1;
    bool uploaded_meanwhile = false;
    inputs.log = [&](LogLevel, const std::string&, const std::string& file, const std::string&,
                     const std::string&) {
        if (uploaded_meanwhile || file != "A.ZIP")
            return;
        uploaded_meanwhile = true;
        ParsedListing now = listing("FNEWS");
        ListingEntry upload;
        upload.file_name = listing_form("B", "ZIP");
        upload.description = "a caller's upload";
        upload.date = "12/25/26";
        now.entries.push_back(upload);
        std::ofstream(bbs.data() / "FNEWS.dir", std::ios::binary | std::ios::in | std::ios::out)
            << listing_file(now.entries, now.header_time);
    };
    bbs.write_tic("A.TIC", tic_text("FIDONEWS", "A.ZIP", "First"));
    bbs.write_tic("B.TIC", tic_text("FIDONEWS", "B.ZIP", "Second"));
    bbs.write(in("A.ZIP"), "aaaa");
    bbs.write(in("B.ZIP"), "bbbb");
    run();
    ASSERT_TRUE(uploaded_meanwhile);
    ParsedListing fnews = listing("FNEWS");
    ASSERT_EQ(fnews.entries.size(), 2u);
    EXPECT_EQ(fnews.entries[0].file_name, listing_form("A", "ZIP"));
    EXPECT_EQ(fnews.entries[1].description, "a caller's upload");
    EXPECT_TRUE(fs::exists(in("b.dup")));
    EXPECT_TRUE(fs::exists(in("B.ZIP")));
}
