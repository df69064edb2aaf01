// Sources taken by descriptor: refused when they are no regular file, and placed as the file that
// was opened, whatever happens to its name afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// Opens files in the import directory as sources and then links, copies or queries them by their
// handle while the test changes what surrounds them: the name, the mode, the umask, the file size
// limit or the target file system. In the fixture's tree D:\FIDO\IN is the inbound directory and
// C:\BBS\FILES the one files are placed in. The usual path is dos_open_source, which fills the
// identity, then dos_link_handle or dos_copy_handle on the same handle, then dos_close. Results
// are checked on the host by inode, mode, link count and contents, so the platform layer is not
// its own witness.
class PlatformSources : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.start();
        fs::create_directories(tree.host("c/bbs/files"));
    }
    fs::path inbound(const std::string& name) const { return tree.import_dir() / name; }
    fs::path files(const std::string& name) const { return tree.host("c/bbs/files") / name; }
    // Uses lstat, so a symbolic link gives its own inode and not that of its target. 0 stands for
    // a name that cannot be looked at.
    static ino_t inode_of(const fs::path& path) {
        struct stat status;
        return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }
    // On failure it returns 07777, which no row of the mode table expects, so a missing copy fails
    // the comparison.
    static mode_t mode_of(const fs::path& path) {
        struct stat status;
        return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
    }
    ScratchBbs tree;
};

TEST_F(PlatformSources, TheIdentityIsThatOfTheFileOpened) {
    tree.write(inbound("in.zip"), "archive");
    // Set after the write, so the mode is exactly 0640 whatever the umask made of the new file.
    chmod(inbound("in.zip").c_str(), 0640);
    // The second name has to exist before the open, because the identity is taken from the open
    // file at that moment and not refreshed later.
    fs::create_hard_link(inbound("in.zip"), tree.host("d/elsewhere"));
    DosSourceIdentity identity;
    DosFile source = dos_open_source("D:\\FIDO\\IN\\IN.ZIP", identity);
    ASSERT_NE(source, kNoFile);
    EXPECT_EQ(identity.kind, DosFileKind::regular);
    EXPECT_EQ(identity.size, 7);
    EXPECT_EQ(identity.inode, inode_of(inbound("in.zip")));
    EXPECT_EQ(identity.link_count, 2u) << "a second name is reported";
    EXPECT_EQ(identity.mode, 0640u);
    EXPECT_EQ(identity.owner, geteuid());
    EXPECT_TRUE(dos_same_file(source, "D:\\FIDO\\IN\\in.zip"));
    EXPECT_TRUE(dos_same_file(source, "D:\\ELSEWHERE")) << "a hard link is that file";
    tree.write(tree.host("d/other"), "archive");
    // Files are compared by device and inode, so equal contents do not make them the same.
    EXPECT_FALSE(dos_same_file(source, "D:\\OTHER")) << "equal bytes are another file";
    EXPECT_FALSE(dos_same_file(source, "D:\\MISSING"));

    DosSourceIdentity by_name;
    ASSERT_TRUE(dos_path_identity("D:\\ELSEWHERE", by_name));
    EXPECT_EQ(by_name.inode, identity.inode);
    EXPECT_EQ(by_name.device, identity.device);
    // by_name still holds the identity of the call before. A failed query clears it first, which
    // is why the kind is missing and not regular.
    EXPECT_FALSE(dos_path_identity("D:\\MISSING", by_name));
    EXPECT_EQ(by_name.kind, DosFileKind::missing);
    EXPECT_TRUE(dos_close(source));

    // Sizes of 4 GiB and more in full (a sparse file takes no room).
    const int64_t big = (int64_t{5} << 30) + 3;
    tree.write(inbound("big.zip"), "");
    ASSERT_EQ(truncate(inbound("big.zip").c_str(), big), 0);
    source = dos_open_source("D:\\FIDO\\IN\\BIG.ZIP", identity);
    ASSERT_NE(source, kNoFile);
    // The size is 5368709123. Cut to 32 bits it would be 1073741827, so a narrow field anywhere on
    // the way shows here.
    EXPECT_EQ(identity.size, big);
    dos_close(source);
}

