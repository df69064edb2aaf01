// Replacing files as a whole: the file keeps its mode, owner, group and the links that lead to
// it; failures leave the old version; temporaries of dead runs are cleared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// Replaces files in a scratch tree and then checks the host side: contents, mode, owner, inode and
// the names left in the directory. Most tests go through replace, which runs begin, write and
// commit in one call; those that need a replacement left open, or two at once, call the steps
// themselves. Listing the directory matters as much as reading the file, because a forgotten
// temporary shows only there.
class PlatformReplacement : public ::testing::Test {
  protected:
    void SetUp() override { tree.start(); }
    // Writes a new version of path through a replacement; true when it was committed.
    bool replace(const std::string& path, const std::string& bytes) {
        DosFile file = dos_begin_replacement(path);
        if (file == kNoFile)
            return false;
        // A short write counts as a failure too, and abandoning gives back the handle and the
        // temporary.
        if (dos_write(file, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
            dos_abandon_replacement(file);
            return false;
        }
        return dos_commit_replacement(file);
    }
    // The names in a host directory, sorted.
    static std::vector<std::string> names(const fs::path& directory) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(directory))
            found.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order. Names starting with a dot are included, so
        // temporaries show up.
        std::sort(found.begin(), found.end());
        return found;
    }
    static struct stat status_of(const fs::path& path) {
        // Zeroed first, so a missing file gives zeros instead of stray values. lstat describes a
        // link itself, not what it leads to.
        struct stat status = {};
        lstat(path.c_str(), &status);
        return status;
    }
    ScratchBbs tree;
};

