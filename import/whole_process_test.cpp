// The real program as the sysop's machine runs it: several runs started together by a mailer hook
// and cron, and runs killed with SIGKILL at any moment and followed by one more run. Whatever
// happens, the tree ends as one undisturbed run leaves it: each file once in its download path,
// listed once with its description and .EXT text, its source and TIC gone, the TICs that must stay
// still there, and nothing else left anywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/echo_tree.h"
#include "testsupport/process_runs.h"
#include "testsupport/reference_tree.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

// Sanitizer builds run several times slower; fewer rounds keep the suite's time in bounds.
constexpr int kRounds = kSanitizedBuild ? 1 : 3;
constexpr auto kRunLimit = std::chrono::seconds(kSanitizedBuild ? 600 : 120);
constexpr size_t kBigFileBytes = 16 << 20;

uint32_t clock_now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

int entries_in(const fs::path& directory) {
    int count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator(directory, error);
         !error && it != fs::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// How far a run has come: the entries gone from the import directory or the files added to the
// download paths, whichever is more (a run may place files before it deletes anything, or delete
// in bursts).
struct Progress {
    Progress(const EchoTree& tree, const DriveMap& drives)
        : import_directory(drives.at('D') / "fido/in"),
          downloads(tree.download_directories(drives)),
          import_entries(entries_in(import_directory)),
          download_entries(download_count()) {}

    int download_count() const {
        int count = 0;
        for (const fs::path& directory : downloads)
            count += entries_in(directory);
        return count;
    }

    int now() const {
        return std::max(import_entries - entries_in(import_directory),
                        download_count() - download_entries);
    }

    fs::path import_directory;
    std::vector<fs::path> downloads;
    int import_entries;
    int download_entries;
};

// The end of a run's screen, enough to see what it was doing.
std::string output_tail(const fs::path& output) {
    const std::string text = file_text(output);
    constexpr size_t kShown = 3000;
    return text.size() > kShown ? "..." + text.substr(text.size() - kShown) : text;
}

// The tree holds TICs that need the sysop (.SEC, .BAD): the run that meets them ends with 1, a
// run after it finds only what waits and ends with 0. Nothing else is a normal end.
bool ended_normally(const ProgramEnd& end) {
    return end.exited && (end.status == 0 || end.status == 1);
}

std::string describe(const ProgramEnd& end) {
    return end.exited ? "exit status " + std::to_string(end.status)
                      : "signal " + std::to_string(end.signal);
}

// One run to its end; its output file is shown when it failed.
ProgramEnd run_to_end(const EchoTree& tree, const DriveMap& drives, const std::string& name) {
    ProgramRun run = tree.run_on(drives, name);
    pid_t child = start_program(run);
    EXPECT_GT(child, 0) << "could not start " << run.program;
    ProgramEnd end = wait_program(child);
    EXPECT_TRUE(ended_normally(end)) << name << " ended with " << describe(end) << ":\n"
                                     << output_tail(run.output);
    return end;
}

// The base tree and what one undisturbed run makes of a copy of it.
class Reference {
  public:
    explicit Reference(const EchoTreeOptions& options) : tree(options) {
        adopt_orphans();
        drives = tree.copy("reference");
        clock_start = clock_now() - 1;
        run_to_end(tree, drives, "reference");
    }

    std::vector<std::string> differences(const DriveMap& other) const {
        return end_state_differences(drives, other, EchoTree::kDataDirectory, clock_start);
    }

    EchoTree tree;
    DriveMap drives;
    uint32_t clock_start = 0;
};

// The comparison with the reference sets aside only what the clock changes between runs.
TEST(EndStateDifferences, SetAsideOnlyTheClockOfEntriesFromRuns) {
    constexpr uint32_t kRunStart = 1766400000;
    const ListingEntry old_entry = {"OLD     .ZIP", "Old file", "11/14/23", "2:280/1", 0,
                                    1700000000,     10};
    const ListingEntry new_entry = {"NEW     .ZIP", "New file",    "12/22/25", "2:280/1",
                                    0x0800,         kRunStart + 5, 20};
    const std::string ext =
        ext_entry("NEW     .ZIP", "new text\r\n") + ext_entry("OLD     .ZIP", "old\r\n");
    const std::map<std::string, std::string> reference_files = {
        {"bbs/data/a.dir", listing_file({old_entry, new_entry}, kRunStart + 5)},
        {"bbs/data/a.ext", ext},
        {"files/new.zip", "new bytes"},
    };
    auto with = [&](const std::string& name, const std::string& bytes) {
        std::map<std::string, std::string> files = reference_files;
        if (bytes.empty())
            files.erase(name);
        else
            files[name] = bytes;
        return files;
    };
    ListingEntry later = new_entry;
    later.upload_time = kRunStart + 900;
    later.date = "12/23/25";
    ListingEntry redated_old = old_entry;
    redated_old.date = "11/15/23";
    ListingEntry other_description = new_entry;
    other_description.description = "Another file's text";
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        bool differs;
    } cases[] = {
        {"the same", reference_files, false},
        {"a new entry and the header from a later run",
         with("bbs/data/a.dir", listing_file({old_entry, later}, kRunStart + 900)), false},
        {".EXT entries in another order",
         with("bbs/data/a.ext",
              ext_entry("OLD     .ZIP", "old\r\n") + ext_entry("NEW     .ZIP", "new text\r\n")),
         false},
        {"an older entry's date",
         with("bbs/data/a.dir", listing_file({redated_old, new_entry}, kRunStart + 5)), true},
        {"a new entry's description",
         with("bbs/data/a.dir", listing_file({old_entry, other_description}, kRunStart + 5)), true},
        {"a new entry twice",
         with("bbs/data/a.dir", listing_file({old_entry, new_entry, new_entry}, kRunStart + 5)),
         true},
        {"an .EXT text twice",
         with("bbs/data/a.ext", ext + ext_entry("NEW     .ZIP", "new text\r\n")), true},
        {"another .EXT text",
         with("bbs/data/a.ext",
              ext_entry("NEW     .ZIP", "old\r\n") + ext_entry("OLD     .ZIP", "old\r\n")),
         true},
        {"a file missing", with("files/new.zip", ""), true},
        {"a truncated file", with("files/new.zip", "new"), true},
        {"a stray temporary", with("bbs/data/a.$$d", "half"), true},
        {"a stray journal beside the listing", with("bbs/data/kestran.jnl", "journal"), true},
    };
    ScratchBbs scratch;
    auto lay_out = [&](const std::string& name, const std::map<std::string, std::string>& files) {
        DriveRoots drives = {{'C', scratch.root() / name}};
        for (const auto& [path, bytes] : files)
            scratch.write(drives['C'] / path, bytes);
        return drives;
    };
    const DriveRoots reference = lay_out("reference", reference_files);
    int n = 0;
    for (const auto& c : cases) {
        std::vector<std::string> differences = end_state_differences(
            reference, lay_out("tree" + std::to_string(n++), c.files), "C:/bbs/data", kRunStart);
        EXPECT_EQ(!differences.empty(), c.differs) << c.what << ":\n" << joined(differences);
    }
    DriveRoots with_directory = lay_out("directory", reference_files);
    fs::create_directories(with_directory['C'] / "bbs/data/scratch.tmp");
    EXPECT_FALSE(end_state_differences(reference, with_directory, "C:/bbs/data", kRunStart).empty())
        << "a stray scratch directory";
}