// A name two spellings share is found by a read of the directory: its identity is still the one
// file a search takes for it, the first spelling in byte order.
TEST_F(PlatformSources, ANameOfTwoSpellingsHasTheIdentityOfTheFirst) {
    // The file that should lose is written first, so creation order does not favour the right
    // answer. 'T' sorts before 't' in bytes, which puts "Two.zip" first, and the sizes 6 and 5
    // tell the two apart.
    tree.write(inbound("two.ZIP"), "second");
    tree.write(inbound("Two.zip"), "first");
    DosSourceIdentity identity;
    ASSERT_TRUE(dos_path_identity("D:\\FIDO\\IN\\TWO.ZIP", identity));
    EXPECT_EQ(identity.inode, inode_of(inbound("Two.zip")));
    EXPECT_EQ(identity.size, 5);
}

// The attributes of the open file are its own, whatever its name holds by then: a link in the
// download path is made only of a plain file.
TEST_F(PlatformSources, TheAttributesAreThoseOfTheFileOpened) {
    // Only the hidden and system bits are taken from the stored text, so 0x6 gives both and 0x20
    // gives nothing. Read-only comes from the mode, when no write bit is left: 0444 & 0222 is 0,
    // while 0644 & 0222 is 0200.
    static const struct {
        const char* stored;  // user.DOSATTRIB, or none
        mode_t mode;
        unsigned attributes;
    } cases[] = {
        {nullptr, 0644, 0},
        {"0x20", 0644, 0},
        {"0x1", 0644, 0},  // DOS's read-only bit: the mode says whether it is
        {nullptr, 0444, kDosReadOnly},
        {"0x2", 0644, kDosHidden},
        {"0x6", 0444, kDosHidden | kDosSystem | kDosReadOnly},
        {"junk", 0644, 0},
    };
    for (const auto& c : cases) {
        // The mode appears in decimal in the trace: 0644 reads as 420.
        SCOPED_TRACE(std::string(c.stored ? c.stored : "none") + ", " + std::to_string(c.mode));
        const fs::path path = inbound("in.zip");
        // Each round starts with a new file, so no mode or attribute is carried over from an
        // earlier one.
        fs::remove(path);
        tree.write(path, "archive");
        if (c.stored &&
            setxattr(path.c_str(), "user.DOSATTRIB", c.stored, std::strlen(c.stored), 0) != 0)
            GTEST_SKIP() << "no user extended attributes here";
        // The mode comes after the attribute, because setting a user attribute needs write
        // permission on the file and 0444 takes that away.
        chmod(path.c_str(), c.mode);
        DosSourceIdentity identity;
        DosFile source = dos_open_source("D:\\FIDO\\IN\\IN.ZIP", identity);
        ASSERT_NE(source, kNoFile);
        // Another file takes the name: the open one is still asked.
        fs::rename(path, inbound("away"));
        tree.write(path, "other");
        // A value no row expects, so a call that left its result unset would fail the comparison.
        unsigned attributes = 99;
        EXPECT_TRUE(dos_open_file_attributes(source, attributes));
        EXPECT_EQ(attributes, c.attributes);
        dos_close(source);
        fs::remove(inbound("away"));
    }
}

TEST_F(PlatformSources, WhatIsNoRegularFileIsRefusedWithoutBlocking) {
    tree.write(tree.host("c/secret"), "secret");
    fs::create_symlink(tree.host("c/secret"), inbound("link.zip"));
    // The open refuses the link itself before its target matters, so a dangling link gives the
    // same reason as a good one and not "No such file".
    fs::create_symlink(tree.host("c/nowhere"), inbound("dangling.zip"));
    // Opening a FIFO for reading normally waits for a writer, and there is none here: without
    // O_NONBLOCK the test would hang.
    ASSERT_EQ(mkfifo(inbound("fifo.zip").c_str(), 0600), 0);
    fs::create_directories(inbound("dir.zip"));
    // The reasons arise in two places. For a link or a missing name the open itself fails. A
    // directory or a FIFO can be opened, and is turned away once fstat shows its kind, with an
    // errno chosen for that kind.
    static const struct {
        const char* path;
        DosFileKind kind;
        const char* reason;
    } cases[] = {
        {"D:\\FIDO\\IN\\LINK.ZIP", DosFileKind::link, "Too many levels of symbolic links"},
        {"D:\\FIDO\\IN\\DANGLING.ZIP", DosFileKind::link, "Too many levels of symbolic links"},
        {"D:\\FIDO\\IN\\FIFO.ZIP", DosFileKind::other, "Operation not supported"},
        {"D:\\FIDO\\IN\\DIR.ZIP", DosFileKind::directory, "Is a directory"},
        {"D:\\FIDO\\IN\\NONE.ZIP", DosFileKind::missing, "No such file or directory"},
        {"D:\\FIDO\\NONE\\X.ZIP", DosFileKind::missing, "No such file or directory"},
    };
    for (const auto& c : cases) {
        DosSourceIdentity identity;
        identity.size = 12345;
        EXPECT_EQ(dos_open_source(c.path, identity), kNoFile) << c.path;
        // The kind is filled in although no handle is returned: for a link it comes from a look at
        // the name after the refused open, so the caller can say what stood there.
        EXPECT_EQ(identity.kind, c.kind) << c.path;
        EXPECT_EQ(dos_last_error_text(), c.reason) << c.path;
    }
}

