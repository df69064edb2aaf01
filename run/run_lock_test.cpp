// Two runs on one tree, as a mailer hook and cron start them: the second waits for the first and
// says so, gives up after its limit having touched nothing, and goes on as soon as the first dies,
// however it dies. Nothing of the lock is ever left in the mailer's inbound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "import/import_pass.h"
#include "platform/dos.h"
#include "run/run.h"
#include "testsupport/in_process_run.h"
#include "testsupport/lock_holder.h"
#include "testsupport/process_runs.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

// Only the opening of the waiting message, since the limit that follows it varies with the tuning.
// If the message's wording changes, this must change too: the check that a free run does not wait
// would otherwise pass on any output.
const std::string kWaiting = "Another KESTRAN run is working on these directories; waiting for it";

std::string tic_for(const std::string& file) {
    return "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n";
}

// Lays out one TIC that can be imported: its area tag FIDONEWS has a settings line leading to
// FNEWS, and FNEWS has a directory. Each pair in archivers is an archive type and its command
// line.
void lay_out(ScratchBbs& bbs, const std::string& file,
             const std::vector<std::pair<std::string, std::string>>& archivers = {}) {
    bbs.write_config(archivers);
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    bbs.write(bbs.import_dir() / file, "the content of " + file + "\n");
    bbs.write_tic("NEWS.TIC", tic_for(file));
}

// Paths in skipped are those a run is expected to write, such as its output and log; a difference
// anywhere else counts as touched.
TreeSnapshot whole_tree(const ScratchBbs& bbs, const std::vector<fs::path>& skipped = {}) {
    return snapshot_tree(bbs.root(), skipped);
}

// The scratch directories in the data directory: a run makes one for each archive.
std::vector<fs::path> scratch_directories(const ScratchBbs& bbs) {
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(bbs.data()))
        if (item.path().filename().string().starts_with("kestran-"))
            found.push_back(item.path());
    return found;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PassTuning lock_wait(int seconds) {
    PassTuning tuning;
    tuning.lock_wait_seconds = seconds;
    return tuning;
}

}  // namespace

TEST(RunLock, AWaiterGivesUpAfterItsLimitHavingTouchedNothingWithStatusThree) {
    // Either directory held is enough to keep a run out.
    for (const char* held : {"d/fido/in", "c/bbs/data"}) {
        SCOPED_TRACE(held);
        ScratchBbs bbs;
        // Needed by the test that runs inside this process; the tests that start the program hand
        // it its drives through ProgramRun instead.
        bbs.start();
        lay_out(bbs, "NEWS.TXT");
        const TreeSnapshot before = whole_tree(bbs);
        const PassTuning short_wait = lock_wait(1);
        {
            LockHolder holder(bbs.host(held));
            // Without a holder the run would simply import, and the failures below would point at
            // the wrong cause.
            ASSERT_GT(holder.pid, 0);
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(run_in_process({}, short_wait), kStatusLockTimedOut);
            // Text still buffered would be missing from bbs.console, and the check that NEWS.TIC
            // is not named would then pass for nothing.
            dos_console_flush();
            // Slightly under the limit of one second, to leave room for timer rounding.
            EXPECT_GE(seconds_since(start), 0.9) << "it waited";
            EXPECT_NE(bbs.console.find(kWaiting), std::string::npos) << bbs.console;
            EXPECT_NE(bbs.console.find("The other run did not finish in time; nothing was done."),
                      std::string::npos)
                << bbs.console;
            EXPECT_EQ(bbs.console.find("NEWS.TIC"), std::string::npos) << "no TIC was read";
            EXPECT_EQ(joined(snapshot_differences(before, whole_tree(bbs))), "");
        }
        // The holder is gone: the next run goes straight in, and leaves nothing in the inbound.
        bbs.console.clear();
        // The TIC the first attempt left alone is imported now. The console was cleared because
        // that attempt's waiting message would fail the next check.
        EXPECT_EQ(run_in_process({}, short_wait), kStatusClean);
        dos_console_flush();
        EXPECT_EQ(bbs.console.find(kWaiting), std::string::npos) << bbs.console;
        EXPECT_TRUE(bbs.exists(bbs.host("c/files/news/news.txt")));
        EXPECT_TRUE(fs::is_empty(bbs.import_dir()));
    }
}

