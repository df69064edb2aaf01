/*
 * Pins the wording, order and number of the lines that settings_problems returns, and what --check
 * prints and returns, against a scratch BBS tree that the fixture sets up for each test. The tests
 * write their own KESTRAN.INI, damage or remove one thing or another, and compare the joined lines
 * as a whole, so an extra or missing line fails as well. Several tests change a file and call
 * settings_problems again, which also shows that nothing carries over in the process-wide settings
 * record.
 */
#include "run/settings_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "run/command_line.h"
#include "run/run.h"
#include "run/settings.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

class SettingsCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        // The tests that expect no archiver line rely on unzip being found along PATH on the
        // machine that runs them.
        bbs.write(bbs.bbs() / "CONFIG.DAT",
                  config_dat("C:\\BBS\\DATA\\", {{"ZIP", "unzip -qq -o -C %1"}}));
        // The directory for UTILS is named here but not created below, so a test with an area in
        // DOSUTIL must create it or expect a line about it.
        bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}, {"DOSUTIL", "C:\\FILES\\UTILS\\"}});
        fs::create_directories(bbs.host("c/files/news"));
        fs::create_directories(bbs.import_dir());
    }
    // The quiet setting outlives a test object, and OneLinePerProblem runs with it on; without
    // this reset, later tests could miss printed lines that they compare.
    void TearDown() override { console_set_quiet(false); }
    ScratchBbs bbs;
};

}  // namespace

TEST_F(SettingsCheck, SoundSettingsGiveNoProblem) {
    fs::create_directories(bbs.host("c/files/utils"));
    bbs.write(bbs.data() / "FNEWS.DIR",
              listing_file({{listing_form("FOO", "ZIP"), "Foo", "12/22/26", "2:280/1"}}));
    // The area line is in lower case while DIRS.DAT has FNEWS, so this also covers matching
    // without regard to case. The ADDRESS line keeps the note out of the output compared below.
    bbs.write_settings(
        "IMPORTDIR=D:\\FIDO\\IN\nPASSWORD=2:280/1 SECRET\nfidonews=fnews /1/0/0\n"
        "DOSUTILS=DOSUTIL /0/0/0\nADDRESS=2:280/464\n");
    EXPECT_EQ(joined(settings_problems()), "");
    EXPECT_EQ(run_settings_check(), 0);
    // The console holds this one line after both calls, so settings_problems prints nothing of its
    // own.
    EXPECT_EQ(bbs.console, "Settings checked: no problems found.\r\n");
}

// Without ADDRESS the To and Path checks are off: said, but no problem.
TEST_F(SettingsCheck, NoAddressLineIsANoteNotAProblem) {
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    EXPECT_EQ(joined(settings_problems()), "");
    EXPECT_EQ(run_settings_check(), 0);
    EXPECT_EQ(bbs.console,
              "Note: no ADDRESS line in KESTRAN.INI: TICs are not checked for whom they are "
              "addressed to (To) or for loops (Path)\r\n"
              "Settings checked: no problems found.\r\n");
}

// The address of a PASSWORD line is read as the import reads it; one that cannot be read is
// named by its line, never shown, whether or not other links have passwords.
TEST_F(SettingsCheck, APasswordLineWhoseAddressCannotBeReadIsAProblem) {
    bbs.write_settings(
        "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\nADDRESS=2:280/464\n"
        "PASSWORD=2:280/1.0@fidonet SECRET\nPASSWORD=SECRET\nPASSWORD=2:280/2\n");
    EXPECT_EQ(joined(settings_problems()),
              "PASSWORD line 5 of KESTRAN.INI names no Fidonet address (the line is not shown): it "
              "accepts no TIC\n"
              "link 2:280/2 has no usable password: its TICs are all refused\n");
    EXPECT_EQ(run_settings_check(), 1);
    EXPECT_EQ(bbs.console.find("SECRET"), std::string::npos) << bbs.console;

    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nADDRESS=2:280/464\nPASSWORD=SECRET\n");
    EXPECT_EQ(joined(settings_problems()),
              "PASSWORD line 3 of KESTRAN.INI names no Fidonet address (the line is not shown): it "
              "accepts no TIC\n");
}

