// The questions the settings check, the command line and the viewer ask of the host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/dos.h"
#include "testsupport/archives.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

TEST(PlatformProbes, ALinuxPathIsReadAsThatFileWhateverTheDrives) {
    ScratchBbs bbs;
    bbs.start();
    bbs.write(bbs.data() / "FNEWS.DIR", "listing");
    bbs.write(bbs.root() / "elsewhere" / "Odd.Dir", "other");
    // Only the drive's root is cut off and "/" turned into "\"; the rest keeps its host spelling,
    // hence "bbs" in lower case.
    const std::string inside = dos_path_of_host_path((bbs.data() / "FNEWS.DIR").string());
    EXPECT_EQ(inside, "C:\\bbs\\data\\FNEWS.DIR");
    // A drive's root leaves nothing after "D:", so a separator is added: "D:" alone would not name
    // the root.
    EXPECT_EQ(dos_path_of_host_path((bbs.root() / "d").string()), "D:\\");

    // Outside every mapped drive: a free letter stands for "/".
    const fs::path outside = fs::canonical(bbs.root()) / "elsewhere" / "Odd.Dir";
    // No drive root holds this path, so the last drive without a root is mapped to "/". The
    // mapping stays in the drive table, which is what lets the two calls below resolve the result.
    const std::string mapped = dos_path_of_host_path(outside.string());
    ASSERT_EQ(mapped.substr(0, 3), "Z:\\");
    EXPECT_EQ(dos_host_path(mapped), outside.string());
    DosFile file = dos_open_read(mapped);
    ASSERT_NE(file, kNoFile);
    // Eight zeroed bytes for a five-byte file leave the terminator that EXPECT_STREQ needs.
    char bytes[8] = {};
    EXPECT_EQ(dos_read(file, bytes, sizeof bytes), 5);
    dos_close(file);
    EXPECT_STREQ(bytes, "other");

    // Both answers come from realpath failing: the first path names nothing, and the second is
    // taken as a relative host name with a backslash in it.
    EXPECT_EQ(dos_path_of_host_path((bbs.root() / "missing").string()), "");
    EXPECT_EQ(dos_path_of_host_path("C:\\BBS"), "") << "a DOS path is no Linux path";
}

TEST(PlatformProbes, DirectoriesAndPrograms) {
    ScratchBbs bbs;
    bbs.start();
    fs::create_directories(bbs.import_dir());
    bbs.write(bbs.bbs() / "CONFIG.DAT", "x");
    EXPECT_TRUE(dos_directory_exists("D:\\FIDO\\IN\\"));
    EXPECT_TRUE(dos_directory_exists("d:\\fido\\in"));
    EXPECT_TRUE(dos_directory_writable("D:\\FIDO\\IN\\"));
    EXPECT_FALSE(dos_directory_exists("D:\\FIDO\\OUT\\"));
    EXPECT_FALSE(dos_directory_exists("C:\\BBS\\CONFIG.DAT")) << "a file is no directory";
    EXPECT_FALSE(dos_directory_exists("Q:\\"));

    const fs::path tools = bbs.root() / "tools";
    write_recording_program(tools / "unpack", bbs.root() / "record");
    bbs.write(tools / "notrun", "not executable");
    // A relative entry stands before the tools directory; the program must be found in spite of
    // it.
    ScopedPath path("relative:" + tools.string());
    EXPECT_TRUE(dos_program_found("unpack"));
    // The file on disk is in lower case, so the search has to reach it from another spelling.
    EXPECT_TRUE(dos_program_found("UNPACK"));
    EXPECT_FALSE(dos_program_found("notrun"));
    EXPECT_FALSE(dos_program_found("missing"));
    EXPECT_FALSE(dos_program_found(""));
}