TEST(RunLock, ARunKilledOutrightLetsTheWaitingRunGoOn) {
    // Killing the first run leaves its archiver without a parent; this process takes it over so
    // that wait_for_orphans can collect it at the end.
    adopt_orphans();
    ScratchBbs bbs;
    // The archiver of the first run hangs (and tells its pid); the second run's returns at once.
    const fs::path tools = bbs.host("tools");
    const fs::path started = bbs.host("archiver-started");
    // The marker file tells the two calls apart. The pid is written under another name and moved
    // into place, so whoever sees the marker can read a whole pid. exec keeps that pid for the
    // sleep, so killing it ends the sleep itself.
    bbs.write(tools / "slowzip",
              "#!/bin/sh\n"
              "if [ ! -e '" +
                  started.string() +
                  "' ]; then\n"
                  "  echo $$ > '" +
                  started.string() + ".new' && mv '" + started.string() + ".new' '" +
                  started.string() +
                  "'\n"
                  "  exec sleep 60\n"
                  "fi\n"
                  "printf 'Slow news\\r\\nits second line\\r\\n' > FILE_ID.DIZ\n");
    fs::permissions(tools / "slowzip", fs::perms::owner_all);
    lay_out(bbs, "NEWS.ZIP", {{"ZIP", "slowzip %1"}});
    // Besides the outputs: the log of both runs (and the first run's scratch directory, below).
    std::vector<fs::path> outputs = {bbs.host("first.out"), bbs.host("second.out"), started,
                                     bbs.bbs() / "kestran.log"};
    const TreeSnapshot before = whole_tree(bbs, outputs);

    ProgramRun run{KESTRAN_BINARY,
                   {{'C', bbs.host("c")}, {'D', bbs.host("d")}},
                   bbs.bbs(),
                   tools.string() + ":/usr/bin:/bin",
                   bbs.host("first.out")};
    pid_t first = start_program(run);
    ASSERT_GT(first, 0);
    // The second run may start only once the first is inside its archiver and so holds the lock;
    // started earlier, it might get the lock first.
    ASSERT_TRUE(wait_while_running(
        first, [&] { return fs::exists(started); }, std::chrono::seconds(20)))
        << file_text(run.output);
    // The lambdas and messages below read run.output when they are used, so from here on they
    // follow the second run's file.
    run.output = bbs.host("second.out");
    pid_t second = start_program(run);
    ASSERT_GT(second, 0);

    // The sysop learns of the wait while it lasts, not once it is over.
    EXPECT_TRUE(wait_while_running(
        second, [&] { return file_text(run.output).find(kWaiting) != std::string::npos; },
        std::chrono::seconds(20)))
        << file_text(run.output);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(still_running(second)) << "the second run waits: " << file_text(run.output);
    const std::vector<fs::path> first_scratch = scratch_directories(bbs);
    EXPECT_EQ(first_scratch.size(), 1u) << "the first run's, its archiver working in it";
    // Made after the first snapshot was taken, so it would show up as a difference unless skipped.
    outputs.insert(outputs.end(), first_scratch.begin(), first_scratch.end());
    EXPECT_EQ(joined(snapshot_differences(before, whole_tree(bbs, outputs))), "")
        << "neither run left anything of a lock, nor began an import";

    // SIGKILL cannot be caught, so the first run cleans up nothing. It must die before its
    // archiver does: otherwise it would see the archiver end and carry on with the import.
    kill(first, SIGKILL);
    ProgramEnd first_end = wait_program(first);
    EXPECT_EQ(first_end.signal, SIGKILL);
    pid_t archiver = std::stoi(file_text(started));
    kill(archiver, SIGKILL);

    // The condition is never true, so this returns when the second run ends or after 30 seconds. A
    // run still going then is killed, which keeps wait_program from blocking and fails the exited
    // check.
    wait_while_running(
        second, [] { return false; }, std::chrono::seconds(30));
    if (still_running(second))
        kill(second, SIGKILL);
    ProgramEnd second_end = wait_program(second);
    wait_for_orphans();
    const std::string output = file_text(run.output);
    EXPECT_TRUE(second_end.exited);
    EXPECT_EQ(second_end.status, 0) << output;
    // The program is started without any tuning, so this is the default limit.
    EXPECT_NE(output.find(kWaiting + " (at most 10 minutes)."), std::string::npos) << output;
    EXPECT_NE(output.find("File 'NEWS.ZIP' Uploaded."), std::string::npos) << output;

    EXPECT_TRUE(fs::is_empty(bbs.import_dir())) << "TIC and file gone, and no lock file";
    EXPECT_EQ(scratch_directories(bbs), std::vector<fs::path>{})
        << "the dead run's scratch directory is removed";
    ParsedListing listing = parse_listing(bbs.read(bbs.data() / "FNEWS.dir"));
    ASSERT_EQ(listing.entries.size(), 1u);
    // The first line of the FILE_ID.DIZ that slowzip writes, not the TIC's "The file NEWS.ZIP":
    // the second run really called the archiver.
    EXPECT_EQ(listing.entries[0].description, "Slow news");
    EXPECT_EQ(bbs.read(bbs.host("c/files/news/news.zip")), "the content of NEWS.ZIP\n");
}

