// The program itself as cron and mailers start it: its command line, its exit status, its log, and
// output that nobody reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "testsupport/archives.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

// Several tests append further lines to this text, so it has to end in a line break. FNEWS must
// stay the name that lay_out gives to write_dirs.
const std::string kSettings = "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n";

// The lines end in CR LF. The TIC carries no password, which the tests that set one for link
// 2:280/1 rely on; an area other than FIDONEWS is one kSettings does not carry.
std::string tic_for(const std::string& file, const std::string& area = "FIDONEWS") {
    return "Area " + area + "\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n";
}

// A BBS with one area and count plain files (no archiver for them), each with its TIC.
void lay_out(ScratchBbs& bbs, int count, const std::string& settings = kSettings) {
    bbs.write_config();
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings(settings);
    for (int i = 0; i < count; ++i) {
        std::string name = "FILE" + std::to_string(i) + ".TXT";
        // For i = 0 this is "content 0\n", 10 bytes, the size the log test expects to read back.
        bbs.write(bbs.import_dir() / name, "content " + std::to_string(i) + "\n");
        bbs.write_tic("T" + std::to_string(i) + ".TIC", tic_for(name));
    }
}

// The root also holds the BBS directory, so even a single line added to kestran.log counts as a
// change.
TreeSnapshot whole_tree(const ScratchBbs& bbs) {
    return snapshot_tree(bbs.root(), {bbs.root() / "stdout", bbs.root() / "stderr"});
}

// Every file imported: in the download path, gone from the import directory with its TIC.
void expect_all_imported(const ScratchBbs& bbs, int count) {
    // Names go in as upper case and are looked for in lower case in the download path, as with
    // FILE0.TXT and file0.txt. The listing count must match exactly, so this suits only a BBS
    // whose listing began empty.
    for (int i = 0; i < count; ++i) {
        std::string name = "FILE" + std::to_string(i);
        EXPECT_TRUE(bbs.exists(bbs.host("c/files/news/file" + std::to_string(i) + ".txt"))) << name;
        EXPECT_FALSE(bbs.exists(bbs.import_dir() / (name + ".TXT"))) << name;
        EXPECT_FALSE(bbs.exists(bbs.import_dir() / ("T" + std::to_string(i) + ".TIC"))) << name;
    }
    CountedListing listing = counted_listing(bbs.read(bbs.data() / "FNEWS.dir"));
    EXPECT_EQ(listing.count, static_cast<uint32_t>(count));
}

// The log with each line's time ("2026-12-24T15:04:05+00:00 ") checked for its form and left out.
std::string log_without_times(const std::string& log) {
    // A d stands for any digit and every other character for itself, the closing space included.
    // The offset must begin with a plus, so a run in a zone behind UTC would not match; the caller
    // sets TZ=UTC.
    const std::string form = "dddd-dd-ddTdd:dd:dd+dd:dd ";
    std::istringstream lines(log);
    std::string line;
    std::string rest;
    while (std::getline(lines, line)) {
        // The line must be longer than the form: that keeps line[i] within bounds below, and a
        // time with no text after it does not pass.
        bool timed = line.size() > form.size();
        for (size_t i = 0; timed && i < form.size(); ++i)
            timed = form[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                   : line[i] == form[i];
        // A line without a proper time is kept and marked, not dropped, so that the comparison
        // fails and shows which line it was.
        rest += timed ? line.substr(form.size()) + "\n" : "(no time) " + line + "\n";
    }
    return rest;
}

}  // namespace

