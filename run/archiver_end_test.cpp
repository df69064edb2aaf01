// Archivers end with their import, as the real program runs them: what an archiver leaves running
// is ended with it, each archive is unpacked in a directory of its own that no leftover of another
// run or user can block, a dry run unpacks outside the BBS's tree, and a termination signal ends
// the archiver and the run at a point from which the next run reaches what one undisturbed run
// would have left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/archives.h"
#include "testsupport/process_runs.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

std::string tic_for(const std::string& file) {
    return "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n";
}

// The archiver tools/<name> (a shell script) for ZIP, FNEWS in C:\FILES\NEWS\, and a log.
void lay_out(ScratchBbs& bbs, const std::string& archiver, const std::string& script) {
    bbs.write_config({{"ZIP", archiver + " %1"}});
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings(
        "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\nLOGFILE=C:\\BBS\\IMPORT.LOG\n"
        "ARCHIVERS=CONFIGURED\n");
    bbs.write(bbs.host("tools/" + archiver), "#!/bin/sh\n" + script);
    fs::permissions(bbs.host("tools/" + archiver), fs::perms::owner_all);
}

void send_zip(ScratchBbs& bbs, const std::string& tic, const std::string& file,
              const std::vector<ArchiveMember>& members) {
    ASSERT_TRUE(make_zip(bbs.import_dir() / file, members));
    bbs.write_tic(tic, tic_for(file));
}

std::string tools_path(const ScratchBbs& bbs) {
    return bbs.host("tools").string() + ":/usr/bin:/bin";
}

// The descriptions of the listing's entries by name, in listing order.
std::vector<std::pair<std::string, std::string>> listed(const ScratchBbs& bbs) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const ListingEntry& entry : parse_listing(bbs.read(bbs.data() / "FNEWS.dir")).entries)
        entries.emplace_back(entry.file_name, entry.description);
    return entries;
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(directory))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> scratch_directories(const ScratchBbs& bbs) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(bbs.data()))
        if (name.starts_with("kestran-"))
            found.push_back(name);
    return found;
}

// Whether a process that appends to the file every 50 ms still does.
bool still_beating(const fs::path& beat) {
    const auto size_before = fs::exists(beat) ? fs::file_size(beat) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto size_after = fs::exists(beat) ? fs::file_size(beat) : 0;
    return size_after != size_before;
}

}  // namespace

TEST(ArchiverEnd, ADaemonTheArchiverStartsEndsWithItAndGivesNoLaterArchiveItsText) {
    if (!require_tool("unzip") || !require_tool("setsid"))
        return;
    ScratchBbs bbs;
    const fs::path beat = bbs.host("beat");
    const fs::path ready = bbs.host("daemon-ready");
    // For DAEMON.ZIP the archiver leaves a daemon in a session of its own (and waits until it is
    // there), which soon writes a FILE_ID.DIZ into the directory it was started in, again and
    // again; the other archives are unpacked a moment later.
    lay_out(bbs, "daemonzip",
            "case \"$1\" in *DAEMON.ZIP)\n"
            "  setsid sh -c ': > \"" +
                ready.string() +
                "\"; sleep 0.5; while :; do printf \"Daemon text\\r\\nmore\\r\\n\" > FILE_ID.DIZ; "
                "echo x >> \"" +
                beat.string() +
                "\"; sleep 0.05; done' </dev/null >/dev/null 2>&1 &\n"
                "  while [ ! -e '" +
                ready.string() +
                "' ]; do sleep 0.01; done\n"
                "  exit 0;;\n"
                "esac\n"
                "sleep 0.8\n"
                "exec unzip -qq -o -C \"$@\"\n");
    send_zip(bbs, "A1.TIC", "DAEMON.ZIP", {{"README.TXT", "the daemon's archive\n", ""}});
    send_zip(bbs, "A2.TIC", "LATER1.ZIP", {{"README.TXT", "no description here\n", ""}});
    send_zip(bbs, "A3.TIC", "LATER2.ZIP",
             {{"FILE_ID.DIZ", "Later two news\r\nits own text\r\n", ""}});

    ProgramResult result = run_program(bbs, {}, {"PATH=" + tools_path(bbs)});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(still_beating(beat)) << "the daemon outlived the run";
    EXPECT_EQ(listed(bbs), (std::vector<std::pair<std::string, std::string>>{
                               {"DAEMON  .ZIP", "The file DAEMON.ZIP"},
                               {"LATER1  .ZIP", "The file LATER1.ZIP"},
                               {"LATER2  .ZIP", "Later two news"}}))
        << result.output;
    ParsedExt ext = parse_ext(bbs.read(bbs.data() / "FNEWS.ext"));
    ASSERT_EQ(ext.entries.size(), 1u);
    EXPECT_EQ(ext.entries[0].second, "its own text\r\n");
    EXPECT_EQ(scratch_directories(bbs), std::vector<std::string>{});
}

