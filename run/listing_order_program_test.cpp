// The listing beside a running BBS, as the whole program meets it: NEWFIRST's order, and the
// host's lock on the listing making the import wait.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/host_files.h"
#include "testsupport/in_process_run.h"
#include "testsupport/lock_holder.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

const std::string kSettings = "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n";

// A tree with one listed file and two TICs waiting for the same directory.
void lay_out(ScratchBbs& bbs, const std::string& settings) {
    bbs.write_config();
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write(bbs.data() / "FNEWS.DIR",
              listing_file({{listing_form("OLD", "ZIP"), "Old", "01/01/24", "2:280/1", 0, 1000, 9}},
                           1000));
    bbs.write_settings(settings);
    for (const std::string name : {"FIRST", "SECOND"}) {
        bbs.write(bbs.import_dir() / (name + ".TXT"), name);
        bbs.write_tic(name + ".TIC", "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " +
                                         name + ".TXT\r\nDesc " + name + "\r\n");
    }
}

std::vector<std::string> listed_names(const ScratchBbs& bbs) {
    std::vector<std::string> names;
    for (const auto& entry : counted_listing(bbs.read(data_file(bbs, "FNEWS.DIR"))).entries)
        names.push_back(entry.file_name);
    return names;
}

// Appending stays the default; NEWFIRST = 1 puts the run's imports at record 1, the last one
// imported first, ahead of what was listed.
TEST(ListingOrder, NewFirstPutsTheImportsAtRecordOneNewestFirst) {
    ScratchBbs appending;
    lay_out(appending, kSettings + "NEWFIRST = 0\n");
    ProgramResult result = run_program(appending);
    ASSERT_EQ(result.status, 0) << result.output << result.errors;
    const std::vector<std::string> appended = listed_names(appending);
    ASSERT_EQ(appended.size(), 3u);
    EXPECT_EQ(appended[0], listing_form("OLD", "ZIP"));

    ScratchBbs new_first;
    lay_out(new_first, kSettings + "NEWFIRST = 1\n");
    result = run_program(new_first);
    ASSERT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_EQ(listed_names(new_first),
              (std::vector<std::string>{appended[2], appended[1], listing_form("OLD", "ZIP")}));
    EXPECT_TRUE(temporary_files(new_first).empty());
}

// While the BBS holds its lock on the listing the run waits; when the wait runs out, the TICs and
// their files stay for a later run, and the screen says why.
TEST(ListingOrder, TheHostsLockOnTheListingMakesTheImportWait) {
    PassTuning short_wait;
    short_wait.lock_wait_seconds = 1;
    {
        ScratchBbs bbs;
        lay_out(bbs, kSettings);
        LockHolder holder(data_file(bbs, "FNEWS.DIR"), 30000);
        ASSERT_GT(holder.pid, 0);
        bbs.start();
        EXPECT_EQ(run_in_process({}, short_wait), 1);
        EXPECT_NE(bbs.console.find("TIC 'FIRST.TIC' kept for a later run: its listing "
                                   "'C:\\BBS\\DATA\\FNEWS.dir' could not be read: "
                                   "'C:\\BBS\\DATA\\FNEWS.dir' is locked by another program; "
                                   "waited 1 seconds."),
                  std::string::npos)
            << bbs.console;
        EXPECT_TRUE(bbs.exists(bbs.import_dir() / "FIRST.TIC"));
        EXPECT_TRUE(bbs.exists(bbs.import_dir() / "FIRST.TXT"));
        EXPECT_EQ(listed_names(bbs), std::vector<std::string>{listing_form("OLD", "ZIP")});
    }
    ScratchBbs bbs;
    lay_out(bbs, kSettings);
    LockHolder holder(data_file(bbs, "FNEWS.DIR"), 1500);
    ASSERT_GT(holder.pid, 0);
    const auto start = std::chrono::steady_clock::now();
    ProgramResult result = run_program(bbs);
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_EQ(listed_names(bbs).size(), 3u);
}

}  // namespace
