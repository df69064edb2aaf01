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
    const std::string inside = dos_path_of_host_path((bbs.data() / "FNEWS.DIR").string());
    EXPECT_EQ(inside, "C:\\bbs\\data\\FNEWS.DIR");
    EXPECT_EQ(dos_path_of_host_path((bbs.root() / "d").string()), "D:\\");

    // Outside every mapped drive: a free letter stands for "/".
    const fs::path outside = fs::canonical(bbs.root()) / "elsewhere" / "Odd.Dir";
    const std::string mapped = dos_path_of_host_path(outside.string());
    ASSERT_EQ(mapped.substr(0, 3), "Z:\\");
    EXPECT_EQ(dos_host_path(mapped), outside.string());
    DosFile file = dos_open_read(mapped);
    ASSERT_NE(file, kNoFile);
    char bytes[8] = {};
    EXPECT_EQ(dos_read(file, bytes, sizeof bytes), 5);
    dos_close(file);
    EXPECT_STREQ(bytes, "other");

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
    ScopedPath path("relative:" + tools.string());
    EXPECT_TRUE(dos_program_found("unpack"));
    EXPECT_TRUE(dos_program_found("UNPACK"));
    EXPECT_FALSE(dos_program_found("notrun"));
    EXPECT_FALSE(dos_program_found("missing"));
    EXPECT_FALSE(dos_program_found(""));
}