TEST(PlatformProbes, WhyADirectoryOrFileCannotBeUsed) {
    ScratchBbs bbs;
    bbs.start();
    fs::create_directories(bbs.import_dir());
    bbs.write(bbs.bbs() / "CONFIG.DAT", "x");
    EXPECT_EQ(dos_directory_access_problem("D:\\FIDO\\IN\\"), "");
    // A missing directory is a problem in itself, unlike the missing file below, for which the
    // answer is empty.
    EXPECT_EQ(dos_directory_access_problem("D:\\FIDO\\OUT\\"), "No such file or directory");
    EXPECT_EQ(dos_directory_access_problem("C:\\BBS\\CONFIG.DAT"), "Not a directory");
    EXPECT_EQ(dos_file_access_problem("C:\\BBS\\CONFIG.DAT", DosAccess::read_write), "");
    EXPECT_EQ(dos_file_access_problem("C:\\BBS\\NONE.DAT", DosAccess::read), "")
        << "a missing file is its directory's business";
    // The kind of the path is looked at before its permissions: a directory that can be read is
    // still refused as a file.
    EXPECT_EQ(dos_file_access_problem("D:\\FIDO", DosAccess::read), "Is a directory");
    EXPECT_EQ(dos_log_problem("C:\\BBS\\KESTRAN.LOG"), "");
    EXPECT_EQ(dos_log_problem("C:\\NOWHERE\\KESTRAN.LOG"), "No such file or directory");
    // Opening /dev/full succeeds and only a write to it fails, so the empty answer shows that the
    // check does not report a failing write.
    EXPECT_EQ(dos_log_problem("/dev/full"), "");
    // /proc/version is a file, so going through it as a directory gives a different error from a
    // directory that is missing.
    EXPECT_EQ(dos_log_problem("/proc/version/kestran.log"), "Not a directory");
    EXPECT_FALSE(dos_log_open("C:\\NOWHERE\\KESTRAN.LOG"));
    EXPECT_EQ(dos_last_error_text(), "No such file or directory");
}

TEST(PlatformProbes, TheReaderPathIsTheRealPathWithTheDosFormOfADosTree) {
    ScratchBbs bbs;
    bbs.start();
    bbs.write(bbs.data() / "fnews.dir", "listing");
    fs::create_directories(bbs.root() / "elsewhere");
    fs::create_symlink(bbs.root() / "elsewhere", bbs.bbs() / "linked");
    // The expected paths start from the canonical root, since the scratch directory may itself be
    // reached through a link.
    const std::string tree = fs::canonical(bbs.root()).string();
    // Existing names come back in their host spelling and a new last name in lower case. A
    // relative path is completed from C:\BBS, and a link is followed in the host part but kept in
    // the DOS part. A path whose directory or drive is missing comes back unchanged.
    static const struct {
        const char* dos_path;
        std::string expected;
    } cases[] = {
        {"C:\\BBS\\DATA\\FNEWS.DIR", tree + "/c/bbs/data/fnews.dir [C:\\BBS\\DATA\\FNEWS.DIR]"},
        {"C:\\BBS\\DATA\\", tree + "/c/bbs/data/ [C:\\BBS\\DATA\\]"},
        {"DATA\\NEW.EXT", tree + "/c/bbs/data/new.ext [C:\\BBS\\DATA\\NEW.EXT]"},
        {"C:\\BBS\\LINKED\\", tree + "/elsewhere/ [C:\\BBS\\LINKED\\]"},
        {"D:\\", tree + "/d/ [D:\\]"},
        {"C:\\NO\\SUCH\\FILE", "C:\\NO\\SUCH\\FILE"},
        {"Q:\\UNMAPPED", "Q:\\UNMAPPED"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_reader_path(c.dos_path), c.expected) << c.dos_path;

    // A drive mapped to "/" is no DOS tree: its DOS form says nothing a Linux path does not.
    bbs.start_on({{'C', "/"}}, bbs.bbs());
    // With C mapped to "/" the DOS path is "C:" and the whole host path, so the expected text has
    // no bracketed part.
    EXPECT_EQ(dos_reader_path(dos_path_of_host_path(bbs.data().string()) + "\\"),
              tree + "/c/bbs/data/");
}

// An unset PATH and an empty one are different states: the first falls back to the default
// directories, the second searches none of them.
TEST(PlatformProbes, WithoutPathProgramsAreLookedForWhereDebianKeepsThem) {
    ScopedPath keep("/nowhere");
    unsetenv("PATH");
    EXPECT_FALSE(dos_program_search_path_given());
    EXPECT_EQ(dos_program_search_path(), "/usr/local/bin:/usr/bin:/bin");
    EXPECT_TRUE(dos_program_found("sh"));
    setenv("PATH", "", 1);
    EXPECT_TRUE(dos_program_search_path_given());
    EXPECT_FALSE(dos_program_found("sh")) << "a PATH set empty stays empty";
}
