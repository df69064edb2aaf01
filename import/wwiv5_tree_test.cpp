// Whole runs on a BBS in the form WWIV 5 on Linux leaves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "testsupport/archives.h"
#include "testsupport/in_process_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/wwiv5_bbs.h"

namespace fs = std::filesystem;

namespace {

// The file in the directory of that name in any case, or the name itself when there is none.
fs::path found(const fs::path& directory, const std::string& name) {
    // A missing or unreadable directory sets the error code and gives an empty range, so the loop
    // is skipped and the plain joined name comes back. The caller then fails on a readable path
    // instead of an exception here.
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(directory, ignored)) {
        std::string candidate = item.path().filename().string();
        // The sizes are compared first because std::equal with three iterators trusts the second
        // range to be as long as the first. Without the check a longer candidate would read past
        // the name's end, and "fnews.d" would match "fnews.dir".
        if (candidate.size() == name.size() &&
            std::equal(candidate.begin(), candidate.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return item.path();
    }
    return directory / name;
}

class Wwiv5Tree : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        bbs.write_standard_tree();
    }

    // Runs the import inside the test process and returns its exit status. The flush hands over
    // output still below the console's threshold, so none of it stays pending for a later test.
    int run() {
        int status = run_in_process();
        dos_console_flush();
        return status;
    }

    Wwiv5Bbs bbs;
};

TEST_F(Wwiv5Tree, ALowerCaseTagReachesALowerCaseDirectoryThroughUnixPaths) {
    ASSERT_TRUE(require_tool("zip"));
    // The archive and the TIC carry different descriptions, so the listing shows which of them the
    // run used.
    ASSERT_TRUE(make_zip(bbs.import_dir() / "FNEWS50.ZIP",
                         {{"FILE_ID.DIZ", "Fidonews issue 50\r\nThe second line\r\n", ""}}));
    bbs.write_tic("FNEWS50.TIC", "Area fidonews\nFile FNEWS50.ZIP\nDesc From the TIC\n");

    ASSERT_EQ(run(), 0);

    EXPECT_TRUE(bbs.exists(bbs.host("/home/bbs/files/fnews/fnews50.zip"))) << bbs.console();
    // A finished import leaves neither the archive nor its TIC in the inbound directory.
    EXPECT_FALSE(bbs.exists(bbs.import_dir() / "FNEWS50.ZIP"));
    EXPECT_FALSE(bbs.exists(bbs.import_dir() / "FNEWS50.TIC"));
    // The listing lies in the data directory named "data" below the main directory, and the
    // description came through ARCHIVER.DAT's unzip (CONFIG.DAT has no archivers).
    ParsedListing listing = parse_listing(bbs.read(found(bbs.data(), "fnews.dir")));
    // An assertion, not an expectation: the lines below index the first entry, which an empty
    // listing does not have.
    ASSERT_EQ(listing.entries.size(), 1u) << bbs.console();
    EXPECT_EQ(listing.entries[0].file_name, listing_form("FNEWS50", "ZIP"));
    EXPECT_EQ(listing.entries[0].description, "Fidonews issue 50");
    ParsedExt ext = parse_ext(bbs.read(found(bbs.data(), "fnews.ext")));
    ASSERT_EQ(ext.entries.size(), 1u);
    // The first line of FILE_ID.DIZ went to the listing and the rest to the extended description.
    // Position 0 means the text starts there, and whatever follows it is left open.
    EXPECT_EQ(ext.entries[0].second.find("The second line"), 0u);
}

TEST_F(Wwiv5Tree, ADownloadPathWithoutTrailingSeparatorAndAnyCaseOfDirectoryName) {
    // A plain text file has no FILE_ID.DIZ inside, so the description expected below is the TIC's
    // own Desc line.
    bbs.write(bbs.import_dir() / "TOOL.TXT", "a plain file");
    bbs.write_tic("TOOL.TIC", "Area DosUtils\nFile TOOL.TXT\nDesc A tool\n");

    ASSERT_EQ(run(), 0);

    EXPECT_EQ(bbs.read(bbs.host("/home/bbs/files/utils/tool.txt")), "a plain file")
        << bbs.console();
    // Checks for both TOOL.TXT and TOOL.TIC at once, and for anything the run might have left
    // beside them.
    EXPECT_TRUE(fs::is_empty(bbs.import_dir()));
    ParsedListing listing = parse_listing(bbs.read(found(bbs.data(), "utils.dir")));
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].description, "A tool");
}