TEST(RunLock, ATerminationSignalEndsTheWaitAtOnceHavingTouchedNothing) {
    ScratchBbs bbs;
    lay_out(bbs, "NEWS.TXT");
    // Replaces the settings lay_out wrote, adding a log whose name appears in lower case on the
    // host.
    bbs.write_settings(
        "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\nLOGFILE=C:\\BBS\\IMPORT.LOG\n");
    const std::vector<fs::path> outputs = {bbs.host("run.out"), bbs.bbs() / "import.log"};
    const TreeSnapshot before = whole_tree(bbs, outputs);
    LockHolder holder(bbs.data());
    ASSERT_GT(holder.pid, 0);
    ProgramRun run{KESTRAN_BINARY,
                   {{'C', bbs.host("c")}, {'D', bbs.host("d")}},
                   bbs.bbs(),
                   "/usr/bin:/bin",
                   bbs.host("run.out")};
    pid_t child = start_program(run);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(wait_while_running(
        child, [&] { return file_text(run.output).find(kWaiting) != std::string::npos; },
        std::chrono::seconds(20)))
        << file_text(run.output);
    const auto start = std::chrono::steady_clock::now();
    kill(child, SIGTERM);
    ProgramEnd end = wait_program(child);
    EXPECT_LT(seconds_since(start), 2.0) << "it did not wait out its ten minutes";
    EXPECT_TRUE(end.exited);
    // 128 + 15, kStatusSignalBase plus SIGTERM's number. The program returns this itself, hence
    // exited rather than killed by the signal.
    EXPECT_EQ(end.status, 143);
    const std::string output = file_text(run.output);
    EXPECT_NE(output.find("Stopped by SIGTERM while waiting; nothing was done."), std::string::npos)
        << output;
    // The log is opened before the pass asks for the lock, so even a run that never got in records
    // its end.
    EXPECT_NE(bbs.read(bbs.bbs() / "import.log")
                  .find("run ended by signal SIGTERM with status 143: 0 TICs read"),
              std::string::npos);
    EXPECT_EQ(joined(snapshot_differences(before, whole_tree(bbs, outputs))), "");
}
