// Runs that nobody watches, as cron and a mailer start them: with -q what needs the sysop reaches
// standard error and the exit status, an uneventful run says nothing, and no run waits for a
// reader who is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "testsupport/in_process_run.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/stdout_capture.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

const std::string kSettings =
    "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\nFULLAREA=FULL /1/0/0\nBROKEN=BROKEN /1/0/0\n";

std::string tic_for(const std::string& file, const std::string& area = "FIDONEWS") {
    return "Area " + area + "\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n";
}

std::string listing_of(const std::vector<std::string>& bases) {
    std::vector<ListingEntry> entries;
    for (const std::string& base : bases)
        entries.push_back(
            {listing_form(base, "TXT"), "Listed", "12/15/26", "2:280/1", 0, 1765800000, 4});
    return listing_file(entries);
}

// Three areas: FNEWS takes any number of files, FULL may hold one and holds it, BROKEN's listing
// ends inside an entry its header counts. The inbound holds one TIC whose file is imported and one
// whose file is still on its way: neither needs the sysop.
void lay_out_uneventful(const ScratchBbs& bbs) {
    bbs.write_config();
    bbs.write(bbs.data() / "DIRS.DAT", directory_record("FNEWS", "C:\\FILES\\NEWS\\") +
                                           directory_record("FULL", "C:\\FILES\\FULL\\", 0, 1) +
                                           directory_record("BROKEN", "C:\\FILES\\BROKEN\\"));
    for (const char* download : {"c/files/news", "c/files/full", "c/files/broken"})
        fs::create_directories(bbs.host(download));
    bbs.write_settings(kSettings);
    bbs.write(bbs.data() / "FULL.DIR", listing_of({"KEEP"}));
    bbs.write(bbs.host("c/files/full/keep.txt"), "keep");
    const std::string broken = listing_of({"OLD", "OLDER"});
    bbs.write(bbs.data() / "BROKEN.DIR", broken.substr(0, broken.size() - 40));
    bbs.write(bbs.import_dir() / "NEWS.TXT", "news\n");
    bbs.write_tic("A.TIC", tic_for("NEWS.TXT"));
    bbs.write_tic("E.TIC", tic_for("LATE.TXT"));
}

// The same with three TICs that need the sysop: one for the full directory, one for the damaged
// listing, one whose file name is refused.
void lay_out_eventful(const ScratchBbs& bbs) {
    lay_out_uneventful(bbs);
    bbs.write(bbs.import_dir() / "MORE.TXT", "more\n");
    bbs.write_tic("B.TIC", tic_for("MORE.TXT", "FULLAREA"));
    bbs.write(bbs.import_dir() / "X.TXT", "x\n");
    bbs.write_tic("C.TIC", tic_for("X.TXT", "BROKEN"));
    bbs.write_tic("D.TIC", tic_for("..\\ESCAPE.TXT"));
}

// The log's warning and error lines without their time ("2026-12-24T15:04:05+00:00 ").
std::string problems_in_log(const std::string& log) {
    std::istringstream lines(log);
    std::string line;
    std::string problems;
    while (std::getline(lines, line)) {
        const std::string untimed = line.substr(line.find(' ') + 1);
        if (!untimed.starts_with("info "))
            problems += untimed + "\n";
    }
    return problems;
}

TreeSnapshot whole_tree(const ScratchBbs& bbs) {
    return snapshot_tree(bbs.root(), {bbs.root() / "stdout", bbs.root() / "stderr"});
}

}  // namespace

