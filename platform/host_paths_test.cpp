// Drive mapping, path forms and case-insensitive resolution on real temporary directories.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/dos.h"
#include "platform/name_index.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// Drives are numbered from A as 0, so C is 2 and D is 3; a bare 4 in the tests below is drive E.
constexpr int kDriveC = 2;
constexpr int kDriveD = 3;

// Gives each test a new directory tree with C and D mapped and the program started in C's bbs
// directory. The host helper turns a path relative to that tree into the full host string that
// lookups are compared with.
class PlatformPaths : public ::testing::Test {
  protected:
    void SetUp() override { tree.start(); }
    std::string host(const std::string& relative) const { return tree.host(relative).string(); }
    ScratchBbs tree;
};

TEST_F(PlatformPaths, StartDriveAndDirectoryComeFromTheStartDirectory) {
    EXPECT_EQ(dos_current_drive(), kDriveC);
    EXPECT_EQ(dos_current_directory(kDriveC), "bbs");
    EXPECT_EQ(dos_current_directory(kDriveD), "");
    fs::create_directories(tree.host("d/fido/in/sub"));
    // The start directory lies under the roots of both D (d) and E (d/fido). E's root is longer,
    // so E becomes current and keeps the rest, in/sub, as its directory, while D stays at its
    // root.
    dos_start_for_tests({{'C', host("c")}, {'D', host("d")}, {'E', host("d/fido")}},
                        host("d/fido/in/sub"));
    EXPECT_EQ(dos_current_drive(), 4) << "the longest host prefix wins";
    EXPECT_EQ(dos_current_directory(4), "in\\sub");
    EXPECT_EQ(dos_current_directory(kDriveD), "");
}

// Every operation must refuse a drive without a host root in its own way: an empty path, false, no
// file or an empty search. None of the refusals may move the current drive.
TEST_F(PlatformPaths, UnmappedDrivesDoNotExist) {
    EXPECT_EQ(dos_host_path("E:\\X"), "");
    EXPECT_FALSE(dos_set_current_drive(4));
    EXPECT_FALSE(dos_change_directory("E:\\"));
    EXPECT_EQ(dos_current_directory(4), "");
    EXPECT_EQ(dos_open_read("E:\\X"), kNoFile);
    EXPECT_EQ(dos_create_new("E:\\X"), kNoFile);
    EXPECT_TRUE(dos_find("E:\\*.*", 0).empty());
    EXPECT_EQ(dos_current_drive(), kDriveC);
    // In tests C is not "/" unless it is named.
    dos_start_for_tests({{'D', host("d")}}, host("d"));
    EXPECT_EQ(dos_host_path("C:\\"), "");
}

TEST_F(PlatformPaths, PathFormsAndSeparators) {
    fs::create_directories(tree.host("d/fido/in"));
    // Sets D's directory but leaves C current at bbs, so the table can tell "D:IN\X", which starts
    // in d/fido, from "DATA\X", which starts in c/bbs.
    ASSERT_TRUE(dos_change_directory("D:\\FIDO"));
    static const struct {
        const char* dos;
        const char* host;
    } cases[] = {
        {"C:\\BBS\\DATA\\X.DAT", "c/bbs/data/x.dat"},
        {"C:/BBS/DATA/X.DAT", "c/bbs/data/x.dat"},
        {"\\BBS\\X", "c/bbs/x"},
        {"DATA\\X", "c/bbs/data/x"},
        {"data/x", "c/bbs/data/x"},
        {"D:IN\\X", "d/fido/in/x"},
        {"d:in\\x", "d/fido/in/x"},
        {"D:\\FIDO\\.\\IN\\\\X", "d/fido/in/x"},
        {"..\\X", "c/x"},
        {"..\\..\\..\\X", "c/x"},
        {"C:\\..\\..\\BBS", "c/bbs"},
        {"D:..\\..\\..\\FIDO", "d/fido"},
        {"C:\\", "c"},
    };
    // A ".." at the drive root is dropped and does not climb above it: from c/bbs, "..\..\..\X"
    // removes bbs once and the other two do nothing, giving c/x. A last name that does not exist
    // comes back lower-cased, as X does there.
    for (const auto& c : cases)
        EXPECT_EQ(dos_host_path(c.dos), host(c.host)) << c.dos;
    EXPECT_EQ(dos_host_path("C:\\NOWHERE\\X"), "") << "a missing directory on the way";
    // The length of 6 keeps the NUL byte and the X behind it. Without it the string would end at
    // DATA and resolve as an ordinary name.
    EXPECT_EQ(dos_host_path(std::string("DATA\0X", 6)), "");
}