class WholeProcess : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { reference_ = new Reference(EchoTreeOptions{}); }
    static void TearDownTestSuite() {
        delete reference_;
        reference_ = nullptr;
    }

    // Checks a trial's tree against the reference and removes it when it matches.
    static void expect_reference_state(const DriveMap& drives, const std::string& trial) {
        std::vector<std::string> differences = reference_->differences(drives);
        EXPECT_TRUE(differences.empty()) << trial << ":\n" << joined(differences);
        if (differences.empty())
            reference_->tree.remove(drives);
    }

    static Reference* reference_;
};

Reference* WholeProcess::reference_ = nullptr;

TEST_F(WholeProcess, OneUndisturbedRunLeavesWhatTheTicsAsk) {
    EXPECT_EQ(reference_->tree.tics().size(), 100u);
    std::vector<std::string> problems =
        reference_->tree.expected_state_problems(reference_->drives);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(WholeProcess, RunsStartedTogetherLeaveWhatOneRunLeaves) {
    for (int runs : {2, 4}) {
        for (int round = 0; round < kRounds; ++round) {
            const std::string trial =
                std::to_string(runs) + " together, round " + std::to_string(round);
            SCOPED_TRACE(trial);
            const std::string name =
                "together" + std::to_string(runs) + "-" + std::to_string(round);
            DriveMap drives = reference_->tree.copy(name);
            std::vector<ProgramRun> started;
            std::vector<pid_t> children;
            for (int i = 0; i < runs; ++i)
                started.push_back(
                    reference_->tree.run_on(drives, name + "-run" + std::to_string(i)));
            for (const ProgramRun& run : started)
                children.push_back(start_program(run));
            for (size_t i = 0; i < children.size(); ++i) {
                ASSERT_GT(children[i], 0);
                ProgramEnd end = wait_program(children[i]);
                EXPECT_TRUE(ended_normally(end))
                    << "run " << i << " ended with " << describe(end) << ":\n"
                    << output_tail(started[i].output);
            }
            expect_reference_state(drives, trial);
        }
    }
}

// When to kill a run: a fixed time after its start, or once it has come that far.
struct KillMoment {
    std::string label;
    std::optional<std::chrono::milliseconds> after;
    int progress = 0;  // with no time: see Progress
};

TEST_F(WholeProcess, RunKilledAtAnyMomentThenOneMoreRunLeavesWhatOneRunLeaves) {
    const int importable = static_cast<int>(reference_->tree.tics().size()) - 4;
    std::vector<KillMoment> moments = {
        {"20 ms", std::chrono::milliseconds(20)},
        {"60 ms", std::chrono::milliseconds(60)},
        {"150 ms", std::chrono::milliseconds(150)},
        {"400 ms", std::chrono::milliseconds(400)},
        {"first change", std::nullopt, 1},
        {"a quarter done", std::nullopt, importable / 4},
        {"half done", std::nullopt, importable / 2},
        {"three quarters done", std::nullopt, 3 * importable / 4},
    };
    for (size_t m = 0; m < moments.size(); ++m) {
        const KillMoment& moment = moments[m];
        SCOPED_TRACE("killed at " + moment.label);
        const std::string name = "killed" + std::to_string(m);
        DriveMap drives = reference_->tree.copy(name);
        const Progress progress(reference_->tree, drives);
        ProgramRun run = reference_->tree.run_on(drives, name);
        pid_t child = start_program(run);
        ASSERT_GT(child, 0);
        bool running;
        if (moment.after) {
            const auto until = std::chrono::steady_clock::now() + *moment.after;
            running = wait_while_running(
                child, [&] { return std::chrono::steady_clock::now() >= until; }, kRunLimit);
        } else {
            running = wait_while_running(
                child, [&] { return progress.now() >= moment.progress; }, kRunLimit);
            // The run has most of its work still ahead at these moments: it must still be there.
            EXPECT_TRUE(running) << "the run ended before the moment came";
        }
        if (running)
            kill(child, SIGKILL);
        wait_program(child);
        wait_for_orphans();  // an archiver of the killed run finishes before the next run starts
        run_to_end(reference_->tree, drives, name + "-rerun");
        expect_reference_state(drives, "killed at " + moment.label);
    }
}

// A tree whose big archive goes to a download path on another file system (a tmpfs), so that it
// is copied byte by byte rather than given a second name.
class WholeProcessCopy : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        struct stat shm_status {};
        struct stat tmp_status {};
        const char* tmp = getenv("TMPDIR");
        if (stat("/dev/shm", &shm_status) != 0 ||
            stat(tmp && *tmp ? tmp : "/tmp", &tmp_status) != 0 ||
            shm_status.st_dev == tmp_status.st_dev)
            return;
        EchoTreeOptions options;
        options.tics = 4;
        options.big_file_bytes = kBigFileBytes;
        options.drive_e_parent = "/dev/shm";
        reference_ = new Reference(options);
    }
    static void TearDownTestSuite() {
        delete reference_;
        reference_ = nullptr;
    }

    static Reference* reference_;
};