TEST_F(SettingsCheck, OneLinePerProblem) {
    // A header that counts two entries where one is present.
    std::string listing = listing_file({{listing_form("FOO", "ZIP"), "Foo", "12/22/26", "x"}});
    listing[140] = 2;
    bbs.write(bbs.data() / "FNEWS.DIR", listing);
    bbs.write(bbs.bbs() / "CONFIG.DAT",
              config_dat("C:\\BBS\\DATA\\",
                         {{"ZIP", "unzip -qq -o -C %1"}, {"ARJ", "no-such-arj e %1"}}));
    // Each setting here but the first PASSWORD line leads to one expected line. That first link is
    // usable, which is needed for the second, without a password, to be reported.
    bbs.write_settings(
        "IMPORTDIR=D:\\NOWHERE\nPASSWORD=2:280/1 SECRET\nPASSWORD=2:280/2\n"
        "FIDONEWS=FNEWS /1/0/0\nDOSUTILS=DOSUTIL /0/0/0\nNODELIST=NODEDIR /1/0/0\n");
    // The messages show resolved host paths, so the root is resolved too, in case the scratch tree
    // is reached through a symbolic link.
    const std::string tree = fs::canonical(bbs.root()).string();
    // The order is that of the calls in settings_problems: import directory, areas in table order,
    // archivers, links. IMPORTDIR was written without its closing backslash and is shown with one.
    const std::vector<std::string> expected = {
        "import directory " + tree + "/d/nowhere/ [D:\\NOWHERE\\] does not exist",
        tree +
            "/c/bbs/data/FNEWS.DIR [C:\\BBS\\DATA\\FNEWS.DIR] or its .EXT file is damaged: the "
            "header counts 2 entries but the file holds 1",
        "area DOSUTILS: download path " + tree +
            "/c/files/utils/ [C:\\FILES\\UTILS\\] does not "
            "exist",
        "area NODELIST: directory 'NODEDIR' is not in DIRS.DAT",
        "archiver 'no-such-arj' for .ARJ files is not found along PATH",
        "link 2:280/2 has no usable password: its TICs are all refused",
    };
    EXPECT_EQ(joined(settings_problems()), joined(expected));
    EXPECT_EQ(bbs.console.find("SECRET"), std::string::npos);
    RunOptions options;
    options.check = true;
    options.quiet = true;  // problems are warnings: shown all the same
    EXPECT_EQ(run_kestran(options), 1);
    // Looked up one by one, so that other output of the run does not matter here; the exact list
    // is compared above.
    for (const std::string& problem : expected)
        EXPECT_NE(bbs.console.find(problem), std::string::npos) << problem;
}

TEST_F(SettingsCheck, UnreadableFilesAndDirectories) {
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    const std::string tree = fs::canonical(bbs.root()).string();
    fs::remove(bbs.bbs() / "CONFIG.DAT");
    // Only this line is expected, because settings_problems returns as soon as the host
    // configuration fails.
    EXPECT_EQ(joined(settings_problems()),
              "There is no CONFIG.DAT in " + tree +
                  "/c/bbs/ [C:\\BBS\\]: start kestran in the BBS's main directory, or name that "
                  "directory with -C DIR.\n");
    // CONFIG.DAT must be back before KESTRAN.INI is removed, or the check would end before it gets
    // to the settings file. It lists no archivers this time.
    bbs.write(bbs.bbs() / "CONFIG.DAT", config_dat("C:\\BBS\\DATA\\", {}));
    fs::remove(bbs.bbs() / "KESTRAN.INI");
    EXPECT_EQ(joined(settings_problems()),
              "There is no KESTRAN.INI in " + tree + "/c/bbs/ [C:\\BBS\\]\n");
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    // The data directory itself stays, so the failure is that of the table. No area line follows,
    // since areas are checked only against a table that was read.
    fs::remove(bbs.data() / "DIRS.DAT");
    EXPECT_EQ(joined(settings_problems()),
              tree +
                  "/c/bbs/data/dirs.dat [C:\\BBS\\DATA\\DIRS.DAT] cannot be read: No such "
                  "file or directory\n");
}

