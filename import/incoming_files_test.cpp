// The incoming file as the program takes it: the file checked is the file placed, whatever another
// process does to its name meanwhile; a journal completes only its own import; an I/O error keeps
// the TIC for one more run that then ends as an undisturbed run does; one file has one owner a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "import/crc32.h"
#include "platform/testing/faults.h"
#include "testsupport/archives.h"
#include "testsupport/in_process_run.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCrashStatus = 86;
const std::string kSecret = "the sysop's secret, readable by KESTRAN's user only\n";
const std::string kSettings =
    "IMPORTDIR=D:\\FIDO\\IN\nREPLACE=1\nFIDONEWS=FNEWS /1/0/0\nNODEDIFF=NODES /1/0/0\n";

std::string crc_line(const std::string& bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "Crc %08X\r\n", crc32_update(0, bytes.data(), bytes.size()));
    return text;
}

std::string tic(const std::string& area, const std::string& file, const std::string& extra = "") {
    return "Area " + area + "\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n" + extra;
}

fs::path secret_path(const ScratchBbs& bbs) {
    return bbs.host("c/private/secret.txt");
}

// The BBS with two areas and their download paths; the secret lies on drive C outside them, mode
// 0600.
void lay_out(const ScratchBbs& bbs) {
    bbs.write_config({{"ZIP", "unzip-quiet -qq -o -C %1"}});
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}, {"NODES", "C:\\FILES\\NODES\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    fs::create_directories(bbs.host("c/files/nodes"));
    fs::create_directories(bbs.import_dir());
    bbs.write_settings(kSettings);
    bbs.write(secret_path(bbs), kSecret);
    fs::permissions(secret_path(bbs), fs::perms::owner_read | fs::perms::owner_write);
}

fs::path news(const ScratchBbs& bbs, const std::string& name) {
    return bbs.host("c/files/news") / name;
}

DriveRoots drives_of(const ScratchBbs& bbs) {
    return {{'C', bbs.host("c")}, {'D', bbs.host("d")}};
}

// Every file of the download paths and the data directory whose bytes hold the secret.
std::vector<std::string> secret_published(const ScratchBbs& bbs) {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : snapshot_tree(bbs.host("c"), {secret_path(bbs)}))
        if (bytes.find("secret") != std::string::npos)
            found.push_back(name);
    return found;
}

// A file of the tree by its name in any case (a new file is created lower-cased).
fs::path in_any_case(const fs::path& directory, const std::string& name) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error))
        if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0)
            return entry.path();
    return directory / name;
}

std::vector<ListingEntry> listed(const ScratchBbs& bbs, const std::string& listing = "FNEWS.DIR") {
    return parse_listing(bbs.read(in_any_case(bbs.data(), listing))).entries;
}