// Two importable TICs lie ready, so a run that went ahead despite the bad arguments would show in
// the tree. One snapshot serves for all cases, because none of them may change anything.
TEST(Program, AUsageErrorTouchesNothingAndSaysHowToCallIt) {
    // Among these are an option that lacks its value (-C), one given a value (--dry-run=1), an
    // unknown letter bundled with a known one (-qx) and a stray word even after "--".
    static const std::vector<std::string> cases[] = {
        {"--frobnicate"},  {"stray"},       {"-x"},          {"-qx"},
        {"--color=often"}, {"-C"},          {"--directory"}, {"-q", "FOO.TIC"},
        {"--check", "-n"}, {"--", "extra"}, {"--dry-run=1"},
    };
    ScratchBbs bbs;
    lay_out(bbs, 2);
    const TreeSnapshot before = whole_tree(bbs);
    for (const auto& arguments : cases) {
        // The label takes the first argument unchecked, so a case may not be an empty list.
        SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
        ProgramResult result = run_program(bbs, arguments);
        EXPECT_EQ(result.status, 2);
        // The usage line goes to standard error alone; standard output stays empty.
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errors.find(kUsageLine), std::string::npos) << result.errors;
        EXPECT_EQ(joined(snapshot_differences(before, whole_tree(bbs))), "");
    }
}

TEST(Program, HelpAndVersionAnswerAndTouchNothing) {
    ScratchBbs bbs;
    lay_out(bbs, 1);
    const TreeSnapshot before = whole_tree(bbs);
    for (const char* option : {"-h", "--help"}) {
        ProgramResult help = run_program(bbs, {option});
        EXPECT_EQ(help.status, 0);
        // The first line of the help has to be exactly the line that usage errors print, so both
        // come from kUsageLine.
        EXPECT_EQ(help.output.substr(0, help.output.find('\n')), kUsageLine);
        EXPECT_NE(help.output.find("--dry-run"), std::string::npos);
    }
    for (const char* option : {"-V", "--version"}) {
        ProgramResult version = run_program(bbs, {option});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.output, std::string("kestran ") + KESTRAN_VERSION_TEXT + "\n");
    }
    EXPECT_EQ(joined(snapshot_differences(before, whole_tree(bbs))), "");
}