Reference* WholeProcessCopy::reference_ = nullptr;

// Whether the big file's download path holds a file (under any name) that is still growing.
bool partial_copy_seen(const fs::path& download, size_t at_least, size_t whole) {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(download, error)) {
        std::error_code size_error;
        uintmax_t size = fs::file_size(item.path(), size_error);
        if (!size_error && size >= at_least && size < whole)
            return true;
    }
    return false;
}

TEST_F(WholeProcessCopy, KillDuringACopyToAnotherFileSystemLeavesNoTruncatedFileListed) {
    if (reference_ == nullptr)
        GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    const EchoTic* big = nullptr;
    for (const EchoTic& tic : reference_->tree.tics())
        if (tic.file == reference_->tree.big_file())
            big = &tic;
    ASSERT_NE(big, nullptr);
    {
        std::vector<std::string> problems =
            reference_->tree.expected_state_problems(reference_->drives);
        ASSERT_TRUE(problems.empty()) << "the undisturbed run:\n" << joined(problems);
    }
    constexpr int kTries = 5;
    for (size_t at_least : {size_t{1}, kBigFileBytes / 3, 2 * kBigFileBytes / 3}) {
        SCOPED_TRACE("killed once " + std::to_string(at_least) + " bytes were copied");
        bool caught = false;
        for (int attempt = 0; attempt < kTries && !caught; ++attempt) {
            const std::string name =
                "copy" + std::to_string(at_least) + "-" + std::to_string(attempt);
            DriveMap drives = reference_->tree.copy(name);
            const fs::path download = EchoTree::big_download(drives);
            ProgramRun run = reference_->tree.run_on(drives, name);
            pid_t child = start_program(run);
            ASSERT_GT(child, 0);
            caught = wait_while_running(
                child, [&] { return partial_copy_seen(download, at_least, big->bytes.size()); },
                kRunLimit);
            if (caught)
                kill(child, SIGKILL);
            wait_program(child);
            wait_for_orphans();

            // Under its final name the file is whole or not there, and listed only when whole.
            std::optional<fs::path> placed;
            std::error_code error;
            for (const auto& item : fs::directory_iterator(download, error))
                if (strcasecmp(item.path().filename().c_str(), big->file.c_str()) == 0)
                    placed = item.path();
            if (placed) {
                EXPECT_EQ(fs::file_size(*placed), big->bytes.size())
                    << "a truncated " << big->file << " under its final name";
            }
            std::string listing;
            for (const auto& item : fs::directory_iterator(drives.at('C') / "bbs/data", error))
                if (strcasecmp(item.path().filename().c_str(), "BIG.DIR") == 0)
                    listing = file_text(item.path());
            bool listed = false;
            for (const ListingEntry& entry : counted_listing(listing).entries)
                listed |= entry.file_name == listing_form_of(big->file);
            if (listed) {
                EXPECT_TRUE(placed && file_text(*placed) == big->bytes)
                    << big->file << " is listed but not whole in its download path";
            }

            run_to_end(reference_->tree, drives, name + "-rerun");
            std::vector<std::string> differences = reference_->differences(drives);
            EXPECT_TRUE(differences.empty()) << name << ":\n" << joined(differences);
            if (differences.empty())
                reference_->tree.remove(drives);
        }
        EXPECT_TRUE(caught) << "no kill landed while the copy was under way in " << kTries
                            << " tries";
    }
}

}  // namespace