TEST_F(PlatformReplacement, TheNewVersionTakesThePlaceWithTheOldModeAndANewInode) {
    fs::path listing = tree.data() / "UTILS.dir";
    tree.write(listing, "old");
    chmod(listing.c_str(), 0640);
    ino_t old_inode = status_of(listing).st_ino;
    // The DOS name differs in case from the host's "UTILS.dir"; the old spelling must survive.
    ASSERT_TRUE(replace("C:\\BBS\\DATA\\UTILS.DIR", "new version"));
    EXPECT_EQ(tree.read(listing), "new version");
    EXPECT_EQ(status_of(listing).st_mode & 07777, 0640u);
    // A new inode proves that the file was renamed into place and not overwritten.
    EXPECT_NE(status_of(listing).st_ino, old_inode);
    EXPECT_EQ(names(tree.data()), std::vector<std::string>{"UTILS.dir"}) << "no temporary left";

    // A missing target is created with a new file's mode, named exactly as given.
    mode_t mask = umask(0);
    // The umask can be read only by setting it, so it is put back at once.
    umask(mask);
    ASSERT_TRUE(replace("C:\\BBS\\DATA\\NEW.ext", "fresh"));
    EXPECT_EQ(tree.read(tree.data() / "NEW.ext"), "fresh");
    // With a umask of 022 this gives 0644.
    EXPECT_EQ(status_of(tree.data() / "NEW.ext").st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(dos_begin_replacement("C:\\BBS\\NONE\\X.DIR"), kNoFile);
    EXPECT_EQ(dos_begin_replacement("C:\\BBS\\DATA"), kNoFile) << "a directory is no file";
}

TEST_F(PlatformReplacement, AChainOfSymbolicLinksStaysAndTheFinalTargetGetsTheContent) {
    fs::create_directories(tree.host("shared/lists"));
    tree.write(tree.host("shared/lists/real.dir"), "old");
    chmod(tree.host("shared/lists/real.dir").c_str(), 0604);
    // One relative and one absolute link, so that both ways of following a link are used.
    fs::create_symlink("lists/real.dir", tree.host("shared/middle.dir"));
    fs::create_symlink(tree.host("shared/middle.dir"), tree.data() / "utils.dir");
    ASSERT_TRUE(replace("C:\\BBS\\DATA\\UTILS.DIR", "through the links"));
    EXPECT_TRUE(fs::is_symlink(tree.data() / "utils.dir"));
    EXPECT_TRUE(fs::is_symlink(tree.host("shared/middle.dir")));
    EXPECT_EQ(tree.read(tree.host("shared/lists/real.dir")), "through the links");
    EXPECT_EQ(status_of(tree.host("shared/lists/real.dir")).st_mode & 07777, 0604u);
    // The temporary is made beside the real file, so this is the directory where one could be left
    // behind.
    EXPECT_EQ(names(tree.host("shared/lists")), std::vector<std::string>{"real.dir"});
}

TEST_F(PlatformReplacement, OwnerAndGroupAreKeptWhereTheProcessMaySetThem) {
    if (geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    fs::path listing = tree.data() / "owned.dir";
    tree.write(listing, "old");
    // Numeric ids need no matching account, so any values unlike root's will do.
    ASSERT_EQ(chown(listing.c_str(), 4321, 8765), 0);
    chmod(listing.c_str(), 0660);
    ASSERT_TRUE(replace("C:\\BBS\\DATA\\OWNED.DIR", "new"));
    EXPECT_EQ(status_of(listing).st_uid, 4321u);
    EXPECT_EQ(status_of(listing).st_gid, 8765u);
    EXPECT_EQ(status_of(listing).st_mode & 07777, 0660u);
}

TEST_F(PlatformReplacement, TwoReplacementsAtOnceUseTheirOwnTemporariesAndTheLastCommitWins) {
    tree.write(tree.data() / "x.dir", "old");
    DosFile first = dos_begin_replacement("C:\\BBS\\DATA\\X.DIR");
    // Beginning does not lock the target, so a second replacement of the same file is allowed.
    DosFile second = dos_begin_replacement("C:\\BBS\\DATA\\X.DIR");
    ASSERT_NE(first, kNoFile);
    ASSERT_NE(second, kNoFile);
    std::vector<std::string> present = names(tree.data());
    // The target and two temporaries. '.' sorts before 'x', so the temporaries are the first two
    // names.
    ASSERT_EQ(present.size(), 3u) << "two distinct temporaries beside the target";
    std::string prefix = ".kestran-" + std::to_string(getpid()) + "-";
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(present[i].rfind(prefix, 0), 0u) << present[i];
        EXPECT_TRUE(present[i].ends_with(".tmp")) << present[i];
    }
    EXPECT_EQ(dos_write(first, "first", 5), 5);
    EXPECT_EQ(dos_write(second, "second", 6), 6);
    EXPECT_TRUE(dos_commit_replacement(second));
    // Committed in the reverse order of their beginning, so "first" must win by its later commit.
    EXPECT_TRUE(dos_commit_replacement(first));
    EXPECT_EQ(tree.read(tree.data() / "x.dir"), "first");
    EXPECT_EQ(names(tree.data()), std::vector<std::string>{"x.dir"});
}

TEST_F(PlatformReplacement, AbandonedOrFailedReplacementsLeaveTheOldVersionAndNoTemporary) {
    tree.write(tree.data() / "x.dir", "old");
    DosFile file = dos_begin_replacement("C:\\BBS\\DATA\\X.DIR");
    ASSERT_NE(file, kNoFile);
    dos_write(file, "half", 4);
    dos_abandon_replacement(file);
    EXPECT_EQ(tree.read(tree.data() / "x.dir"), "old");
    EXPECT_EQ(names(tree.data()), std::vector<std::string>{"x.dir"});

    // The commit reports the target's path to the fault hook, so the fault is set on that name and
    // not on the temporary's.
    dos_fail_operation_on(DosOperation::commit_replacement, "x.dir");
    EXPECT_FALSE(replace("C:\\BBS\\DATA\\X.DIR", "new"));
    EXPECT_EQ(tree.read(tree.data() / "x.dir"), "old");
    EXPECT_EQ(names(tree.data()), std::vector<std::string>{"x.dir"});
    // No replacement is open under this value, so the commit has nothing to do and fails.
    EXPECT_FALSE(dos_commit_replacement(kNoFile));

    // Faults on the target's name reach the writes of its new version.
    dos_reset_faults();
    // The handle is registered under the target's name, so this fault hits writes that really go
    // to the temporary.
    dos_fail_operation_on(DosOperation::write, "x.dir");
    EXPECT_FALSE(replace("C:\\BBS\\DATA\\X.DIR", "new"));
    EXPECT_EQ(tree.read(tree.data() / "x.dir"), "old");
    EXPECT_EQ(names(tree.data()), std::vector<std::string>{"x.dir"});
}

TEST_F(PlatformReplacement, StaleTemporariesAreRemovedAndNothingElse) {
    // Only the first two names fit the pattern. The others lack it by having no leading dot, a
    // letter for a digit, no second number, or nothing in common with it.
    for (const char* name : {".kestran-999999-1.tmp", ".kestran-12-345.tmp", "keep.dir",
                             ".kestran-x-1.tmp", ".kestran-1-.tmp", "kestran-1-1.tmp"})
        tree.write(tree.data() / name, "x");
    // The name fits, but only regular files are removed.
    fs::create_directories(tree.data() / ".kestran-5-5.tmp");
    DosFile open_one = dos_begin_replacement("C:\\BBS\\DATA\\KEEP.DIR");
    ASSERT_NE(open_one, kNoFile);
    EXPECT_EQ(dos_remove_stale_replacements("C:\\BBS\\DATA\\"), 2);
    // Four files that do not fit, the directory, and the temporary of the open replacement.
    EXPECT_EQ(names(tree.data()).size(), 6u) << "this run's own temporary is in use and stays";
    EXPECT_TRUE(dos_commit_replacement(open_one));
    // The commit renamed that temporary over keep.dir, which leaves five names.
    EXPECT_EQ(names(tree.data()),
              (std::vector<std::string>{".kestran-1-.tmp", ".kestran-5-5.tmp", ".kestran-x-1.tmp",
                                        "keep.dir", "kestran-1-1.tmp"}));
    // A missing directory gives -1, which differs from 0 for a directory with nothing stale in it.
    EXPECT_EQ(dos_remove_stale_replacements("C:\\BBS\\NONE"), -1);
}

}  // namespace
