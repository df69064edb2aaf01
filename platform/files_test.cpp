// Files by handle and by name on real temporary directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh scratch tree. Drives C and D are the directories c and d in it, and a
// DOS path without a drive starts at c/bbs, so DATA\X.DAT is c/bbs/data/x.dat. content takes the
// host form of the path, which lets a test see the exact spelling on disk.
class PlatformFiles : public ::testing::Test {
  protected:
    // Starting the tree also forgets the last failure, on which the test of error texts relies.
    void SetUp() override { tree.start(); }
    std::string content(const std::string& relative) const {
        return tree.read(tree.host(relative));
    }
    ScratchBbs tree;
};

TEST_F(PlatformFiles, ReadWriteSeekLengthAndCut) {
    DosFile file = dos_create_new("DATA\\X.DAT");
    ASSERT_NE(file, kNoFile);
    EXPECT_EQ(dos_write(file, "abcdef", 6), 6);
    EXPECT_EQ(dos_file_length(file), 6);
    ASSERT_TRUE(dos_seek(file, 2));
    // Two bytes written over at offset 2 turn abcdef into abXYef, and the cut to 5 leaves abXYe.
    EXPECT_EQ(dos_write(file, "XY", 2), 2);
    EXPECT_TRUE(dos_set_length(file, 5));
    // The write left the position at 4 and the cut did not move it, so without this seek the read
    // would return only the last byte.
    ASSERT_TRUE(dos_seek(file, 0));
    char buffer[16];
    EXPECT_EQ(dos_read(file, buffer, sizeof buffer), 5) << "short only at the end";
    EXPECT_EQ(std::string(buffer, 5), "abXYe");
    // At the end of the file a read gives 0, which callers can tell from the -1 of an error.
    EXPECT_EQ(dos_read(file, buffer, sizeof buffer), 0);
    EXPECT_FALSE(dos_seek(file, -1));
    EXPECT_TRUE(dos_flush(file));
    EXPECT_TRUE(dos_close(file));
    EXPECT_EQ(content("c/bbs/data/x.dat"), "abXYe");

    file = dos_open_read_write("DATA\\X.DAT");
    ASSERT_NE(file, kNoFile);
    EXPECT_TRUE(dos_set_length(file, 0));
    EXPECT_EQ(dos_file_length(file), 0);
    EXPECT_TRUE(dos_close(file));
    // A failed open can be passed straight to dos_close: it reports false and closes nothing.
    EXPECT_FALSE(dos_close(kNoFile));
}