// A process that keeps swapping the incoming file between its real bytes and a symbolic link to
// the secret, each swap one rename, until it is stopped.
pid_t start_swapping(const ScratchBbs& bbs, const std::string& name, const std::string& bytes) {
    const fs::path target = bbs.import_dir() / name;
    const fs::path link = bbs.import_dir() / ".swap-link";
    const fs::path real = bbs.import_dir() / ".swap-real";
    const fs::path secret = secret_path(bbs);
    pid_t child = fork();
    if (child != 0)
        return child;
    // Each state lasts about as long as a journal takes to be written, so that the file's name
    // often leads elsewhere between any two looks at it.
    constexpr useconds_t kStateMicroseconds = 700;
    for (;;) {
        std::error_code error;
        fs::remove(link, error);
        fs::create_symlink(secret, link, error);
        FILE* file = std::fopen(real.c_str(), "wb");
        if (file != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        fs::rename(link, target, error);
        usleep(kStateMicroseconds);
        fs::rename(real, target, error);
        usleep(kStateMicroseconds);
    }
}

void stop(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace

// A local user who can write the inbound swaps the file for a symbolic link to a file only
// KESTRAN's user may read, again and again while the program runs: the secret is never placed or
// listed, a matching Crc line notwithstanding, and what is listed is the file sent.
TEST(IncomingFiles, ASymbolicLinkSwappedInDuringTheRunIsNeverPublished) {
    // As long as the secret: no size tells the two apart.
    std::string bytes = "the file the link sent\n";
    bytes.resize(kSecret.size() - 1, '.');
    bytes += '\n';
    ScratchBbs bbs;
    lay_out(bbs);
    constexpr int kTries = 60;
    int imported = 0;
    int set_aside = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        fs::remove(in_any_case(bbs.import_dir(), "NEW.BAD"));
        bbs.write_tic("NEW.TIC", tic("FIDONEWS", "NEW.TXT", crc_line(bytes)));
        pid_t swapper = start_swapping(bbs, "NEW.TXT", bytes);
        ProgramResult run = run_program(bbs, {"-q"});
        stop(swapper);
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.output;
        EXPECT_EQ(joined(secret_published(bbs)), "");
        for (const ListingEntry& entry : listed(bbs))
            EXPECT_EQ(entry.size, bytes.size());
        if (bbs.exists(news(bbs, "new.txt"))) {
            EXPECT_EQ(bbs.read(news(bbs, "new.txt")), bytes);
            ++imported;
            fs::remove(news(bbs, "new.txt"));
            fs::remove(in_any_case(bbs.data(), "FNEWS.DIR"));
        }
        set_aside += bbs.exists(in_any_case(bbs.import_dir(), "NEW.BAD"));
    }
    std::printf("[ figures  ] %d tries: %d imported the file sent, %d set aside\n", kTries,
                imported, set_aside);
    EXPECT_GT(imported + set_aside, 0);
}

// A hard link in the inbound to a 0600 file is the file itself under a second name: it is not
// imported, its TIC is set aside with the reason, and the file stays where it is.
TEST(IncomingFiles, AHardLinkToAPrivateFileIsNotImported) {
    ScratchBbs bbs;
    lay_out(bbs);
    fs::create_hard_link(secret_path(bbs), bbs.import_dir() / "NEW.TXT");
    bbs.write_tic("NEW.TIC", tic("FIDONEWS", "NEW.TXT", crc_line(kSecret)));
    ProgramResult run = run_program(bbs);
    EXPECT_EQ(run.status, 1) << run.output << run.errors;
    EXPECT_NE(run.output.find("TIC 'NEW.TIC' refused: 'NEW.TXT' has 2 names (hard links); only a "
                              "file of one name is taken. Renamed to 'new.bad'"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(bbs.exists(in_any_case(bbs.import_dir(), "NEW.BAD")));
    EXPECT_EQ(bbs.read(bbs.import_dir() / "NEW.TXT"), kSecret);
    EXPECT_EQ(joined(secret_published(bbs)), "");
    EXPECT_TRUE(listed(bbs).empty());
}

// Two TICs of one run name one file, the first for an area carried, the second for one that is
// not: the first owns it; the second is set aside and never deletes it before it is placed.
TEST(IncomingFiles, AFileNamedByTwoTicsInOneRunHasOneOwner) {
    ScratchBbs bbs;
    lay_out(bbs);
    bbs.write(bbs.import_dir() / "NEW.TXT", "one file\n");
    bbs.write_tic("A.TIC", tic("FIDONEWS", "NEW.TXT"));
    bbs.write_tic("B.TIC", tic("WEATHER", "NEW.TXT"));
    ProgramResult run = run_program(bbs);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("TIC 'B.TIC' refused: its file 'NEW.TXT' is taken by TIC 'A.TIC' in "
                              "this run. Renamed to 'b.dup'"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(bbs.read(news(bbs, "new.txt")), "one file\n");
    ASSERT_EQ(listed(bbs).size(), 1u);
    EXPECT_EQ(listed(bbs)[0].file_name, listing_form("NEW", "TXT"));
    EXPECT_FALSE(bbs.exists(bbs.import_dir() / "NEW.TXT"));
    EXPECT_FALSE(bbs.exists(bbs.import_dir() / "A.TIC"));
    EXPECT_TRUE(bbs.exists(in_any_case(bbs.import_dir(), "B.DUP")));
}

// Replaces README takes out the entry and the file of that extension-less name.
TEST(IncomingFiles, AReplacedFileWithoutExtensionLeavesTheDownloadPath) {
    ScratchBbs bbs;
    lay_out(bbs);
    bbs.write(
        bbs.data() / "FNEWS.DIR",
        listing_file({{listing_form("README", ""), "Read me", "01/01/24", "2:280/1", 0, 1000, 7}},
                     1000));
    bbs.write(news(bbs, "README"), "read me");
    bbs.write(bbs.import_dir() / "NEW.TXT", "new\n");
    bbs.write_tic("NEW.TIC", tic("FIDONEWS", "NEW.TXT", "Replaces README\r\n"));
    ProgramResult run = run_program(bbs);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(bbs.exists(news(bbs, "README")));
    EXPECT_EQ(bbs.read(news(bbs, "new.txt")), "new\n");
    ASSERT_EQ(listed(bbs).size(), 1u);
    EXPECT_EQ(listed(bbs)[0].file_name, listing_form("NEW", "TXT"));
}

namespace {

// Runs the program in a child that is killed right after the journal of its first chunk is
// written, before the chunk changes anything: the earliest operation at which a crash leaves a
// journal. The tree is then as that run left it.
void run_killed_after_the_journal(ScratchBbs& bbs) {
    const fs::path saved = bbs.root() / "before-the-kill";
    fs::create_directories(saved);
    copy_tree(bbs.host("c"), saved / "c");
    copy_tree(bbs.host("d"), saved / "d");
    for (long operation = 1; operation < 2000; ++operation) {
        int status = run_in_child([&] {
            bbs.start();
            dos_crash_at_operation(operation, kCrashStatus);
            return run_in_process();
        });
        ASSERT_EQ(status, kCrashStatus) << "the run ended before it wrote a journal";
        if (fs::exists(in_any_case(bbs.data(), "KESTRAN.JNL")))
            return;
        fs::remove_all(bbs.host("c"));
        fs::remove_all(bbs.host("d"));
        copy_tree(saved / "c", bbs.host("c"));
        copy_tree(saved / "d", bbs.host("d"));
    }
    FAIL() << "no run left a journal";
}

}  // namespace

// The data directory is restored from a backup taken mid-run, after this year's NODEDIFF.A51 has
// replaced last year's: the old journal's import changes nothing and the run warns of it.
TEST(IncomingFiles, AStaleJournalRestoredFromABackupChangesNothing) {
    ScratchBbs bbs;
    lay_out(bbs);
    const std::string last_year = "last year's nodediff\n";
    const std::string this_year = "this year's nodediff, other bytes\n";
    bbs.write(bbs.import_dir() / "NODEDIFF.A51", last_year);
    bbs.write_tic("NODEDIFF.TIC", tic("NODEDIFF", "NODEDIFF.A51", crc_line(last_year)));
    run_killed_after_the_journal(bbs);
    const fs::path backup = bbs.root() / "backup";
    copy_tree(bbs.data(), backup);
    ASSERT_EQ(run_program(bbs, {"-q"}).status, 0);
    ASSERT_EQ(bbs.read(bbs.host("c/files/nodes/nodediff.a51")), last_year);

    bbs.write(bbs.import_dir() / "NODEDIFF.A51", this_year);
    bbs.write_tic("NODEDIFF.TIC", tic("NODEDIFF", "NODEDIFF.A51", crc_line(this_year)));
    ASSERT_EQ(run_program(bbs, {"-q"}).status, 0);
    ASSERT_EQ(bbs.read(bbs.host("c/files/nodes/nodediff.a51")), this_year);

    fs::remove_all(bbs.data());
    copy_tree(backup, bbs.data());
    const std::string restored_listing = bbs.read(in_any_case(bbs.data(), "NODES.DIR"));
    ProgramResult run = run_program(bbs);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("The journal's import of 'NODEDIFF.A51' (TIC 'NODEDIFF.TIC') is not "
                              "completed: its TIC 'D:\\FIDO\\IN\\NODEDIFF.TIC' is gone and its "
                              "file not in place."),
              std::string::npos)
        << run.output;
    EXPECT_EQ(bbs.read(bbs.host("c/files/nodes/nodediff.a51")), this_year);
    EXPECT_TRUE(bbs.read(in_any_case(bbs.data(), "NODES.DIR")) == restored_listing);
    EXPECT_FALSE(bbs.exists(in_any_case(bbs.data(), "KESTRAN.JNL")));
}

// Killed after the journal was written; the link then sends a file of that name anew with its
// TIC. The completion does not take the new bytes for the old record: the new TIC is handled
// afresh and its Crc checked.
TEST(IncomingFiles, AFileSentAnewAfterAKillIsHandledAfresh) {
    const std::string first = "the first bytes\n";
    const std::string second = "the bytes sent anew, longer than the first\n";
    for (bool crc_matches : {true, false}) {
        SCOPED_TRACE(crc_matches ? "the new Crc matches" : "the new Crc is wrong");
        ScratchBbs bbs;
        lay_out(bbs);
        bbs.write(bbs.import_dir() / "NEW.TXT", first);
        bbs.write_tic("NEW.TIC", tic("FIDONEWS", "NEW.TXT", crc_line(first)));
        run_killed_after_the_journal(bbs);
        bbs.write(bbs.import_dir() / "NEW.TXT", second);
        bbs.write_tic("NEW.TIC",
                      tic("FIDONEWS", "NEW.TXT", crc_line(crc_matches ? second : first)));

        ProgramResult run = run_program(bbs);
        // The TIC sent anew is another file; one of the same bytes names a file of other bytes.
        const std::string why =
            crc_matches ? "its TIC 'D:\\FIDO\\IN\\NEW.TIC' is another file now."
                        : "its file 'D:\\FIDO\\IN\\NEW.TXT' is no longer the one the journal "
                          "recorded, nor in place.";
        EXPECT_NE(run.output.find(
                      "The journal's import of 'NEW.TXT' (TIC 'NEW.TIC') is not completed: " + why),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(bbs.exists(in_any_case(bbs.data(), "KESTRAN.JNL")));
        if (crc_matches) {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(bbs.read(news(bbs, "new.txt")), second);
            ASSERT_EQ(listed(bbs).size(), 1u);
            EXPECT_EQ(listed(bbs)[0].size, second.size());
            EXPECT_TRUE(fs::is_empty(bbs.import_dir()));
        } else {
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_FALSE(bbs.exists(news(bbs, "new.txt")));
            EXPECT_TRUE(listed(bbs).empty());
            EXPECT_EQ(bbs.read(bbs.import_dir() / "NEW.TXT"), second);
            EXPECT_TRUE(bbs.exists(in_any_case(bbs.import_dir(), "NEW.BAD")));
        }
    }
}

namespace {

// NEW.ZIP (a copy of archive, which holds a FILE_ID.DIZ) replaces OLD.ZIP, whose long description
// is in the .EXT file.
void lay_out_replacement(const ScratchBbs& bbs, const fs::path& archive,
                         const std::string& more_settings = "") {
    lay_out(bbs);
    bbs.write_settings(kSettings + more_settings);
    bbs.write(bbs.data() / "FNEWS.DIR",
              listing_file(
                  {{listing_form("OLD", "ZIP"), "Old", "01/01/24", "2:280/1", 0x0800, 1000, 9},
                   {listing_form("KEEP", "ZIP"), "Keep", "01/01/24", "2:280/1", 0x0800, 1000, 9}},
                  1000));
    bbs.write(bbs.data() / "FNEWS.EXT", ext_entry(listing_form("OLD", "ZIP"), "old long text\n") +
                                            ext_entry(listing_form("KEEP", "ZIP"), "kept text\n"));
    bbs.write(news(bbs, "OLD.ZIP"), "old bytes");
    fs::copy_file(archive, bbs.import_dir() / "NEW.ZIP");
    bbs.write_tic("NEW.TIC", tic("FIDONEWS", "NEW.ZIP", "Replaces OLD.ZIP\r\n"));
}

}  // namespace

// An I/O error on a file the import needs keeps the TIC and its file (status 1, the system's
// reason shown); one more run then ends as one undisturbed run does.
TEST(IncomingFiles, AnIoErrorKeepsTheTicForOneMoreRun) {
    if (!require_tool("zip") || !require_tool("unzip"))
        return;
    ScratchBbs tools;
    write_quiet_unzip(tools.host("tools"));
    const fs::path archive = tools.host("NEW.ZIP");
    ASSERT_TRUE(make_zip(archive, {{"FILE_ID.DIZ", "The new file\nits long description\n", ""},
                                   {"NEW.DOC", "doc", ""}}));
    const char* path = getenv("PATH");
    ScopedPath scoped_path(tools.host("tools").string() + ":" + (path ? path : "/usr/bin:/bin"));
    // The archiver's own files and directory are among those that fail.
    const std::string archivers = "ARCHIVERS=CONFIGURED\n";
    ScratchBbs reference;
    lay_out_replacement(reference, archive, archivers);
    reference.start();
    ASSERT_EQ(run_in_process(), 0) << reference.console;

    static const struct {
        const char* what;
        DosOperation operation;
        const char* path_suffix;
        std::string message;
    } cases[] = {
        {"opening the extracted description", DosOperation::open_read_no_link, "file_id.diz",
         "TIC 'NEW.TIC' kept for a later run: the archive's FILE_ID.DIZ could not be read: "
         "Input/output error."},
        {"reading the extracted description", DosOperation::read, "file_id.diz",
         "TIC 'NEW.TIC' kept for a later run: the archive's FILE_ID.DIZ could not be read: "
         "Input/output error."},
        {"taking the replaced text out of the .EXT file", DosOperation::begin_replacement,
         "fnews.ext.kestran-redo",
         "TIC 'NEW.TIC' kept for a later run: the replaced texts could not be taken out of "
         "'C:\\BBS\\DATA\\FNEWS.ext': "},
        {"making the archiver's scratch directory", DosOperation::make_scratch_directory,
         "bbs/data",
         "TIC 'NEW.TIC' kept for a later run: no scratch directory could be made for the archiver "
         "in 'C:\\BBS\\DATA\\' (Input/output error)."},
        {"deleting the source", DosOperation::remove, "fido/in/new.zip",
         "TIC 'NEW.TIC': its file could not be deleted from the import directory (Input/output "
         "error); its file was imported (the next run deletes it)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchBbs bbs;
        lay_out_replacement(bbs, archive, archivers);
        bbs.start();
        dos_fail_operation_on(c.operation, c.path_suffix);
        EXPECT_EQ(run_in_process(), 1);
        EXPECT_NE(bbs.console.find(c.message), std::string::npos) << bbs.console;
        EXPECT_TRUE(bbs.exists(bbs.import_dir() / "NEW.TIC"));
        EXPECT_TRUE(bbs.exists(bbs.import_dir() / "NEW.ZIP"));

        bbs.start();
        EXPECT_EQ(run_in_process(), 0) << bbs.console;
        EXPECT_EQ(joined(end_state_differences(drives_of(reference), drives_of(bbs), "C:/bbs/data",
                                               static_cast<uint32_t>(ScratchBbs::kClock))),
                  "");
    }
}