TEST_F(SettingsCheck, ADownloadPathThatIsNotWritable) {
    // Root is not held back by permission bits, so the directory would count as writable and the
    // expected line would not appear.
    if (geteuid() == 0)
        GTEST_SKIP() << "as root every directory is writable";
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    // Mode 0555 takes away writing but still allows listing and entering, so the directory is
    // found to exist and only the write check fails.
    chmod(bbs.host("c/files/news").c_str(), 0555);
    EXPECT_EQ(joined(settings_problems()),
              "area FIDONEWS: download path " + fs::canonical(bbs.root()).string() +
                  "/c/files/news/ [C:\\FILES\\NEWS\\] is not writable: Permission denied (its "
                  "files are placed there)\n");
    // EXPECT_EQ lets the test go on after a mismatch, so the directory becomes writable again
    // either way.
    chmod(bbs.host("c/files/news").c_str(), 0755);
}

// The import takes an area's first DIRS.DAT record of the name, whatever its case: --check must
// judge that one, not a later record that happens to be sound.
TEST_F(SettingsCheck, TheAreaIsCheckedAgainstTheRecordTheImportUses) {
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    // The first record points to a directory that was never created, the second to a sound one.
    // The message about the duplicate quotes the record's spelling, 'fnews', not that of the area
    // line.
    bbs.write_dirs({{"fnews", "C:\\FILES\\GONE\\"}, {"FNEWS", "C:\\FILES\\NEWS\\"}});
    // The duplicate is named: the sysop may have meant the other record.
    EXPECT_EQ(joined(settings_problems()),
              "area FIDONEWS, directory 'fnews': DIRS.DAT holds 2 records of that name (the first "
              "is used)\n"
              "area FIDONEWS: download path " +
                  fs::canonical(bbs.root()).string() +
                  "/c/files/gone/ [C:\\FILES\\GONE\\] does not exist\n");

    // With the order turned round the sound record is the one used, so the missing directory of
    // the second is not mentioned and only the duplicate is left.
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}, {"fnews", "C:\\FILES\\GONE\\"}});
    EXPECT_EQ(joined(settings_problems()),
              "area FIDONEWS, directory 'FNEWS': DIRS.DAT holds 2 records of that name (the first "
              "is used)\n");
}

// The import takes a command's first word up to the first blank, a leading blank included: the
// program it would look for here is " sh", which no PATH holds, though "sh" is found.
TEST_F(SettingsCheck, AnArchiverCommandIsSplitAsTheImportSplitsIt) {
    // There are no area lines, so any problem found here comes from the archivers.
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\n");
    bbs.write(bbs.bbs() / "CONFIG.DAT", config_dat("C:\\BBS\\DATA\\", {{"ZIP", " sh -c %1"}}));
    EXPECT_EQ(joined(settings_problems()),
              "archiver ' sh' for .ZIP files is not found along PATH\n");
    // With an asterisk in the program's name archiver_program gives no program at all, which leads
    // to the other message, the one quoting the whole command.
    bbs.write(bbs.bbs() / "CONFIG.DAT", config_dat("C:\\BBS\\DATA\\", {{"ZIP", "s*h -c %1"}}));
    EXPECT_EQ(joined(settings_problems()),
              "archiver command 's*h -c %1' for .ZIP files cannot be run\n");
}

// REPLACE = yes reads as 0 and a flag "x" as 0: the run goes ahead on them, --check names the line.
TEST_F(SettingsCheck, ValuesThatAreNoNumbersAreNamedWithTheirLine) {
    bbs.write_settings(
        "IMPORTDIR=D:\\FIDO\\IN\nREPLACE = yes\nFIDONEWS=FNEWS /1/x/0\nREPLACE=-1\nA=FNEWS //\n");
    EXPECT_EQ(joined(settings_problems()),
              "line 2 of KESTRAN.INI: the REPLACE value 'YES' is not a number; it is read as 0 "
              "(replacing is off)\n"
              "line 3 of KESTRAN.INI: the flag 2 of area FIDONEWS 'X' is not a number; it is read "
              "as 0\n");
    EXPECT_EQ(settings.replace_setting, -1) << "the last REPLACE line still counts";
}
