/*
 * Exercises a whole run, once as a separate program and otherwise inside the test process. The
 * tests compare the exit status, the screen and the current directory during and after the import
 * pass. The fixture records the console text and the directory at each write, so the last one
 * noted shows where the pass ran. The closing tests call the directory functions directly, without
 * a run.
 */
#include "run/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "run/settings.h"
#include "testsupport/in_process_run.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/stdout_capture.h"

namespace fs = std::filesystem;

namespace {

// Expected in front of everything else on a colour screen, also when the run stops with an error.
const std::string kClearScreen = "\033[2J\r\n";

// A scratch BBS whose console also notes the directory that is current at each write: the import
// pass writes its last line from the import directory.
class Run : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        // This sink has to append to bbs.console itself, because the tests compare that text.
        dos_set_console_sink([this](std::string_view bytes) {
            bbs.console.append(bytes);
            directory_at_last_write = current_directory_path(1);
        });
    }

    int run() {
        // Emptied before each run, so that a run that stops before the pass leaves data_directory
        // empty and a test can tell.
        inputs = RunInputs{};
        int status = run_in_process({}, {}, &inputs);
        // Output still held back must reach the sink before a test looks at bbs.console.
        dos_console_flush();
        return status;
    }

    ScratchBbs bbs;
    std::string directory_at_last_write;
    RunInputs inputs;  // what the last run handed the pass
};

}  // namespace

TEST(RunProgram, ExitStatusAndScreenOfTheProgramItself) {
    ScratchBbs bbs;
    // Only CONFIG.DAT is written here, so the first two runs stop at the missing KESTRAN.INI with
    // status 255.
    bbs.write_config();
    // Off a terminal: plain text, no screen clear, LF line ends.
    ProgramResult stopped = run_program(bbs);
    EXPECT_EQ(stopped.status, 255);
    EXPECT_EQ(stopped.output, "Couldn't open KESTRAN.INI File\n");
    // --color=always: the screen exactly as a terminal gets it, to any output.
    ProgramResult screen = run_program(bbs, {"--color=always"});
    EXPECT_EQ(screen.status, 255);
    EXPECT_EQ(screen.output, kClearScreen + "Couldn't open KESTRAN.INI File\r\n");

    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    ProgramResult normal = run_program(bbs, {"--color=always"});
    EXPECT_EQ(normal.status, 0);
    // The flags "/1/0/0" are echoed twice on one line: first as the quoted pieces '1''0''0', then
    // as named numbers.
    const std::string echo = "'1''0''0'ok_to_replace=1   file_or_dir=0   send_ssm=0\n";
    // Only the beginning is compared, since the pass writes its own text after the area lines.
    EXPECT_EQ(normal.output.substr(0, kClearScreen.size() + echo.size()), kClearScreen + echo);
}

TEST_F(Run, MissingSettingsFileStopsBeforeAnyDirectoryChange) {
    bbs.write_config();
    EXPECT_EQ(run(), 255);
    EXPECT_EQ(bbs.console, kClearScreen + "Couldn't open KESTRAN.INI File\r\n");
    EXPECT_EQ(current_directory_path(1), "C:\\bbs\\");
    // Drives count from A as 0, so D is 3. The empty path is the drive's root: nothing has moved D
    // from where it started.
    EXPECT_EQ(dos_current_directory('D' - 'A'), "");
    EXPECT_EQ(inputs.import.data_directory, "") << "no pass";
}

TEST_F(Run, MissingConfigDatStopsBeforeTheSettingsAreRead) {
    // Each of these lines would leave a trace in settings if the file were read; the checks below
    // find the defaults instead.
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nREPLACE=1\nFIDONEWS=FNEWS /1/0/0\n");
    EXPECT_EQ(run(), 255);
    EXPECT_EQ(bbs.console, kClearScreen +
                               "Couldn't open CONFIG.DAT File\r\nThere is no CONFIG.DAT in " +
                               fs::canonical(bbs.root()).string() +
                               "/c/bbs/ [C:\\BBS\\]: start kestran in the BBS's main directory, "
                               "or name that directory with -C DIR.\r\n");
    // The pause follows an echoed area line, and none was shown.
    EXPECT_TRUE(bbs.pauses.empty());
    EXPECT_EQ(settings.area_count, 0);
    EXPECT_STREQ(settings.import_directory, "C:\\");
    EXPECT_EQ(settings.replace_setting, 0);
    EXPECT_EQ(current_directory_path(1), "C:\\bbs\\");
}