// A TIC that still waits for its file, or whose area is not carried, leaves the status at 0; one
// that is refused makes it 1.
TEST(Program, ExitStatusSaysWhetherTheSysopIsNeeded) {
    static const struct {
        const char* what;
        std::string settings;
        std::string tic;
        bool file_present;
        int status;
    } cases[] = {
        {"imported", kSettings, tic_for("A.TXT"), true, 0},
        {"waiting for its file", kSettings, tic_for("A.TXT"), false, 0},
        {"area not carried", kSettings, tic_for("A.TXT", "AMIGAPD"), true, 0},
        {"set aside: wrong password", kSettings + "PASSWORD=2:280/1 SECRET\n", tic_for("A.TXT"),
         true, 1},
        {"File name refused", kSettings, tic_for("..\\A.TXT"), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchBbs bbs;
        // A count of 0 leaves A.TIC as the only TIC, so that it alone decides the status.
        lay_out(bbs, 0, c.settings);
        if (c.file_present)
            bbs.write(bbs.import_dir() / "A.TXT", "a\n");
        bbs.write_tic("A.TIC", c.tic);
        EXPECT_EQ(run_program(bbs, {"-q"}).status, c.status);
    }
}

TEST(Program, QuietShowsOnlyWarningsAndErrors) {
    ScratchBbs bbs;
    lay_out(bbs, 2);
    ProgramResult clean = run_program(bbs, {"-q"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.output, "") << "an uneventful run gives cron nothing to mail";
    // Without this check, a run that did nothing at all would pass as a quiet one.
    expect_all_imported(bbs, 2);

    // From here on link 2:280/1 needs a password, and tic_for writes none, so the next TIC is
    // refused.
    bbs.write_settings(kSettings + "PASSWORD=2:280/1 SECRET\n");
    bbs.write(bbs.import_dir() / "B.TXT", "b\n");
    bbs.write_tic("B.TIC", tic_for("B.TXT"));
    ProgramResult refused = run_program(bbs, {"--quiet"});
    EXPECT_EQ(refused.status, 1);
    // The whole output is compared: the refusal and its blank line get through --quiet, and
    // nothing else may.
    EXPECT_EQ(refused.output,
              "TIC 'B.TIC' refused: no password from link '2:280/1'. Renamed to 'b.sec', NOT "
              "uploaded!\n\n");
}

// A bare --color acts as --color=always, and an explicit always wins over NO_COLOR. Escapes and
// carriage returns belong to the screen form, so either one in plain output is a failure.
TEST(Program, PlainOutputOffATerminalAndTheScreenOnlyWhenAskedFor) {
    static const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        bool screen;
    } cases[] = {
        {{}, {}, false},
        {{"--color=auto"}, {}, false},
        {{"--color=never"}, {}, false},
        {{"--color=always"}, {}, true},
        {{"--color=always"}, {"NO_COLOR=1"}, true},
        {{"--color"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        ScratchBbs bbs;
        lay_out(bbs, 1);
        std::string output = run_program(bbs, c.arguments, c.environment).output;
        bool has_escape = output.find('\033') != std::string::npos;
        bool has_cr = output.find('\r') != std::string::npos;
        EXPECT_EQ(has_escape, c.screen);
        EXPECT_EQ(has_cr, c.screen);
        // The banner's box: UTF-8 when plain (even under LC_ALL=C), code page 437 on the screen.
        EXPECT_EQ(output.find("\u2554\u2550\u2550") != std::string::npos, !c.screen) << output;
        // The same box corner in code page 437 is the byte C9, while UTF-8 writes it as E2 95 94,
        // so neither search can match the other form.
        EXPECT_EQ(output.find("\xC9\xCD\xCD") != std::string::npos, c.screen);
    }
}

TEST(Program, OnATerminalTheScreenWithColoursUnlessNoColorIsSet) {
    // No TICs: the terminal's pauses (a second per area line) are kept short.
    ScratchBbs bbs;
    lay_out(bbs, 0);
    ProgramResult colours = run_program(bbs, {}, {}, ProgramOutput::terminal);
    EXPECT_EQ(colours.status, 0);
    EXPECT_EQ(colours.output.substr(0, 4), "\033[2J");
    // Only the start of the sequence is matched, reset and then bold, so the test does not depend
    // on which colour follows.
    EXPECT_NE(colours.output.find("\033[0;1;"), std::string::npos) << colours.output;

    // The variable is set but empty, and that is enough to turn the colours off.
    ProgramResult no_color = run_program(bbs, {}, {"NO_COLOR="}, ProgramOutput::terminal);
    EXPECT_EQ(no_color.status, 0);
    EXPECT_EQ(no_color.output.substr(0, 4), "\033[2J") << "the screen is still cleared";
    // Goes through each escape sequence in the output; any that does not clear the screen fails, a
    // cursor movement as much as a colour.
    for (size_t at = no_color.output.find("\033["); at != std::string::npos;
         at = no_color.output.find("\033[", at + 1))
        EXPECT_EQ(no_color.output.substr(at, 4), "\033[2J") << "a colour sequence at " << at;
}

TEST(Program, AClosedConsoleStopsNothing) {
    // The reader may be gone before the program starts, or after the first byte (head -c1); a
    // terminal may have hung up.
    for (ProgramOutput output : {ProgramOutput::closed_pipe, ProgramOutput::hung_up}) {
        SCOPED_TRACE(static_cast<int>(output));
        ScratchBbs bbs;
        int count = output == ProgramOutput::hung_up ? 1 : 5;  // a terminal pauses after each TIC
        lay_out(bbs, count);
        ProgramResult result = run_program(bbs, {}, {}, output);
        EXPECT_EQ(result.status, 0);
        expect_all_imported(bbs, count);
    }

    if (!require_tool("zip") || !require_tool("unzip"))
        return;
    // Laid out by hand, since lay_out has no parameter for an archiver command and these files are
    // to be unpacked with unzip.
    ScratchBbs zipped;
    zipped.write(zipped.bbs() / "CONFIG.DAT",
                 config_dat("C:\\BBS\\DATA\\", {{"ZIP", "unzip -qq -o -C %1"}}));
    zipped.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(zipped.host("c/files/news"));
    zipped.write_settings(kSettings);
    const int count = 6;
    for (int i = 0; i < count; ++i) {
        std::string name = "FILE" + std::to_string(i) + ".ZIP";
        ASSERT_TRUE(make_zip(zipped.import_dir() / name,
                             {{"FILE_ID.DIZ", "Archive " + std::to_string(i) + "\r\nmore\r\n", ""},
                              {"README.TXT", std::string(20000, 'x'), ""}}));
        zipped.write_tic("T" + std::to_string(i) + ".TIC", tic_for(name));
    }
    // A pipeline normally returns the status of its last command, here head. PIPESTATUS[0] gives
    // that of the program instead; it is a bash feature, which is why /bin/bash is called below
    // and not sh.
    std::string command =
        "'" + std::string(KESTRAN_BINARY) + "' | head -c1 >/dev/null; exit ${PIPESTATUS[0]}";
    std::vector<std::string> environment = program_environment(zipped, {});
    pid_t child = fork();
    if (child == 0) {
        // If this or the exec fails, the child must leave through _exit: returning would let a
        // second copy of the test program carry on with the tests.
        if (chdir(zipped.bbs().c_str()) != 0)
            _exit(127);
        std::vector<char*> pointers;
        // By reference, because the pointers have to point into the strings of environment itself;
        // those of a copy would dangle after each turn.
        for (std::string& entry : environment)
            pointers.push_back(entry.data());
        pointers.push_back(nullptr);
        // The argument list ends at the null pointer, which needs its cast in a variadic call; the
        // environment follows it.
        execle("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr),
               pointers.data());
        _exit(127);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    // The exit status has a meaning only if the shell ended normally. It does so even when a
    // signal kills the program, and then reports 128 plus the signal: 128 + 13 = 141 for SIGPIPE.
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "141 would be a death by SIGPIPE";
    for (int i = 0; i < count; ++i) {
        std::string name = "file" + std::to_string(i) + ".zip";
        EXPECT_TRUE(zipped.exists(zipped.host("c/files/news/" + name))) << name;
        EXPECT_FALSE(zipped.exists(zipped.import_dir() / ("T" + std::to_string(i) + ".TIC")));
    }
    EXPECT_EQ(counted_listing(zipped.read(zipped.data() / "FNEWS.dir")).count,
              static_cast<uint32_t>(count));
}

TEST(Program, RunsInTheDirectoryDashCNames) {
    ScratchBbs bbs;
    lay_out(bbs, 1);
    // Started from the root of the tree, so the settings and the TICs are found only if -C is
    // obeyed.
    ProgramResult result = run_program(bbs, {"-q", "-C", bbs.bbs().string()}, {},
                                       ProgramOutput::file, bbs.root().string());
    EXPECT_EQ(result.status, 0);
    expect_all_imported(bbs, 1);
    // A directory that does not exist gives 255, distinct from the 1 of a refused TIC and the 2 of
    // a usage error.
    EXPECT_EQ(run_program(bbs, {"--directory=" + (bbs.root() / "nowhere").string()}).status, 255);

    // Drive variables and -C relative to where the program is started, as the demo types them.
    ScratchBbs relative;
    lay_out(relative, 1);
    // The drives have to be resolved against the starting directory, before -C takes effect: from
    // within c/bbs, DOS_DRIVE_C=c would mean c/bbs/c.
    ProgramResult typed =
        run_program(relative, {"-q", "-C", "c/bbs"}, {"DOS_DRIVE_C=c", "DOS_DRIVE_D=./d"},
                    ProgramOutput::file, relative.root().string());
    EXPECT_EQ(typed.status, 0) << typed.output << typed.errors;
    expect_all_imported(relative, 1);
}

TEST(Program, TheLogHoldsEachEventAndTheRunsStartAndEnd) {
    ScratchBbs bbs;
    lay_out(bbs, 1);
    bbs.write(bbs.import_dir() / "B.TXT", "b\n");
    bbs.write_tic("B.TIC", tic_for("B.TXT", "AMIGAPD"));
    ASSERT_EQ(run_program(bbs, {"-q"}, {"TZ=UTC"}).status, 0);
    // The first run left no TIC behind, so this one adds a start line and an end line whose counts
    // are all 0.
    ASSERT_EQ(run_program(bbs, {"-q"}, {"TZ=UTC"}).status, 0);  // appended, never truncated

    const std::string counts =
        ", 0 set aside, 0 refused, 0 kept for the sysop, 0 with archiver "
        "trouble\n";
    // The log is expected to give resolved paths, so the root is resolved too, in case it is
    // reached through a symbolic link.
    const std::string tree = fs::canonical(bbs.root()).string();
    const std::string directories = " in " + tree + "/c/bbs/ [C:\\BBS\\], import directory " +
                                    tree + "/d/fido/in/ [D:\\FIDO\\IN\\]\n";
    // The log is compared as a whole, so the order counts as well: B.TIC comes before T0.TIC, and
    // its warning does not stop the next import. The 2 TICs read are the 1 imported and the 1 not
    // carried.
    EXPECT_EQ(
        log_without_times(bbs.read(bbs.bbs() / "kestran.log")),
        std::string("info run started: KESTRAN ") + KESTRAN_VERSION_TEXT + directories +
            "warning tic=B.TIC file=B.TXT area=AMIGAPD area not carried here: TIC and file "
            "deleted\n"
            "info tic=T0.TIC file=FILE0.TXT area=FIDONEWS imported into FNEWS, " +
            tree +
            "/c/files/news/ [C:\\FILES\\NEWS\\] (10 bytes, description 'The file FILE0.TXT')\n"
            "info run ended with status 0: 2 TICs read, 1 imported, 0 waiting for their "
            "file, 0 for a full directory, 1 for areas not carried" +
            counts + "info run started: KESTRAN " + KESTRAN_VERSION_TEXT + directories +
            "info run ended with status 0: 0 TICs read, 0 imported, 0 waiting for their "
            "file, 0 for a full directory, 0 for areas not carried" +
            counts);
}

TEST(Program, TheLogFileLineNamesTheLogOrTurnsItOff) {
    static const struct {
        std::string line;  // after "LOGFILE=", with ROOT standing for the tree's Linux path
        std::string log;   // relative to the tree; "" when no log is written
    } cases[] = {
        {"ROOT/var/Log/Kestran.Log", "var/Log/Kestran.Log"},
        {"D:\\LOGS\\IMPORT.LOG", "d/logs/import.log"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchBbs bbs;
        fs::create_directories(bbs.root() / "var" / "Log");
        fs::create_directories(bbs.host("d/logs"));
        std::string line = c.line;
        // The root is known only once the ScratchBbs exists, so the table holds the word ROOT;
        // substr(4) drops those four letters and keeps the rest of the path.
        if (line.starts_with("ROOT"))
            line = bbs.root().string() + line.substr(4);
        lay_out(bbs, 1, kSettings + "LOGFILE=" + line + "\n");
        ASSERT_EQ(run_program(bbs, {"-q"}).status, 0);
        // The default log must be absent in all three cases; for the empty LOGFILE= this is the
        // check that matters. The other two must also find the import in the named log, a Linux
        // path keeping its mixed case and a DOS path found in lower case.
        EXPECT_FALSE(bbs.exists(bbs.bbs() / "kestran.log"));
        if (!c.log.empty()) {
            EXPECT_NE(bbs.read(bbs.root() / c.log).find("imported into FNEWS"), std::string::npos);
        }
    }
}

// The status stays 0 and both files are imported. The complaint about the log is shown despite -q,
// and exactly once, as the comparison covers the whole output.
TEST(Program, ALogThatCannotBeWrittenStopsNoImport) {
    ScratchBbs bbs;
    lay_out(bbs, 2, kSettings + "LOGFILE=/nonexistent/directory/kestran.log\n");
    ProgramResult result = run_program(bbs, {"-q"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              "The log '/nonexistent/directory/kestran.log' cannot be opened: No such file or "
              "directory; the import goes on without it.\n");
    expect_all_imported(bbs, 2);
}