// A read at an offset leaves the position to the reads that follow it.
TEST_F(PlatformFiles, AReadAtAnOffsetLeavesThePosition) {
    tree.write(tree.host("c/bbs/data/x.dat"), "abcdef");
    DosFile file = dos_open_read("DATA\\X.DAT");
    ASSERT_NE(file, kNoFile);
    // Position 1 differs from every offset read below, so a read that moved it would show in the
    // last check.
    ASSERT_TRUE(dos_seek(file, 1));
    char buffer[16];
    EXPECT_EQ(dos_read_at(file, 3, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "de");
    // From offset 4 of 6 bytes only e and f are left, so 2 of the 16 bytes asked for come back.
    EXPECT_EQ(dos_read_at(file, 4, buffer, sizeof buffer), 2) << "short only at the end";
    EXPECT_EQ(std::string(buffer, 2), "ef");
    // Offset 6 is the end itself and gives 0; a negative offset is an error and gives -1.
    EXPECT_EQ(dos_read_at(file, 6, buffer, sizeof buffer), 0);
    EXPECT_EQ(dos_read_at(file, -1, buffer, sizeof buffer), -1);
    EXPECT_EQ(dos_read(file, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "bc") << "the position is where the seek put it";
    // dos_read and dos_read_at share one operation, so failing read covers both. The file is named
    // by its spelling on disk, and the handle opened earlier is affected too.
    dos_fail_operation_on(DosOperation::read, "x.dat");
    EXPECT_EQ(dos_read_at(file, 0, buffer, 2), -1);
    EXPECT_EQ(dos_last_error_text(), std::strerror(EIO));
    EXPECT_TRUE(dos_close(file));
}

TEST_F(PlatformFiles, NewFilesGetReadWritePermissionNarrowedByTheUmask) {
    // The umask belongs to the whole process, so it is put back before the first assertion, which
    // could leave the test early. With 022, the 0666 asked for becomes 0644.
    mode_t saved = umask(022);
    DosFile file = dos_create_new("DATA\\PERM.DAT");
    umask(saved);
    ASSERT_NE(file, kNoFile);
    dos_close(file);
    struct stat status;
    ASSERT_EQ(stat(tree.host("c/bbs/data/perm.dat").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(PlatformFiles, OpensRefuseWhatIsNoRegularFile) {
    tree.write(tree.host("d/fido/in/real.zip"), "data");
    fs::create_symlink(tree.host("d/fido/in/real.zip"), tree.host("d/fido/in/link.zip"));
    // A FIFO without a writer would hold up an ordinary open for reading; here the open must
    // return and the type check refuse it.
    ASSERT_EQ(mkfifo(tree.host("d/fido/in/pipe.zip").c_str(), 0600), 0);
    fs::create_directories(tree.host("d/fido/in/dir.zip"));

    DosFile file = dos_open_read_no_link("D:\\FIDO\\IN\\REAL.ZIP");
    EXPECT_NE(file, kNoFile);
    dos_close(file);
    EXPECT_EQ(dos_open_read_no_link("D:\\FIDO\\IN\\LINK.ZIP"), kNoFile);
    file = dos_open_read("D:\\FIDO\\IN\\LINK.ZIP");
    EXPECT_NE(file, kNoFile) << "an ordinary open follows the link";
    dos_close(file);
    // The refusals come about differently: the opens reject the type, while dos_create_new fails
    // because the name is taken, whatever it names.
    for (const char* name : {"PIPE.ZIP", "DIR.ZIP"}) {
        std::string path = std::string("D:\\FIDO\\IN\\") + name;
        EXPECT_EQ(dos_open_read(path), kNoFile) << name;
        EXPECT_EQ(dos_open_read_no_link(path), kNoFile) << name;
        EXPECT_EQ(dos_open_read_write(path), kNoFile) << name;
        EXPECT_EQ(dos_open_or_create_as_spelled(path), kNoFile) << name;
        EXPECT_EQ(dos_create_new(path), kNoFile) << name;
    }
    EXPECT_EQ(dos_open_read("D:\\FIDO\\IN\\MISSING.ZIP"), kNoFile);
    EXPECT_EQ(dos_open_read_write("D:\\FIDO\\IN\\MISSING.ZIP"), kNoFile);
    // A failed open for reading and writing must not leave an empty file behind.
    EXPECT_FALSE(tree.exists(tree.host("d/fido/in/missing.zip")));
    // A missing directory is not created on the way to a new file.
    EXPECT_EQ(dos_create_new("D:\\FIDO\\NOWHERE\\NEW.ZIP"), kNoFile);
}

TEST_F(PlatformFiles, CreateNewRefusesAnyExistingSpelling) {
    tree.write(tree.host("c/bbs/data/Taken.Dat"), "keep");
    // The link's target does not exist, but the name is taken all the same. Following the link
    // would create the file nowhere, which the last check rules out.
    fs::create_symlink("nowhere", tree.host("c/bbs/data/dangling.dat"));
    EXPECT_EQ(dos_create_new("DATA\\TAKEN.DAT"), kNoFile);
    EXPECT_EQ(dos_create_new("DATA\\DANGLING.DAT"), kNoFile);
    EXPECT_EQ(content("c/bbs/data/Taken.Dat"), "keep");
    // On a host that tells case apart, a second file in lower case could appear beside Taken.Dat
    // without any error.
    EXPECT_FALSE(tree.exists(tree.host("c/bbs/data/taken.dat")));
    EXPECT_FALSE(tree.exists(tree.host("c/bbs/data/nowhere")));
}

TEST_F(PlatformFiles, DeleteIsTrueWhenTheFileIsGone) {
    tree.write(tree.host("d/fido/in/Foo.Tic"), "x");
    fs::create_directories(tree.host("d/fido/in/sub.tic"));
    EXPECT_TRUE(dos_delete("D:\\FIDO\\IN\\FOO.TIC"));
    EXPECT_FALSE(tree.exists(tree.host("d/fido/in/Foo.Tic")));
    // The result says whether the name is gone, not whether this call removed it, so deleting
    // twice or in a missing directory succeeds.
    EXPECT_TRUE(dos_delete("D:\\FIDO\\IN\\FOO.TIC")) << "never existed";
    EXPECT_TRUE(dos_delete("D:\\NOWHERE\\FOO.TIC"));
    // A directory is still there afterwards, so the answer is false.
    EXPECT_FALSE(dos_delete("D:\\FIDO\\IN\\SUB.TIC")) << "never a directory";
    EXPECT_TRUE(tree.exists(tree.host("d/fido/in/sub.tic")));
}

TEST_F(PlatformFiles, RenameReplacesTheDestinationInItsSpelling) {
    tree.write(tree.host("d/fido/in/new.zip"), "new");
    tree.write(tree.host("d/fido/in/Old.Zip"), "old");
    // The destination is found as Old.Zip and replaced under that spelling; otherwise old.zip
    // would stand beside it and the DOS name OLD.ZIP would fit two files.
    EXPECT_TRUE(dos_rename("D:\\FIDO\\IN\\NEW.ZIP", "D:\\FIDO\\IN\\OLD.ZIP"));
    EXPECT_FALSE(tree.exists(tree.host("d/fido/in/new.zip")));
    EXPECT_EQ(content("d/fido/in/Old.Zip"), "new");
    EXPECT_FALSE(tree.exists(tree.host("d/fido/in/old.zip")));
    // The source is found by its other spelling too, and a destination that does not exist yet
    // gets its name in lower case.
    EXPECT_TRUE(dos_rename("D:\\FIDO\\IN\\OLD.ZIP", "D:\\FIDO\\FRESH.ZIP"));
    EXPECT_EQ(content("d/fido/fresh.zip"), "new");
    EXPECT_FALSE(dos_rename("D:\\FIDO\\IN\\GONE.ZIP", "D:\\FIDO\\X.ZIP"));
    EXPECT_FALSE(dos_rename("D:\\FIDO\\IN", "D:\\FIDO\\OUT")) << "files only";
}

TEST_F(PlatformFiles, LinkMakesASecondNameButNeverOverAnExistingOne) {
    tree.write(tree.host("d/fido/in/a.zip"), "a");
    tree.write(tree.host("d/fido/B.Zip"), "b");
    EXPECT_TRUE(dos_link("D:\\FIDO\\IN\\A.ZIP", "D:\\FIDO\\COPY.ZIP"));
    EXPECT_EQ(content("d/fido/copy.zip"), "a");
    // b.zip differs from B.Zip only in case, so the host's own link call would accept it; the
    // refusal has to come from the search for other spellings.
    EXPECT_FALSE(dos_link("D:\\FIDO\\IN\\A.ZIP", "D:\\FIDO\\b.zip"));
    EXPECT_EQ(content("d/fido/B.Zip"), "b");
    EXPECT_FALSE(tree.exists(tree.host("d/fido/b.zip")));
    EXPECT_FALSE(dos_link("D:\\FIDO\\IN\\NONE.ZIP", "D:\\FIDO\\NONE.ZIP"));
    EXPECT_TRUE(dos_flush_directory("D:\\FIDO"));
    EXPECT_TRUE(dos_flush_directory("D:\\fido\\"));
    EXPECT_TRUE(dos_flush_directory("")) << "the current directory";
    EXPECT_FALSE(dos_flush_directory("D:\\FIDO\\COPY.ZIP")) << "a file is no directory";
    EXPECT_FALSE(dos_flush_directory("D:\\NOWHERE"));
    EXPECT_TRUE(dos_flush_directory_of("D:\\FIDO\\COPY.ZIP"));
    // Only the directory part is opened, so an entry just deleted can be made durable through its
    // old name.
    EXPECT_TRUE(dos_flush_directory_of("D:\\FIDO\\GONE.ZIP")) << "the directory is what counts";
    EXPECT_FALSE(dos_flush_directory_of("D:\\NOWHERE\\X.ZIP"));
}

TEST_F(PlatformFiles, FileTimeIsTheModificationTime) {
    tree.write(tree.host("c/bbs/stamp.txt"), "x");
    // The file clock may count from another epoch than the system clock, so the Unix time is
    // converted rather than stored as it is.
    fs::last_write_time(tree.host("c/bbs/stamp.txt"),
                        fs::file_time_type::clock::from_sys(
                            std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
    EXPECT_EQ(dos_file_time("STAMP.TXT"), 1700000000);
    EXPECT_EQ(dos_file_time("MISSING.TXT"), -1);
}

// Reads every piece of a DOS text through a buffer of the given size.
std::vector<std::string> text_pieces(ScratchBbs& tree, const std::string& bytes, size_t size) {
    tree.write(tree.host("c/bbs/text.txt"), bytes);
    DosTextStream stream;
    stream.file = dos_open_read("TEXT.TXT");
    std::vector<std::string> pieces;
    // The buffer is exactly size long and each piece ends in a NUL within it, so a piece holds at
    // most size - 1 characters.
    std::vector<char> piece(size);
    size_t length = 0;
    // A false return ends the text, at the end of the file or at byte 26. A last line without a
    // line end still comes as a piece first.
    while (dos_read_text_piece(stream, piece.data(), size, length)) {
        EXPECT_EQ(piece[length], '\0');
        pieces.emplace_back(piece.data(), length);
    }
    dos_close(stream.file);
    return pieces;
}

TEST_F(PlatformFiles, TextPiecesFollowDosTextMode) {
    using Pieces = std::vector<std::string>;
    // A piece ends after its line end or when the buffer is full, and the rest of the line follows
    // in the next one. With size 80 the 100 x split into 79 and 21. The 79 y fill a piece, and
    // their CR LF then makes a piece of a single newline. In B CR CR LF the first CR ends the line
    // B and the CR LF after it an empty one.
    static const struct {
        const char* name;
        std::string bytes;
        size_t size;
        Pieces pieces;
    } cases[] = {
        {"CR LF", "AREA X\r\nFILE Y\r\n", 80, {"AREA X\n", "FILE Y\n"}},
        // Old Macs and some mailers end lines with CR alone: such a line is no part of the next.
        {"CR alone", "A\rB\r\r\nC", 80, {"A\n", "B\n", "\n", "C"}},
        {"byte 26", "ONE\r\nTW\x1aO\r\nTHREE\r\n", 80, {"ONE\n", "TW"}},
        {"byte 26 first", "\x1aONE\n", 80, {}},
        {"empty", "", 80, {}},
        {"79 per piece",
         std::string(100, 'x') + "\n",
         80,
         {std::string(79, 'x'), std::string(21, 'x') + "\n"}},
        {"CR not counted", std::string(79, 'y') + "\r\n", 80, {std::string(79, 'y'), "\n"}},
        {"size 2", "ab\n", 2, {"a", "b", "\n"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_pieces(tree, c.bytes, c.size), c.pieces) << c.name;

    // The length is given because a string made from the bare literal would end at its NUL.
    EXPECT_EQ(text_pieces(tree, std::string("a\0b\n", 4), 80), Pieces{std::string("a\0b\n", 4)})
        << "the length counts the NUL bytes a piece holds";
    tree.write(tree.host("c/bbs/text.txt"), std::string("a\0b\nc", 5));
    DosTextStream stream;
    stream.file = dos_open_read("TEXT.TXT");
    char piece[80];
    // Called without a length, the read still consumes the whole line: the caller sees only a, but
    // the next piece starts after the newline with c, not with b.
    ASSERT_TRUE(dos_read_text_piece(stream, piece, sizeof piece));
    EXPECT_STREQ(piece, "a") << "without the length the caller sees the piece end at the NUL";
    ASSERT_TRUE(dos_read_text_piece(stream, piece, sizeof piece));
    EXPECT_STREQ(piece, "c");
    dos_close(stream.file);
}

TEST_F(PlatformFiles, TextPiecesCrossTheStreamsChunks) {
    // With CR LF each line is 72 bytes, 144000 in all, so the stream must refill many times over.
    // A CR LF split between two refills must still give one newline, which the check of each piece
    // would show.
    std::string line = std::string(70, 'z') + "\r\n";
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += line;  // about 144 KB
    std::vector<std::string> pieces = text_pieces(tree, text, 80);
    ASSERT_EQ(pieces.size(), 2000u);
    for (const auto& piece : pieces)
        ASSERT_EQ(piece, std::string(70, 'z') + "\n");
}

TEST_F(PlatformFiles, CreationAsSpelledKeepsTheGivenNameAndOpensAnyExistingSpelling) {
    // The directories follow the spelling on disk, c/bbs/data, while the last name keeps its mixed
    // case instead of going to lower case.
    DosFile file = dos_open_or_create_as_spelled("C:\\BBS\\DATA\\UTILS.dir");
    ASSERT_NE(file, kNoFile);
    EXPECT_EQ(dos_write(file, "abc", 3), 3);
    EXPECT_TRUE(dos_close(file));
    EXPECT_EQ(content("c/bbs/data/UTILS.dir"), "abc");
    file = dos_open_or_create_as_spelled("C:\\BBS\\DATA\\utils.DIR");
    ASSERT_NE(file, kNoFile);
    EXPECT_EQ(dos_file_length(file), 3) << "the existing spelling is opened";
    EXPECT_TRUE(dos_close(file));
    // Length 3 shows that the first file was opened; this shows that no empty second one was made
    // as well.
    EXPECT_FALSE(fs::exists(tree.data() / "utils.DIR"));
    // With the trailing separator the path names the directory DATA itself, which exists but is no
    // regular file.
    EXPECT_EQ(dos_open_or_create_as_spelled("C:\\BBS\\DATA\\"), kNoFile);
    EXPECT_EQ(dos_open_or_create_as_spelled("C:\\BBS\\NONE\\X.dir"), kNoFile);
}

TEST_F(PlatformFiles, TheChangeTimeIsTheArrivalNotTheModification) {
    tree.write(tree.host("c/bbs/old.zip"), "x");
    // These set the access and modification times to 2001. The change time cannot be set, so the
    // two functions must now give different answers.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.host("c/bbs/old.zip").c_str(), times, 0), 0);
    // The rename carries the old modification time along, as for a file that a mailer moves in.
    fs::rename(tree.host("c/bbs/old.zip"), tree.import_dir() / "old.zip");
    EXPECT_EQ(dos_file_time("D:\\FIDO\\IN\\OLD.ZIP"), 1000000000);
    int64_t arrival = dos_file_change_time("D:\\FIDO\\IN\\OLD.ZIP");
    // The bound lies in November 2023, below what a present-day clock gives and far above the 2001
    // stamp.
    EXPECT_GT(arrival, 1700000000);
    struct stat status;
    ASSERT_EQ(stat((tree.import_dir() / "old.zip").c_str(), &status), 0);
    EXPECT_EQ(arrival, status.st_ctime);
    EXPECT_EQ(dos_file_change_time("D:\\FIDO\\IN\\NONE.ZIP"), -1);
    EXPECT_EQ(dos_file_change_time("X:\\NONE.ZIP"), -1);
}

TEST_F(PlatformFiles, AFailureKeepsTheSystemsReasonUntilTheNextFailure) {
    EXPECT_EQ(dos_last_error_text(), "") << "nothing failed since the start";
    tree.write(tree.data() / "here.dat", "x");
    fs::create_directories(tree.data() / "sub");
    EXPECT_EQ(dos_open_read("DATA\\NONE.DAT"), kNoFile);
    EXPECT_EQ(dos_last_error_text(), "No such file or directory");
    DosFile file = dos_open_read("DATA\\HERE.DAT");
    ASSERT_NE(file, kNoFile);
    // Callers must ask for the text only after a failure, as a success does not clear an older
    // reason.
    EXPECT_EQ(dos_last_error_text(), "No such file or directory") << "a success keeps it";
    dos_close(file);
    EXPECT_EQ(dos_create_new("DATA\\HERE.DAT"), kNoFile);
    EXPECT_EQ(dos_last_error_text(), "File exists");
    // The rename refuses a directory itself, though the host could rename one, and leaves a reason
    // as a failed system call would.
    EXPECT_FALSE(dos_rename("DATA\\SUB", "DATA\\X"));
    EXPECT_EQ(dos_last_error_text(), "Is a directory");

    dos_fail_operation_on(DosOperation::read, "here.dat");
    // Only read is set to fail, so the open and the close still work on the same file.
    file = dos_open_read("DATA\\HERE.DAT");
    char byte;
    EXPECT_EQ(dos_read(file, &byte, 1), -1);
    EXPECT_EQ(dos_last_error_text(), "Input/output error");
    dos_close(file);
    tree.start();
    EXPECT_EQ(dos_last_error_text(), "") << "the test start forgets it";
}

// Root may write any file, so as root the check runs in a child that has become an ordinary user.
TEST_F(PlatformFiles, AFileWithoutWritePermissionIsDeniedWithItsReason) {
    constexpr uid_t kNobody = 65534;
    tree.write(tree.data() / "locked.dat", "x");
    chmod((tree.data() / "locked.dat").c_str(), 0400);
    // Opens the file for reading first, so that a path the user cannot reach does not pass for a
    // denied write. It returns a bool instead of asserting, because a failed assertion in the
    // forked child would not reach the parent's results.
    auto denied = [] {
        DosFile readable = dos_open_read("DATA\\LOCKED.DAT");  // reached, only not writable
        return readable != kNoFile && dos_close(readable) &&
               dos_open_read_write("DATA\\LOCKED.DAT") == kNoFile &&
               dos_last_error_text() == "Permission denied";
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(denied());
        return;
    }
    // Mode 0400 lets only the owner read, so the file must belong to the user the child becomes.
    ASSERT_EQ(chown((tree.data() / "locked.dat").c_str(), kNobody, kNobody), 0);
    chmod(tree.root().c_str(), 0755);  // the ordinary user must reach the file
    pid_t child = fork();
    if (child == 0) {
        // The group goes first: after setuid the process no longer has the right to change it.
        bool dropped = setgid(kNobody) == 0 && setuid(kNobody) == 0;
        // _exit leaves at once, so the child neither runs the remaining tests nor tears down the
        // tree the parent still uses. Status 2 means it could not change user, 1 that the write
        // was not denied as expected, 0 success.
        _exit(!dropped ? 2 : denied() ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so WIFEXITED is asked before WEXITSTATUS.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