TEST_F(PlatformSources, ANameSwappedAfterTheOpenChangesNothingPlaced) {
    tree.write(tree.host("c/secret"), "secret");
    chmod(tree.host("c/secret").c_str(), 0600);
    tree.write(inbound("in.zip"), "archive");
    // Noted before the swap, as afterwards the name leads to another inode.
    const ino_t opened = inode_of(inbound("in.zip"));
    DosSourceIdentity identity;
    DosFile source = dos_open_source("D:\\FIDO\\IN\\IN.ZIP", identity);
    ASSERT_NE(source, kNoFile);
    // A local user swaps a link to the secret in for the file just checked.
    fs::rename(inbound("in.zip"), inbound("away"));
    fs::create_symlink(tree.host("c/secret"), inbound("in.zip"));

    // The link is made from the descriptor through /proc/self/fd, so the new name gets the inode
    // noted above and not the link now standing at in.zip.
    ASSERT_TRUE(dos_link_handle(source, "C:\\BBS\\FILES\\IN.ZIP"));
    EXPECT_EQ(inode_of(files("in.zip")), opened);
    EXPECT_EQ(tree.read(files("in.zip")), "archive");
    EXPECT_EQ(dos_copy_handle(source, "C:\\BBS\\FILES\\COPY.ZIP"), 7);
    EXPECT_EQ(tree.read(files("copy.zip")), "archive");
    EXPECT_TRUE(dos_same_file(source, "C:\\BBS\\FILES\\IN.ZIP"));
    // The name is looked at without following it, and a symbolic link is no regular file, so the
    // answer is no whatever the link points to.
    EXPECT_FALSE(dos_same_file(source, "D:\\FIDO\\IN\\IN.ZIP")) << "the name now holds a link";

    // With no name left the file cannot be linked, but its bytes can still be copied.
    fs::remove(inbound("away"));
    // This was the last name of the inode, as COPY.ZIP is a file of its own. Linux refuses to link
    // an inode whose link count has dropped to 0, while reading through the open descriptor still
    // works.
    fs::remove(files("in.zip"));
    EXPECT_FALSE(dos_link_handle(source, "C:\\BBS\\FILES\\GONE.ZIP"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(files("gone.zip"))));
    EXPECT_EQ(dos_copy_handle(source, "C:\\BBS\\FILES\\GONE.ZIP"), 7);
    EXPECT_EQ(tree.read(files("gone.zip")), "archive");
    dos_close(source);
}

TEST_F(PlatformSources, ACopyIsNeverReadableByMoreThanTheSource) {
    // The copy's mode is the source's, less the execute bits, less the umask: 0755 & 0666 gives
    // 0644, and 0644 under 077 gives 0600. In the 0400 row the copy can still be filled, because
    // the descriptor that creates a file is writable whatever mode the file gets.
    static const struct {
        mode_t source;
        mode_t mask;
        mode_t copy;
    } cases[] = {
        {0600, 0, 0600}, {0640, 0, 0640},   {0644, 0, 0644},   {0755, 0, 0644},
        {0400, 0, 0400}, {0644, 077, 0600}, {0666, 022, 0644},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string name = "f" + std::to_string(++number) + ".zip";
        tree.write(inbound(name), "0123456789");
        chmod(inbound(name).c_str(), c.source);
        DosSourceIdentity identity;
        DosFile source = dos_open_source("D:\\FIDO\\IN\\" + name, identity);
        ASSERT_NE(source, kNoFile) << name;
        char first[3];
        ASSERT_EQ(dos_read(source, first, 3), 3);  // the copy starts at 0 wherever the file is
        // The umask applies to the whole process, so it is put back right after the copy and
        // before the checks.
        mode_t saved = umask(c.mask);
        int64_t copied = dos_copy_handle(source, "C:\\BBS\\FILES\\" + name);
        umask(saved);
        EXPECT_EQ(copied, 10) << name;
        EXPECT_EQ(tree.read(files(name)), "0123456789") << name;
        EXPECT_EQ(mode_of(files(name)), c.copy) << std::oct << c.source << " " << c.mask;
        char next;
        // Three bytes were read before the copy, so the next one is '3'. A copy that read through
        // the shared file position would have left it at the end.
        EXPECT_EQ(dos_read(source, &next, 1), 1);
        EXPECT_EQ(next, '3') << "the source's position is untouched";
        dos_close(source);
    }
}