TEST(QuietRun, WhatNeedsTheSysopGoesToStandardErrorAsTheLogHasItAndTheStatusIsOne) {
    ScratchBbs bbs;
    lay_out_eventful(bbs);
    ProgramResult run = run_program(bbs, {"-q"});
    EXPECT_EQ(run.status, 1);

    const std::string log = bbs.read(bbs.bbs() / "kestran.log");
    EXPECT_EQ(run.errors, problems_in_log(log)) << log;
    for (const char* expected : {
             "warning tic=B.TIC file=MORE.TXT area=FULLAREA kept for a later run: directory "
             "'FULL' is full (1 of 1 files)\n",
             "error tic=C.TIC file=X.TXT area=BROKEN kept for a later run: ",
             "error tic=D.TIC file=..\\ESCAPE.TXT area=FIDONEWS deleted: the file name is "
             "refused\n",
             "warning run ended with status 1: 5 TICs read, 1 imported, 1 waiting for their file, "
             "1 for a full directory, 0 for areas not carried, 0 set aside, 1 refused, 1 kept for "
             "the sysop, 0 with archiver trouble\n",
         })
        EXPECT_NE(run.errors.find(expected), std::string::npos) << expected << "\n" << run.errors;
    EXPECT_NE(run.errors.find("is damaged"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("A.TIC"), std::string::npos) << "an import needs nobody";
    EXPECT_EQ(run.errors.find("E.TIC"), std::string::npos) << "a TIC waiting for its file neither";

    // A full directory stays a problem until the sysop makes room: the next run says so again.
    ProgramResult again = run_program(bbs, {"-q"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.errors.find("'FULL' is full"), std::string::npos) << again.errors;
}

// What stops a quiet run before its log is open reaches standard error too: a missing CONFIG.DAT,
// a missing KESTRAN.INI, a settings error.
TEST(QuietRun, WhatStopsARunBeforeItsLogOpensGoesToStandardErrorToo) {
    const struct {
        const char* label;
        void (*spoil)(const ScratchBbs& bbs);
        int status;
        const char* line;
    } cases[] = {
        {"no CONFIG.DAT", [](const ScratchBbs& bbs) { fs::remove(bbs.bbs() / "CONFIG.DAT"); }, 255,
         "error Couldn't open CONFIG.DAT File\n"},
        {"no KESTRAN.INI", [](const ScratchBbs& bbs) { fs::remove(bbs.bbs() / "KESTRAN.INI"); },
         255, "error Couldn't open KESTRAN.INI File\n"},
        {"a settings error",
         [](const ScratchBbs& bbs) { bbs.write_settings(kSettings + "NOTCARRIED=SOMETIMES\n"); }, 1,
         "error settings error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchBbs bbs;
        lay_out_uneventful(bbs);
        c.spoil(bbs);
        ProgramResult run = run_program(bbs, {"-q"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.errors.find(c.line), std::string::npos) << run.errors;
        EXPECT_TRUE(bbs.exists(bbs.import_dir() / "A.TIC")) << "nothing was done";
    }
}

TEST(QuietRun, AnUneventfulQuietRunPrintsNothingAndEndsWithZero) {
    ScratchBbs bbs;
    lay_out_uneventful(bbs);
    ProgramResult run = run_program(bbs, {"-q"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(bbs.exists(bbs.host("c/files/news/news.txt")));
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "E.TIC"));
}

TEST(QuietRun, ADryRunSaysSoFirstAndLastAlsoWhenQuiet) {
    const std::string first = "Dry run: nothing is changed; each TIC shows what a run would do.\n";
    const std::string last = "Dry run ended: nothing was changed.\n";
    for (bool eventful : {false, true}) {
        for (const char* option : {"-q", ""}) {
            SCOPED_TRACE(std::string(eventful ? "eventful " : "uneventful ") + option);
            ScratchBbs bbs;
            eventful ? lay_out_eventful(bbs) : lay_out_uneventful(bbs);
            const TreeSnapshot before = whole_tree(bbs);
            std::vector<std::string> arguments = {"--dry-run"};
            if (*option != '\0')
                arguments.push_back(option);
            ProgramResult run = run_program(bbs, arguments);
            EXPECT_EQ(run.status, eventful ? 1 : 0);
            EXPECT_TRUE(run.output.starts_with(first)) << run.output;
            EXPECT_TRUE(run.output.ends_with(last)) << run.output;
            if (!eventful && *option != '\0') {
                EXPECT_EQ(run.output, first + last);
            }
            EXPECT_EQ(run.errors, "") << "a dry run logs nothing";
            EXPECT_EQ(joined(snapshot_differences(before, whole_tree(bbs))), "");
        }
    }
}

namespace {

// Two area lines and two TICs whose files are imported: a run that holds the screen pauses four
// times.
void lay_out_two_imports(const ScratchBbs& bbs) {
    bbs.write_config();
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\nOTHER=FNEWS /1/0/0\n");
    for (const char* name : {"ONE", "TWO"}) {
        bbs.write(bbs.import_dir() / (std::string(name) + ".TXT"), name);
        bbs.write_tic(std::string(name) + ".TIC", tic_for(std::string(name) + ".TXT"));
    }
}

}  // namespace

TEST(QuietRun, OnlyAWatchedTerminalIsHeldForReading) {
    static const struct {
        const char* what;
        bool terminal;
        bool quiet, no_pause;
        std::vector<int> pauses;  // asked for, in seconds
    } cases[] = {
        {"terminal", true, false, false, {1, 1, 3, 3}},
        {"terminal, -q", true, true, false, {}},
        {"terminal, --no-pause", true, false, true, {}},
        {"file", false, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.quiet = c.quiet;
        options.no_pause = c.no_pause;
        ScratchBbs bbs;
        lay_out_two_imports(bbs);
        bbs.start();
        int status = -1;
        if (c.terminal) {
            StdoutOnTerminal terminal;
            ASSERT_TRUE(terminal.on());
            status = run_in_process(options);
        } else {
            StdoutCapture capture((bbs.root() / "stdout").string());
            status = run_in_process(options);
        }
        console_set_quiet(false);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(bbs.pauses, c.pauses);
        EXPECT_TRUE(bbs.exists(bbs.host("c/files/news/two.txt"))) << "the run did its work";
    }
}

// The program itself on a terminal: were it to hold the screen, the two area lines and four TICs
// would keep it 14 seconds.
TEST(QuietRun, TheProgramOnATerminalDoesNotSleepWithQuietOrNoPause) {
    for (const char* option : {"-q", "--no-pause"}) {
        SCOPED_TRACE(option);
        ScratchBbs bbs;
        lay_out_two_imports(bbs);
        for (const char* name : {"THREE", "FOUR"}) {
            bbs.write(bbs.import_dir() / (std::string(name) + ".TXT"), name);
            bbs.write_tic(std::string(name) + ".TIC", tic_for(std::string(name) + ".TXT"));
        }
        const auto start = std::chrono::steady_clock::now();
        ProgramResult run = run_program(bbs, {option}, {}, ProgramOutput::terminal);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(bbs.exists(bbs.host("c/files/news/four.txt")));
        EXPECT_LT(elapsed, std::chrono::seconds(7));
    }
}