// SIGTERM, SIGINT and SIGHUP while an archiver works: it is ended, the imports not begun are left,
// the log's last line names the signal, and the program exits with 128 + the signal's number. The
// next run imports everything.
TEST(ArchiverEnd, ATerminationSignalEndsTheArchiverAndTheRunAndTheNextRunCompletesIt) {
    if (!require_tool("unzip"))
        return;
    static const struct {
        int signal_number;
        const char* name;
        int status;
    } cases[] = {
        {SIGTERM, "SIGTERM", 143},
        {SIGINT, "SIGINT", 130},
        {SIGHUP, "SIGHUP", 129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchBbs bbs;
        const fs::path hang = bbs.host("hang");
        const fs::path started = bbs.host("archiver-started");
        const fs::path beat = bbs.host("beat");
        // While the file hang exists the archiver never ends (and says it has begun).
        lay_out(bbs, "hangzip",
                "if [ -e '" + hang.string() + "' ]; then\n  : > '" + started.string() +
                    "'\n  while :; do echo x >> '" + beat.string() +
                    "'; sleep 0.05; done\nfi\nexec unzip -qq -o -C \"$@\"\n");
        bbs.write(hang, "");
        bbs.write(bbs.import_dir() / "NEWS.TXT", "plain news\n");
        bbs.write_tic("A1.TIC", tic_for("NEWS.TXT"));
        send_zip(bbs, "A2.TIC", "HANG.ZIP", {{"FILE_ID.DIZ", "Hang news\r\nlong text\r\n", ""}});
        const std::vector<std::string> inbound = names_in(bbs.import_dir());

        ProgramRun run{KESTRAN_BINARY,
                       {{'C', bbs.host("c")}, {'D', bbs.host("d")}},
                       bbs.bbs(),
                       tools_path(bbs),
                       bbs.host("first.out")};
        const auto start = std::chrono::steady_clock::now();
        pid_t child = start_program(run);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(wait_while_running(
            child, [&] { return fs::exists(started); }, std::chrono::seconds(20)))
            << file_text(run.output);
        kill(child, c.signal_number);
        ProgramEnd end = wait_program(child);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        const std::string output = file_text(run.output);
        EXPECT_TRUE(end.exited) << output;
        EXPECT_EQ(end.status, c.status) << output;
        EXPECT_FALSE(still_beating(beat)) << "the archiver outlived the run";
        EXPECT_NE(
            output.find(std::string("Stopped by ") + c.name + ": 1 planned import(s) not begun"),
            std::string::npos)
            << output;
        EXPECT_EQ(output.find("No more TIC's"), std::string::npos) << output;
        const std::string log = bbs.read(bbs.bbs() / "import.log");
        EXPECT_NE(log.find(std::string("run ended by signal ") + c.name + " with status " +
                           std::to_string(c.status) + ": 2 TICs read, 0 imported"),
                  std::string::npos)
            << log;
        EXPECT_EQ(names_in(bbs.import_dir()), inbound) << "every TIC and file waits";
        EXPECT_EQ(scratch_directories(bbs), std::vector<std::string>{});
        EXPECT_FALSE(bbs.exists(bbs.data() / "kestran.jnl"));
        EXPECT_TRUE(listed(bbs).empty());

        fs::remove(hang);
        ProgramResult next = run_program(bbs, {}, {"PATH=" + tools_path(bbs)});
        EXPECT_EQ(next.status, 0) << next.output;
        EXPECT_EQ(listed(bbs),
                  (std::vector<std::pair<std::string, std::string>>{
                      {"NEWS    .TXT", "The file NEWS.TXT"}, {"HANG    .ZIP", "Hang news"}}))
            << next.output;
        ParsedExt ext = parse_ext(bbs.read(bbs.data() / "FNEWS.ext"));
        ASSERT_EQ(ext.entries.size(), 1u);
        EXPECT_EQ(ext.entries[0].second, "long text\r\n");
        EXPECT_TRUE(names_in(bbs.import_dir()).empty());
        EXPECT_EQ(bbs.read(bbs.host("c/files/news/news.txt")), "plain news\n");
        EXPECT_TRUE(bbs.exists(bbs.host("c/files/news/hang.zip")));
    }
}

// Scratch directories that runs which died left in the data directory: the running user's are
// removed; another user's stay and are in no archive's way. As root the test runs the program as
// nobody, the others being root's with mode 0, which nobody can neither enter nor remove.
TEST(ArchiverEnd, ScratchDirectoriesLeftByEarlierRunsBlockNothing) {
    if (!require_tool("unzip"))
        return;
    ScratchBbs bbs;
    lay_out(bbs, "plainzip", "exec unzip -qq -o -C \"$@\"\n");
    send_zip(bbs, "A1.TIC", "NEWS.ZIP", {{"FILE_ID.DIZ", "Fresh news\r\nfresh text\r\n", ""}});
    const bool as_nobody = geteuid() == 0 && fs::exists("/usr/bin/setpriv");
    // The running user's: the fixed directory of an earlier version, a new one of a killed run.
    const std::vector<std::string> own = {"KESTRAN.TMP", "kestran-Ab12Cd"};
    const std::vector<std::string> others = {"kestran-Zz99Zz", "kestran.tmp"};  // sorted
    for (const std::string& name : own)
        bbs.write(bbs.data() / name / "FILE_ID.DIZ", "Stale news\r\nstale text\r\n");
    if (as_nobody) {
        for (const auto& item : fs::recursive_directory_iterator(bbs.root()))
            ASSERT_EQ(lchown(item.path().c_str(), kNobody, kNobody), 0) << item.path();
        ASSERT_EQ(lchown(bbs.root().c_str(), kNobody, kNobody), 0);
        for (const std::string& name : others)
            bbs.write(bbs.data() / name / "FILE_ID.DIZ", "Other news\r\nother text\r\n");
    }
    for (const std::string& name : own)
        chmod((bbs.data() / name).c_str(), 0);
    for (const std::string& name : as_nobody ? others : std::vector<std::string>{})
        chmod((bbs.data() / name).c_str(), 0);

    int status = -1;
    if (as_nobody) {
        const fs::path wrapper = bbs.host("as-nobody");
        bbs.write(wrapper, "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                               std::string(KESTRAN_BINARY) + "'\n");
        fs::permissions(wrapper, fs::perms::owner_all);
        ProgramRun run{wrapper,
                       {{'C', bbs.host("c")}, {'D', bbs.host("d")}},
                       bbs.bbs(),
                       tools_path(bbs),
                       bbs.host("stdout")};
        ProgramEnd end = wait_program(start_program(run));
        status = end.exited ? end.status : -1;
    } else {
        status = run_program(bbs, {}, {"PATH=" + tools_path(bbs)}).status;
    }
    const std::string output = bbs.read(bbs.host("stdout"));
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(listed(bbs),
              (std::vector<std::pair<std::string, std::string>>{{"NEWS    .ZIP", "Fresh news"}}))
        << output;
    std::vector<std::string> left;
    for (const std::string& name : names_in(bbs.data()))
        if (name.starts_with("kestran-") || name == "kestran.tmp" || name == "KESTRAN.TMP")
            left.push_back(name);
    EXPECT_EQ(left, as_nobody ? others : std::vector<std::string>{});
    for (const std::string& name : as_nobody ? others : std::vector<std::string>{}) {
        chmod((bbs.data() / name).c_str(), 0700);
        EXPECT_EQ(bbs.read(bbs.data() / name / "FILE_ID.DIZ"), "Other news\r\nother text\r\n");
    }
}

// A dry run unpacks in the system's directory for temporary files: nothing in the BBS's tree is
// made, not even for a moment, and nothing stays in the temporary directory.
TEST(ArchiverEnd, ADryRunUnpacksOutsideTheBbsTree) {
    if (!require_tool("unzip"))
        return;
    ScratchBbs bbs;
    const fs::path where = bbs.host("archiver-directories");
    lay_out(bbs, "pwdzip", "pwd >> '" + where.string() + "'\nexec unzip -qq -o -C \"$@\"\n");
    send_zip(bbs, "A1.TIC", "NEWS.ZIP", {{"FILE_ID.DIZ", "Dry news\r\ndry text\r\n", ""}});
    const fs::path temporary = bbs.host("tmp");
    fs::create_directories(temporary);
    const std::vector<fs::path> outside = {bbs.host("stdout"), bbs.host("stderr"), temporary,
                                           where};
    const TreeSnapshot before = snapshot_tree(bbs.root(), outside);

    ProgramResult result = run_program(bbs, {"--dry-run"},
                                       {"PATH=" + tools_path(bbs), "TMPDIR=" + temporary.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("as \"Dry news\""), std::string::npos) << result.output;
    const std::string directory = bbs.read(where);
    EXPECT_EQ(directory.rfind(fs::canonical(temporary).string() + "/kestran-", 0), 0u) << directory;
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_EQ(snapshot_differences(before, snapshot_tree(bbs.root(), outside)),
              std::vector<std::string>{});
}