TEST_F(Run, ImportPassRunsInTheImportDirectoryAndTheStartIsCurrentAgain) {
    // Settings may use either case, but the expected paths carry the lower-case names of the
    // host's directories. "DATA" is relative and so lies below the start directory.
    static const struct {
        std::string import_line;
        std::string pass_directory;
        int status;
    } cases[] = {
        {"IMPORTDIR=D:\\FIDO\\IN", "D:\\fido\\in\\", 0},
        {"importdir = d:\\fido\\in\\", "D:\\fido\\in\\", 0},
        {"IMPORTDIR=D:\\", "D:\\", 0},
        {"IMPORTDIR=DATA", "C:\\bbs\\data\\", 0},
        // A directory that does not exist: drive D is still entered, at its current directory, and
        // the sysop is told.
        {"IMPORTDIR=D:\\NOWHERE", "D:\\fido\\", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.import_line);
        bbs.console.clear();
        bbs.pauses.clear();
        bbs.write_config();
        bbs.write_settings(c.import_line + "\nFIDONEWS=FNEWS /1/0/1\n");
        // Moves drive D's own current directory without leaving C, as the assertion below
        // confirms. This is why the D:\NOWHERE case runs its pass in D:\FIDO and not in the root.
        dos_change_directory("D:\\FIDO");
        ASSERT_EQ(current_directory_path(1), "C:\\bbs\\");

        // Watched: the area line is held for reading.
        StdoutOnTerminal terminal;
        ASSERT_TRUE(terminal.on());
        EXPECT_EQ(run(), c.status);
        EXPECT_EQ(directory_at_last_write, c.pass_directory);
        EXPECT_EQ(current_directory_path(1), "C:\\bbs\\");
        const std::string echo = "'1''0''1'ok_to_replace=1   file_or_dir=0   send_ssm=1\n";
        EXPECT_EQ(bbs.console.substr(0, kClearScreen.size() + echo.size()), kClearScreen + echo);
        // One area line gives one pause of one second. The list is cleared for each case, so
        // pauses do not add up.
        EXPECT_EQ(bbs.pauses, std::vector<int>{1});
        // Comes from CONFIG.DAT and keeps its upper case, unlike the paths read back from the
        // current directory.
        EXPECT_EQ(inputs.import.data_directory, "C:\\BBS\\DATA\\");
        EXPECT_STREQ(settings.areas[0].tag, "FIDONEWS");
    }
}

TEST_F(Run, ReturnsToAStartDirectoryDeeperThanThePathFields) {
    std::string dos_path = "C:\\BBS";
    fs::path host = bbs.bbs();
    // Twelve levels make a path of 93 characters with the closing backslash: 6 for C:\bbs, 70 for
    // level0 to level9, 16 for level10 and level11, and 1 more.
    for (int i = 0; i < 12; ++i) {
        dos_path += "\\LEVEL" + std::to_string(i);
        host /= "level" + std::to_string(i);
    }
    fs::create_directories(host);
    // The run looks for both files in the directory it starts in, so the deep directory needs its
    // own copies.
    bbs.write(host / "CONFIG.DAT", config_dat("C:\\BBS\\DATA\\", {}));
    bbs.write(host / "KESTRAN.INI", "IMPORTDIR=D:\\FIDO\\IN\n");
    ASSERT_TRUE(dos_change_directory(dos_path));
    const std::string start = current_directory_path(1);
    // Guards the test's premise: if the field grew beyond this path, the test would no longer show
    // that the way back is kept whole.
    ASSERT_GT(start.size(), static_cast<size_t>(kImportDirectorySize));

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(directory_at_last_write, "D:\\fido\\in\\");
    EXPECT_EQ(current_directory_path(1), start);
}

TEST_F(Run, ChangeDirectoryKeepsRootsAndSelectsTheDrive) {
    static const struct {
        std::string path;
        std::string current_afterwards;
    } cases[] = {
        {"D:\\FIDO\\IN\\", "D:\\fido\\in\\"},
        {"D:\\FIDO\\IN", "D:\\fido\\in\\"},
        {"d:\\fido\\in\\", "D:\\fido\\in\\"},
        {"D:\\", "D:\\"},
        {"D:FIDO\\", "D:\\fido\\"},
        {"\\", "C:\\"},
        {"DATA\\", "C:\\bbs\\data\\"},
        {"D:\\NOWHERE\\", "D:\\"},
        {"Q:\\", "C:\\bbs\\"},
        {"Q:\\NOWHERE\\", "C:\\bbs\\"},
        {"NOWHERE\\", "C:\\bbs\\"},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh start, because relative paths depend on the drive and
        // directories the case before left behind.
        bbs.start();
        change_directory(c.path.c_str());
        EXPECT_EQ(current_directory_path(1), c.current_afterwards) << c.path;
    }
}

TEST_F(Run, CurrentDirectoryAddsTheBackslashOnlyWhenAsked) {
    EXPECT_EQ(current_directory_path(0), "C:\\bbs");
    EXPECT_EQ(current_directory_path(1), "C:\\bbs\\");
    change_directory("D:\\");
    // A root keeps its backslash even when none is asked for, and gets no second one when it is.
    EXPECT_EQ(current_directory_path(0), "D:\\");
    EXPECT_EQ(current_directory_path(1), "D:\\");
}
