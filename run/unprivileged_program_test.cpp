// The program as a sysop meets it when the mailer's user may not write the BBS's tree, and when
// cron or a systemd unit starts it with no environment at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/archives.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/unprivileged_run.h"

namespace fs = std::filesystem;

namespace {

std::string tic_for(const std::string& file) {
    return "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n";
}

// One area with a listing and .EXT file, a ZIP archiver that is run (ARCHIVERS=CONFIGURED), and two
// TICs: a ZIP (whose archiver needs a scratch directory) and a text file (whose import needs the
// journal).
void lay_out(ScratchBbs& bbs) {
    bbs.write_config({{"ZIP", "unzip -qq -o -C %1"}});
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nARCHIVERS=CONFIGURED\nFIDONEWS=FNEWS /1/0/0\n");
    bbs.write(bbs.data() / "FNEWS.DIR",
              listing_file({{listing_form("OLD", "ZIP"), "Old", "12/22/26", "2:280/1"}}));
    bbs.write(bbs.data() / "FNEWS.EXT", "");
    bbs.write(bbs.import_dir() / "NEWS.ZIP", "PK\x03\x04 not read");
    bbs.write_tic("A.TIC", tic_for("NEWS.ZIP"));
    bbs.write(bbs.import_dir() / "NOTE.TXT", "note\n");
    bbs.write_tic("B.TIC", tic_for("NOTE.TXT"));
}

struct ReadOnlyTree {
    const char* what;
    bool mounted_read_only;  // else: the permission bits of a tree root owns
    const char* reason;
};

void expect_lines(const std::string& output, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n--- in ---\n" << output;
}

}  // namespace

// Nothing can be written: each message says why, with the path as it is on disk, and every TIC
// stays for a run that can; --check names every place the run would have to write.
TEST(UnprivilegedProgram, AReadOnlyTreeNamesTheReasonInEachMessageAndCheckNamesEveryPlace) {
    if (std::string why = unprivileged_runs_unavailable(); !why.empty())
        GTEST_SKIP() << why;
    static const ReadOnlyTree cases[] = {
        {"as another user on a tree of root's", false, "Permission denied"},
        {"as another user on a read-only mount", true, "Read-only file system"},
    };
    for (const ReadOnlyTree& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mounted_read_only && !read_only_mounts_available()) {
            std::cout << "no read-only bind mount here: " << c.what << " left to permission bits\n";
            continue;
        }
        ScratchBbs bbs;
        lay_out(bbs);
        open_tree_for_reading(bbs);
        ProgramLaunch launch;
        launch.environment = program_environment(bbs, {});
        launch.as_nobody = true;
        if (c.mounted_read_only)
            launch.read_only = {bbs.root() / "c", bbs.root() / "d"};
        const std::string tree = fs::canonical(bbs.root()).string();
        const std::string reason = c.reason;

        ProgramResult run = run_program_launch(bbs, launch);
        EXPECT_EQ(run.status, 1) << run.output << run.errors;
        expect_lines(run.output,
                     {"The log '" + tree +
                          "/c/bbs/kestran.log [C:\\BBS\\KESTRAN.LOG]' cannot be "
                          "opened: " +
                          reason + "; the import goes on without it.",
                      "no scratch directory could be made for the archiver in 'C:\\BBS\\DATA\\' (" +
                          reason + ")",
                      "the journal 'C:\\BBS\\DATA\\KESTRAN.JNL' could not be written: " + reason});
        EXPECT_TRUE(bbs.exists(bbs.import_dir() / "A.TIC"));
        EXPECT_TRUE(bbs.exists(bbs.import_dir() / "B.TIC"));

        launch.arguments = {"--check"};
        ProgramResult check = run_program_launch(bbs, launch);
        EXPECT_EQ(check.status, 1) << check.output;
        expect_lines(
            check.output,
            {"the log " + tree +
                 "/c/bbs/kestran.log [C:\\BBS\\KESTRAN.LOG] cannot be written: " + reason,
             "the import directory " + tree +
                 "/d/fido/in/ [D:\\FIDO\\IN\\] is not writable: " + reason,
             "the data directory " + tree +
                 "/c/bbs/data/ [C:\\BBS\\DATA\\] is not writable: " + reason,
             "area FIDONEWS: download path " + tree +
                 "/c/files/news/ [C:\\FILES\\NEWS\\] is not writable: " + reason,
             "the listing " + tree +
                 "/c/bbs/data/FNEWS.DIR [C:\\BBS\\DATA\\FNEWS.DIR] cannot be read and written: " +
                 reason,
             "the .EXT file " + tree +
                 "/c/bbs/data/FNEWS.EXT [C:\\BBS\\DATA\\FNEWS.EXT] cannot be read and written: " +
                 reason});
        EXPECT_EQ(check.output.find("no problems found"), std::string::npos);
    }
}

// cron's and a unit's environment can be empty: the archiver is still found where Debian keeps
// it, and the archive's description is imported. The tree is on drive C mapped to "/", reached by
// -C, with the paths relative to the BBS's main directory.
TEST(UnprivilegedProgram, AnEmptyEnvironmentStillFindsUnzip) {
    if (!require_tool("zip") || !require_tool("unzip"))
        return;
    ScratchBbs bbs;
    bbs.write_config({{"ZIP", "unzip -qq -o -C %1"}}, "DATA\\");
    bbs.write_dirs({{"FNEWS", "..\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings("IMPORTDIR=..\\..\\D\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    ASSERT_TRUE(make_zip(bbs.import_dir() / "NEWS.ZIP",
                         {{"FILE_ID.DIZ", "News from the archive\r\nmore of it\r\n", ""},
                          {"NEWS.TXT", "news\n", ""}}));
    bbs.write_tic("NEWS.TIC", tic_for("NEWS.ZIP"));

    ProgramLaunch launch;
    launch.arguments = {"-q", "-C", bbs.bbs().string()};
    launch.directory = bbs.root();
    ProgramResult run = run_program_launch(bbs, launch);
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(run.output.find("was not found"), std::string::npos) << run.output;
    EXPECT_TRUE(bbs.exists(bbs.host("c/files/news/news.zip")));
    ParsedListing listing = parse_listing(bbs.read(bbs.data() / "FNEWS.dir"));
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].description, "News from the archive");
}