// Only the last component takes the host's spelling; the drive, separators and directories stay as
// the caller wrote them. When nothing is found, the drive is unmapped or the path ends in a
// separator, the whole path comes back unchanged.
TEST_F(PlatformPaths, TheFoundSpellingIsTheHostNameOfTheLastComponent) {
    fs::create_directories(tree.host("d/fido/in/sub"));
    tree.write(tree.host("d/fido/in/new00052.zip"), "z");
    tree.write(tree.host("d/fido/in/Mixed.Tic"), "t");
    ASSERT_TRUE(dos_change_directory("D:\\FIDO"));
    static const struct {
        const char* dos;
        const char* found;
    } cases[] = {
        {"D:\\FIDO\\IN\\NEW00052.ZIP", "D:\\FIDO\\IN\\new00052.zip"},
        {"d:/fido/in/MIXED.TIC", "d:/fido/in/Mixed.Tic"},
        {"D:IN\\new00052.ZIP", "D:IN\\new00052.zip"},
        {"D:\\FIDO\\IN\\SUB", "D:\\FIDO\\IN\\sub"},
        {"D:\\FIDO\\IN\\MISSING.ZIP", "D:\\FIDO\\IN\\MISSING.ZIP"},
        {"D:\\FIDO\\NOWHERE\\NEW00052.ZIP", "D:\\FIDO\\NOWHERE\\NEW00052.ZIP"},
        {"D:\\FIDO\\IN\\", "D:\\FIDO\\IN\\"},
        {"E:\\X", "E:\\X"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_found_spelling(c.dos), c.found) << c.dos;
    // The spelling returned must itself still be a usable DOS path, leading to the same file.
    EXPECT_EQ(tree.read(dos_host_path(dos_found_spelling("D:\\FIDO\\IN\\NEW00052.ZIP"))), "z");
}

TEST_F(PlatformPaths, DriveChangesKeepEachDrivesDirectory) {
    ASSERT_TRUE(dos_change_directory("D:\\FIDO\\IN"));
    EXPECT_EQ(dos_current_drive(), kDriveC) << "changing directory never changes drive";
    EXPECT_EQ(dos_current_directory(kDriveD), "fido\\in");
    ASSERT_TRUE(dos_set_current_drive(kDriveD));
    // A relative change starts from the directory of the current drive, so ".." turns D's fido\in
    // into fido and leaves C in bbs.
    ASSERT_TRUE(dos_change_directory(".."));
    EXPECT_EQ(dos_current_directory(kDriveD), "fido");
    EXPECT_EQ(dos_current_directory(kDriveC), "bbs");
    EXPECT_FALSE(dos_change_directory("MISSING"));
    EXPECT_FALSE(dos_change_directory("C:\\BBS\\CONFIG.DAT")) << "a file is no directory";
    // From here on the name exists as a plain file, so the next refusal rests on what it is and
    // not on its being missing.
    tree.write_config();
    EXPECT_FALSE(dos_change_directory("C:\\BBS\\CONFIG.DAT"));
    EXPECT_EQ(dos_current_directory(kDriveD), "fido");
    ASSERT_TRUE(dos_set_current_drive(kDriveC));
    // A path without a drive letter applies to the current drive, which is why C is made current
    // first.
    ASSERT_TRUE(dos_change_directory("\\BBS"));
    EXPECT_EQ(dos_host_path("CONFIG.DAT"), host("c/bbs/CONFIG.DAT"));
}

// The lookups with the change notification index where the file system allows it, and forced onto
// the censuses that serve the file systems that are never indexed.
class PlatformLookups : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        tree.start();
        // True forces the censuses; false leaves the choice between index and census to the file
        // system.
        force_unindexed_lookups(GetParam());
    }
    // The setting outlives the fixture, so it is put back to keep later tests from running on
    // censuses alone.
    void TearDown() override { force_unindexed_lookups(false); }
    std::string host(const std::string& relative) const { return tree.host(relative).string(); }
    ScratchBbs tree;
};