// A directory of its own for the inbound, removed with the object: KESTRAN.INI's values hold 31
// characters, fewer than the scratch tree's paths take.
class ShortDirectory {
  public:
    ShortDirectory() {
        // mkdtemp writes the final name over the six X's, so this has to be a writable array. The
        // result is 15 characters long. On failure path_ stays empty, which the test checks before
        // it goes on.
        char name[] = "/tmp/kin-XXXXXX";
        if (mkdtemp(name) != nullptr)
            path_ = name;
    }
    // The error code form keeps a failed removal from throwing out of a destructor.
    ~ShortDirectory() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    // Not copyable, since two objects with one path would each remove it, the first while the
    // other still uses it.
    ShortDirectory(const ShortDirectory&) = delete;
    ShortDirectory& operator=(const ShortDirectory&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The program itself, with no drive variable at all, as WWIV 5 on Linux runs it: drive C is "/",
// and the tree's files hold real Unix paths.
TEST(Wwiv5Program, RunsWithoutDriveVariables) {
    ASSERT_TRUE(require_tool("zip"));
    Wwiv5Bbs bbs;
    bbs.start();
    ShortDirectory inbound;
    ASSERT_FALSE(inbound.path().empty());
    // canonical gives an absolute path without symbolic links, and it throws when the root does
    // not exist, so start() has to come first.
    const std::string download = fs::canonical(bbs.root()).string() + "/home/bbs/files/fnews";
    ASSERT_LT(download.size(), 80u) << "TMPDIR is too deep for the host's path fields";
    fs::create_directories(download);
    bbs.write_config();
    bbs.write_archivers({{"Zip", "ZIP", kWwiv5Unzip}});
    // The record is written by hand here because it must hold this run's download path, known only
    // once the scratch root exists.
    bbs.write(bbs.data() / "dirs.dat", directory_record("fnews", download));
    bbs.write_settings("IMPORTDIR=" + inbound.path() + "\nFIDONEWS=FNEWS\n");
    ASSERT_TRUE(
        make_zip(fs::path(inbound.path()) / "FNEWS50.ZIP", {{"FILE_ID.DIZ", "Issue 50\r\n", ""}}));
    bbs.write(fs::path(inbound.path()) / "FNEWS50.TIC",
              "Area fidonews\nFile FNEWS50.ZIP\nDesc From the TIC\n");

    const fs::path output = bbs.root() / "stdout";
    // The child gets these two variables and nothing else, so a drive variable set for the test
    // process cannot reach it. PATH lets it find external tools.
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    // The pointers lead into the strings of the vector above, which must not grow or change until
    // execve has used them. execve needs the null pointer at the end.
    std::vector<char*> environment_pointers;
    for (std::string& entry : environment)
        environment_pointers.push_back(entry.data());
    environment_pointers.push_back(nullptr);
    std::string program = KESTRAN_BINARY;
    char* arguments[] = {program.data(), nullptr};
    pid_t child = fork();
    if (child == 0) {
        // Standard output goes to a file so that the expectations below can show what the program
        // printed.
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(bbs.bbs().c_str()) != 0)
            _exit(127);
        execve(program.c_str(), arguments, environment_pointers.data());
        // Reached only when execve fails. _exit skips destructors and exit handlers, which in the
        // child would otherwise act on the parent's directories and buffers; the parent sees
        // status 127 instead of 0.
        _exit(127);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    // The exit status has a meaning only after a normal exit; a child ended by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 0) << bbs.read(output);

    EXPECT_TRUE(bbs.exists(found(download, "fnews50.zip"))) << bbs.read(output);
    EXPECT_TRUE(fs::is_empty(inbound.path())) << bbs.read(output);
    ParsedListing listing = parse_listing(bbs.read(found(bbs.data(), "fnews.dir")));
    ASSERT_EQ(listing.entries.size(), 1u) << bbs.read(output);
    EXPECT_EQ(listing.entries[0].description, "Issue 50");
}

}  // namespace