TEST_F(PlatformSources, ANameThatExistsIsNeverReplacedAndAFailedCopyLeavesNothing) {
    tree.write(inbound("in.zip"), "archive");
    tree.write(files("TAKEN.ZIP"), "listed");
    DosSourceIdentity identity;
    DosFile source = dos_open_source("D:\\FIDO\\IN\\IN.ZIP", identity);
    ASSERT_NE(source, kNoFile);
    // The destination is looked up in any spelling, so "taken.zip" collides with TAKEN.ZIP
    // although the host would allow both names side by side.
    EXPECT_FALSE(dos_link_handle(source, "C:\\BBS\\FILES\\taken.zip"));
    EXPECT_EQ(dos_last_error_text(), "File exists");
    EXPECT_EQ(dos_copy_handle(source, "C:\\BBS\\FILES\\Taken.Zip"), -1);
    EXPECT_EQ(tree.read(files("TAKEN.ZIP")), "listed");
    EXPECT_EQ(dos_copy_handle(source, "C:\\BBS\\NONE\\X.ZIP"), -1);

    // The injected fault strikes before the destination is created, so new.zip never comes to
    // exist. The case after it covers a failure once the file is there.
    dos_fail_operation_on(DosOperation::copy_handle, "files/new.zip");
    EXPECT_EQ(dos_copy_handle(source, "C:\\BBS\\FILES\\NEW.ZIP"), -1);
    EXPECT_EQ(dos_last_error_text(), "Input/output error");
    EXPECT_FALSE(fs::exists(files("new.zip")));
    dos_reset_faults();

    // A write that fails half way (here the file size limit) takes the unfinished copy away.
    struct sigaction ignore = {};
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // write fail with an error instead.
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved_action;
    sigaction(SIGXFSZ, &ignore, &saved_action);
    rlimit saved_limit;
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    // Only the soft limit is lowered. The hard limit stays as it was, since an unprivileged
    // process could not raise it again.
    rlimit small = {3, saved_limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    // Of the 7 bytes the first write takes 3. The loop then tries the other 4 and fails, and the
    // copy is unlinked.
    int64_t copied = dos_copy_handle(source, "C:\\BBS\\FILES\\CUT.ZIP");
    // The limit holds for any file this process writes, so it is lifted before the checks below
    // can produce output.
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    sigaction(SIGXFSZ, &saved_action, nullptr);
    EXPECT_EQ(copied, -1);
    // The text is that of the failed write: its errno is saved before the copy is closed and
    // unlinked, and put back afterwards.
    EXPECT_EQ(dos_last_error_text(), "File too large");
    EXPECT_FALSE(fs::exists(files("cut.zip")));
    dos_close(source);
}

TEST_F(PlatformSources, ALinkOrACopyGivesTheWholeFileAndLeavesTheSourceAsItWas) {
    // Bytes that differ from one copy chunk to the next.
    auto data_of = [](size_t size) {
        std::string bytes(size, '\0');
        // i * 7 repeats every 256 bytes and would give each 65536-byte chunk the same contents.
        // Adding the chunk number shifts them: byte 0 is 0 and byte 65536 is 1, so a chunk copied
        // twice or out of order is noticed.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 65536) & 0xFF);
        return bytes;
    };
    for (bool link : {true, false}) {
        // Sizes around the 65536-byte copy chunk: none, less than one, exactly one, and one byte
        // over. 200000 is three full chunks and 3392 bytes more.
        for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{200000}}) {
            const std::string label = std::to_string(size) + (link ? " linked" : " copied");
            const std::string data = data_of(size);
            tree.write(inbound("in.zip"), data);
            // The round before left a file here, and a placement needs a free name.
            fs::remove(files("in.zip"));
            tree.console.clear();
            DosSourceIdentity identity;
            DosFile source = dos_open_source("D:\\FIDO\\IN\\IN.ZIP", identity);
            ASSERT_NE(source, kNoFile) << label;
            if (link)
                EXPECT_TRUE(dos_link_handle(source, "C:\\BBS\\FILES\\IN.ZIP")) << label;
            else
                EXPECT_EQ(dos_copy_handle(source, "C:\\BBS\\FILES\\IN.ZIP"),
                          static_cast<int64_t>(size))
                    << label;
            dos_close(source);
            EXPECT_EQ(tree.read(files("in.zip")), data) << label;
            EXPECT_EQ(tree.read(inbound("in.zip")), data) << label;
            // A link adds a second name to the source's inode, while a copy is a new inode with
            // one name.
            EXPECT_EQ(fs::hard_link_count(files("in.zip")), link ? 2u : 1u) << label;
            EXPECT_EQ(tree.console, "") << label;
        }
    }
}

