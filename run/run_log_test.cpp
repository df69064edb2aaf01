/*
 * Checks the log's exact text in a scratch file and the alerts on the captured console. The
 * fixture gives each test a fresh scratch tree and a fixed time zone, then restores the
 * process-wide state it changed. The expected time stamps need a clock that stands still at one
 * known moment.
 */
#include "run/run_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "console/console.h"
#include "import/import_pass.h"
#include "testsupport/scratch_bbs.h"

namespace {

// The log at a Linux path of the scratch tree, in a fixed time zone with an offset.
class RunLog : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* zone = getenv("TZ");
        // Copied, not kept as a pointer, because the setenv below may overwrite or free what
        // getenv returned.
        saved_zone = zone ? zone : "";
        // Kept apart from the saved text: an unset TZ means the system's local zone, an empty one
        // means UTC, so TearDown must tell them apart.
        had_zone = zone != nullptr;
        // POSIX counts hours west of Greenwich, so "CET-1" is one hour ahead of UTC and the stamps
        // end in +01:00. It names no summer time.
        setenv("TZ", "CET-1", 1);
        tzset();
        bbs.start();
        log_file = (bbs.root() / "kestran.log").string();
    }
    void TearDown() override {
        // The open log and the quiet flag live outside the fixture and would otherwise carry over
        // into the next test.
        close_run_log();
        console_set_quiet(false);
        if (had_zone)
            setenv("TZ", saved_zone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Reads kestran.log in the scratch root, even when a test has pointed log_file elsewhere.
    std::string log() const { return bbs.read(bbs.root() / "kestran.log"); }

    ScratchBbs bbs;
    std::string log_file;  // as LOGFILE= gives it
    std::string saved_zone;
    bool had_zone = false;
};

}  // namespace

TEST_F(RunLog, OneLinePerEventWithLocalTimeLevelAndTheFieldsPresent) {
    open_run_log(log_file);
    log_event(LogLevel::info, "FOO.TIC", "FOO.ZIP", "FIDONEWS", "imported into FNEWS");
    log_event(LogLevel::warning, "", "BAR.ZIP", "", "waiting");
    log_event(LogLevel::error, "X.TIC", "", "NETMAIL", "set aside\r\n\x1b[2Jfake line");
    // Written to the log as UTF-8: byte 82 becomes U+00E9, C9 becomes U+2554 and CD becomes
    // U+2550.
    log_event(LogLevel::info, "", "", "", "caf\x82 \xC9\xCD");  // code page 437 bytes
    // 2025-12-22 10:40:00 UTC is 11:40 in CET.
    EXPECT_EQ(log(),
              "2025-12-22T11:40:00+01:00 info tic=FOO.TIC file=FOO.ZIP area=FIDONEWS imported "
              "into FNEWS\n"
              "2025-12-22T11:40:00+01:00 warning file=BAR.ZIP waiting\n"
              "2025-12-22T11:40:00+01:00 error tic=X.TIC area=NETMAIL set aside???[2Jfake line\n"
              "2025-12-22T11:40:00+01:00 info caf\u00E9 \u2554\u2550\n");
    // Without echo_problems, warnings and errors go to the log alone; the console stays empty.
    EXPECT_EQ(bbs.console, "");
}

TEST_F(RunLog, AppendsToWhatIsThereAndEndsWithTheCounts) {
    // This line has to survive the open, which must append and not truncate.
    bbs.write(bbs.root() / "kestran.log", "an older run\n");
    open_run_log(log_file);
    log_run_start("C:\\BBS\\", "D:\\FIDO\\IN\\");
    PassCounts counts;
    counts.tics = 7;
    counts.imported = 2;
    counts.waiting = 1;
    counts.full = 1;
    counts.not_carried = 1;
    counts.set_aside = 1;
    counts.refused = 1;
    counts.kept = 1;
    // Status 1 turns the last line into a warning. The signal number keeps its default 0, so the
    // line says "run ended" and names no signal.
    log_run_end(counts, 1);
    close_run_log();
    log_event(LogLevel::info, "", "", "", "after the close: not written");
    EXPECT_EQ(log(),
              std::string("an older run\n") +
                  "2025-12-22T11:40:00+01:00 info run started: KESTRAN " + kVersionText +
                  " in C:\\BBS\\, import directory D:\\FIDO\\IN\\\n"
                  "2025-12-22T11:40:00+01:00 warning run ended with status 1: 7 TICs "
                  "read, 2 imported, 1 waiting for their file, 1 for a full directory, 1 for "
                  "areas not carried, 1 "
                  "set aside, 1 refused, 1 kept for the sysop, 0 with archiver trouble\n");
}

TEST_F(RunLog, ALogThatCannotBeWrittenWarnsOnceAlsoWhenQuiet) {
    console_set_quiet(true);
    log_file = "/dev/full";  // opens, but every write fails as on a full disk
    open_run_log(log_file);
    log_event(LogLevel::info, "A.TIC", "", "", "one");
    // This write fails as well, but the alert was already shown for the line before it.
    log_event(LogLevel::info, "B.TIC", "", "", "two");
    EXPECT_EQ(bbs.console,
              "\x1b[0;1;34mThe log '/dev/full' cannot be written: No space left on device; the "
              "import goes on without it.\r\n");

    bbs.console.clear();
    // The parent directory does not exist, so this time the open itself fails. No write is then
    // tried, which is why only the "cannot be opened" alert may appear.
    log_file = (bbs.root() / "missing" / "kestran.log").string();
    open_run_log(log_file);
    log_event(LogLevel::info, "A.TIC", "", "", "one");
    EXPECT_NE(bbs.console.find("cannot be opened"), std::string::npos) << bbs.console;
    EXPECT_EQ(bbs.console.find("cannot be written"), std::string::npos);

    bbs.console.clear();
    log_file = "";
    open_run_log(log_file);
    log_event(LogLevel::info, "A.TIC", "", "", "one");
    EXPECT_EQ(bbs.console, "") << "LOGFILE= with nothing: no log, and no warning";
}