INSTANTIATE_TEST_SUITE_P(BothWays, PlatformLookups, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CensusOnly" : "Indexed"; });

TEST_P(PlatformLookups, CaseInsensitiveLookupPrefersExactSpellingThenByteOrder) {
    tree.write(tree.host("c/bbs/Data/dirs.dat"), "");
    tree.write(tree.host("c/bbs/Readme.Txt"), "Readme");
    tree.write(tree.host("c/bbs/readme.txt"), "readme");
    tree.write(tree.host("c/bbs/README.tXT"), "README");
    EXPECT_EQ(dos_host_path("readme.txt"), host("c/bbs/readme.txt"));
    EXPECT_EQ(dos_host_path("Readme.Txt"), host("c/bbs/Readme.Txt"));
    // No file has this exact spelling, so byte order decides: capitals sort before small letters,
    // which puts README.tXT before Readme.Txt and readme.txt.
    EXPECT_EQ(dos_host_path("README.TXT"), host("c/bbs/README.tXT")) << "first in byte order";
    EXPECT_EQ(dos_host_path("C:\\BBS\\DATA\\DIRS.DAT"), host("c/bbs/Data/dirs.dat"))
        << "'Data' comes before 'data' in byte order";
    EXPECT_EQ(dos_host_path("C:\\BBS\\data\\DIRS.DAT"), host("c/bbs/data/dirs.dat"))
        << "the exact spelling wins; the missing file is lower-cased there";
    fs::remove_all(tree.host("c/bbs/Data"));
    tree.write(tree.host("c/bbs/data/dirs.dat"), "");
    // Resolved directories are remembered by their DOS spelling. This mixed spelling has not been
    // used before, so it is looked up afresh and finds the one directory left.
    EXPECT_EQ(dos_host_path("C:\\bbs\\dATA\\DIRS.DAT"), host("c/bbs/data/dirs.dat"));
}

// Directories on the way are resolved once; when one goes, the next lookup finds what is there now.
TEST_P(PlatformLookups, DirectoriesOnTheWayAreLookedUpAgainWhenTheyGo) {
    tree.write(tree.host("c/bbs/data/dirs.dat"), "");
    // This lookup stores bbs/data as the answer for \BBS\DATA, which the renames below make out of
    // date.
    EXPECT_EQ(dos_host_path("C:\\BBS\\DATA\\DIRS.DAT"), host("c/bbs/data/dirs.dat"));
    fs::rename(tree.host("c/bbs/data"), tree.host("c/bbs/Data"));
    // The remembered bbs/data no longer exists, so its entry is dropped and the path is walked
    // again from the root, finding Data.
    EXPECT_EQ(dos_host_path("C:\\BBS\\DATA\\DIRS.DAT"), host("c/bbs/Data/dirs.dat"));
    EXPECT_EQ(dos_host_path("C:\\BBS\\DATA\\NEW.DAT"), host("c/bbs/Data/new.dat"));
    fs::rename(tree.host("c/bbs/Data"), tree.host("c/bbs/Other"));
    EXPECT_EQ(dos_host_path("C:\\BBS\\DATA\\NEW.DAT"), "") << "no directory of that name";
    // The failed lookup above stored nothing, so a directory made now is found by the next call.
    fs::create_directories(tree.host("c/bbs/DATA"));
    DosFile created = dos_create_new("C:\\BBS\\DATA\\NEW.DAT");
    ASSERT_NE(created, kNoFile);
    EXPECT_TRUE(dos_close(created));
    EXPECT_TRUE(tree.exists(tree.host("c/bbs/DATA/new.dat")));
    // A relative path stands for another directory once the current directory changes.
    fs::create_directories(tree.host("d/fido/in"));
    fs::create_directories(tree.host("d/in"));
    ASSERT_TRUE(dos_set_current_drive(kDriveD));
    ASSERT_TRUE(dos_change_directory("\\FIDO"));
    EXPECT_EQ(dos_host_path("IN\\X"), host("d/fido/in/x"));
    ASSERT_TRUE(dos_change_directory("\\"));
    // The key of a remembered prefix includes the current directory. Without it this lookup would
    // return d/fido/in, which still exists and would pass the check that it is there.
    EXPECT_EQ(dos_host_path("IN\\X"), host("d/in/x"));
}

// An open tries the name as spelled before it looks for another spelling: what it opens must be
// what a lookup finds, the exact spelling first, then the first in byte order; one operation
// either way.
TEST_P(PlatformLookups, OpensTakeTheSpellingALookupFinds) {
    tree.write(tree.host("c/bbs/Readme.Txt"), "Readme");
    tree.write(tree.host("c/bbs/readme.txt"), "readme");
    tree.write(tree.host("c/bbs/README.tXT"), "README");
    tree.write(tree.host("c/bbs/solo.zip"), "solo");
    tree.write(tree.host("c/bbs/link.zip"), "plain");
    // Puts a link at the upper-case spelling beside the plain file link.zip, for the check after
    // the loop.
    fs::create_symlink(tree.host("c/bbs/solo.zip"), tree.host("c/bbs/LINK.ZIP"));
    static const struct {
        const char* dos;
        const char* found;  // "": nothing opened
        const char* bytes;
    } cases[] = {
        {"C:\\BBS\\readme.txt", "C:\\BBS\\readme.txt", "readme"},
        {"C:\\BBS\\Readme.Txt", "C:\\BBS\\Readme.Txt", "Readme"},
        {"C:\\BBS\\README.TXT", "C:\\BBS\\README.tXT", "README"},
        {"C:\\BBS\\rEADME.TXT", "C:\\BBS\\README.tXT", "README"},
        {"C:\\BBS\\SOLO.ZIP", "C:\\BBS\\solo.zip", "solo"},
        {"C:\\BBS\\MISSING.ZIP", "", ""},
        {"C:\\NOWHERE\\SOLO.ZIP", "", ""},
    };
    for (const auto& c : cases) {
        for (bool as_source : {false, true}) {
            SCOPED_TRACE(std::string(c.dos) + (as_source ? " as a source" : ""));
            // The operation count has to start anew for each open, as each one is expected to
            // bring it to exactly 1.
            dos_reset_faults();
            std::string found;
            DosSourceIdentity identity;
            DosFile file = as_source ? dos_open_source(c.dos, identity)
                                     : dos_open_read(c.dos, found, identity);
            // The second try under another spelling must not count: rEADME.TXT, opened as
            // README.tXT, costs one operation just like an exact name or a missing one.
            EXPECT_EQ(dos_operation_count(), 1);
            if (*c.found == '\0') {
                EXPECT_EQ(file, kNoFile);
                EXPECT_EQ(identity.kind, DosFileKind::missing);
                if (!as_source) {
                    // A failed open hands back the caller's own spelling, not an empty string.
                    EXPECT_EQ(found, c.dos);
                }
                continue;
            }
            ASSERT_NE(file, kNoFile);
            char bytes[16];
            const long count = dos_read(file, bytes, sizeof bytes);
            // A negative count from a failed read becomes 0, giving an empty string that fails the
            // comparison instead of a huge length.
            EXPECT_EQ(std::string(bytes, static_cast<size_t>(std::max(count, 0L))), c.bytes);
            EXPECT_EQ(identity.kind, DosFileKind::regular);
            EXPECT_EQ(identity.size, static_cast<int64_t>(std::strlen(c.bytes)));
            if (!as_source) {
                EXPECT_EQ(found, c.found);
            }
            dos_close(file);
        }
    }
    // A link at the exact spelling is what that name is: a source refuses it, and the plain file
    // of another spelling does not stand in for it.
    DosSourceIdentity identity;
    EXPECT_EQ(dos_open_source("C:\\BBS\\LINK.ZIP", identity), kNoFile);
    EXPECT_EQ(identity.kind, DosFileKind::link);
    // A directory on the way that went since it was resolved is looked up again.
    tree.write(tree.host("c/bbs/data/x.dat"), "x");
    // Opening the file first makes the directory's spelling a remembered one, so that the rename
    // leaves it out of date.
    DosFile file = dos_open_read("C:\\BBS\\DATA\\X.DAT");
    ASSERT_NE(file, kNoFile);
    dos_close(file);
    fs::rename(tree.host("c/bbs/data"), tree.host("c/bbs/Data"));
    std::string found;
    file = dos_open_read("C:\\BBS\\DATA\\X.DAT", found, identity);
    ASSERT_NE(file, kNoFile);
    // The directory is found as Data, but the path keeps the caller's DATA; only the last
    // component changes to x.dat.
    EXPECT_EQ(found, "C:\\BBS\\DATA\\x.dat");
    dos_close(file);
}

TEST_F(PlatformPaths, NewFilesAreLowerCaseAndExistingOnesKeepTheirName) {
    tree.write(tree.host("c/bbs/data/Old.Dat"), "old");
    DosFile created = dos_create_new("C:\\BBS\\DATA\\NEW.DAT");
    ASSERT_NE(created, kNoFile);
    EXPECT_TRUE(dos_close(created));
    EXPECT_TRUE(tree.exists(tree.host("c/bbs/data/new.dat")));
    // Opening an existing file under another case must reach Old.Dat itself; the directory listing
    // below would show a second file if one were made.
    DosFile reused = dos_open_read_write("C:\\BBS\\DATA\\OLD.DAT");
    ASSERT_NE(reused, kNoFile);
    EXPECT_TRUE(dos_close(reused));
    EXPECT_EQ(dos_create_new("DATA\\old.dat"), kNoFile) << "exists in another case";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree.data()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted; the capital O puts Old.Dat
    // before new.dat.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Old.Dat", "new.dat"}));
    EXPECT_EQ(dos_host_path("DATA\\MISSING.TXT"), host("c/bbs/data/missing.txt"));
}

TEST_F(PlatformPaths, StartReadsTheDriveVariablesAndTheWorkingDirectory) {
    std::string saved_working = fs::current_path().string();
    setenv("DOS_DRIVE_D", host("d").c_str(), 1);
    // The trailing slash checks that a root written this way still matches the start directory
    // c/bbs.
    setenv("DOS_DRIVE_E", (host("c") + "/").c_str(), 1);
    fs::current_path(tree.bbs());
    dos_start();
    // The working directory and the variables belong to the whole process, so they are restored as
    // soon as dos_start has read them.
    fs::current_path(saved_working);
    unsetenv("DOS_DRIVE_D");
    unsetenv("DOS_DRIVE_E");
    // The root of C, "/", also holds the start directory, but E's root is the longer match, so E
    // becomes current with bbs as its directory.
    EXPECT_EQ(dos_current_drive(), 4);
    EXPECT_EQ(dos_current_directory(4), "bbs");
    EXPECT_EQ(dos_host_path("D:\\FIDO"), host("d/fido"));
    EXPECT_EQ(dos_host_path("C:\\ETC"), "/etc") << "C is the host root when no variable names it";
    EXPECT_EQ(dos_host_path("F:\\"), "");
    EXPECT_EQ(dos_host_path("CONFIG.DAT"), host("c/bbs/config.dat"))
        << "relative to the start directory, though the process never changed directory";
}

}  // namespace