TEST_F(PlatformSources, NoNameThatExistsIsWrittenThroughNeitherALinkNorTheSourceItself) {
    tree.write(inbound("in.zip"), "archive");
    tree.write(tree.host("c/outside"), "keep");
    // The directory search does not see a symbolic link, but its name exists.
    fs::create_symlink(tree.host("c/outside"), files("link.zip"));
    // Its target does not exist, so a copy that followed the link would create c/nowhere, which is
    // checked for at the end.
    fs::create_symlink(tree.host("c/nowhere"), files("dangling.zip"));
    DosSourceIdentity identity;
    DosFile source = dos_open_source("D:\\FIDO\\IN\\IN.ZIP", identity);
    ASSERT_NE(source, kNoFile);
    for (const char* name :
         {"C:\\BBS\\FILES\\LINK.ZIP", "C:\\BBS\\FILES\\DANGLING.ZIP", "D:\\FIDO\\IN\\IN.ZIP"}) {
        tree.console.clear();
        // Neither step can replace a name: linkat and an open with O_CREAT and O_EXCL both fail
        // when it exists, even as a dangling link.
        EXPECT_FALSE(dos_link_handle(source, name)) << name;
        EXPECT_EQ(dos_copy_handle(source, name), -1) << name;
        EXPECT_EQ(tree.console, "") << name;
    }
    dos_close(source);
    EXPECT_EQ(tree.read(tree.host("c/outside")), "keep");
    EXPECT_TRUE(fs::is_symlink(files("link.zip")));
    EXPECT_FALSE(fs::exists(tree.host("c/nowhere")));
    // The source was offered as its own destination. A copy refused at this point returns before
    // the cleanup that unlinks an unfinished file, so the existing one keeps its name and its
    // bytes.
    EXPECT_EQ(tree.read(inbound("in.zip")), "archive");
    EXPECT_EQ(fs::hard_link_count(inbound("in.zip")), 1u);
}

TEST_F(PlatformSources, ALinkToAnotherFileSystemFailsAndTheCopyServes) {
    struct stat here;
    struct stat shared_memory;
    // The test needs two different devices, as a hard link fails with the cross-device error only
    // between file systems.
    if (stat(tree.root().c_str(), &here) != 0 || stat("/dev/shm", &shared_memory) != 0 ||
        here.st_dev == shared_memory.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to write to";
    std::string other = "/dev/shm/kestran-test-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so from here on other holds the real name.
    ASSERT_NE(mkdtemp(other.data()), nullptr);
    tree.start_on({{'C', tree.host("c").string()}, {'D', tree.host("d").string()}, {'E', other}},
                  tree.bbs());
    tree.write(inbound("in.zip"), "archive");
    DosSourceIdentity identity;
    DosFile source = dos_open_source("D:\\FIDO\\IN\\IN.ZIP", identity);
    ASSERT_NE(source, kNoFile);
    EXPECT_FALSE(dos_link_handle(source, "E:\\IN.ZIP"));
    EXPECT_EQ(dos_last_error_text(), "Invalid cross-device link");
    // A copy moves bytes between two descriptors, so it does not matter that they lie on different
    // file systems.
    EXPECT_EQ(dos_copy_handle(source, "E:\\IN.ZIP"), 7);
    EXPECT_EQ(tree.read(fs::path(other) / "in.zip"), "archive");
    EXPECT_FALSE(dos_same_file(source, "E:\\IN.ZIP")) << "a copy is another file";
    DosSourceIdentity copy;
    ASSERT_TRUE(dos_path_identity("E:\\IN.ZIP", copy));
    EXPECT_EQ(copy.size, identity.size);
    dos_close(source);
    // This directory lies in /dev/shm, outside the scratch tree, so the test removes it itself.
    fs::remove_all(other);
}

}  // namespace
