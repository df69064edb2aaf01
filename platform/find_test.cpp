// Directory search: 8.3 names, DOS wildcards, attribute masks, snapshot order.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "platform/name_index.h"
#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

Names names_of(const std::vector<DosDirectoryEntry>& entries) {
    Names names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    return names;
}

// Files are put into the import directory from the host side with touch and looked for through the
// DOS layer as D:\FIDO\IN with find, so a test controls the exact host spelling and sees what DOS
// callers see.
class PlatformFind : public ::testing::Test {
  protected:
    void SetUp() override { tree.start(); }
    void touch(const std::string& name, const std::string& bytes = "") const {
        tree.write(tree.import_dir() / name, bytes);
    }
    Names find(const std::string& pattern, unsigned attributes = 0) const {
        return names_of(dos_find("D:\\FIDO\\IN\\" + pattern, attributes));
    }
    ScratchBbs tree;
};

// The patterns cover both ways a search runs: those whose template holds a "?" read the directory,
// while those without one, such as "FOO" or "LONGNAME_EXTRA.TXT", look up a single name.
TEST_F(PlatformFind, WildcardsFollowTheDosFields) {
    for (const char* name :
         {"foo.tic", "FOO.TI", "foo", "foobar.t", "a.b", "LONGNAME.TXT", "x1234567.tic", "fo.tic"})
        touch(name);
    // Blanks in a template count. "*" has no extension, so its last three places are blank and
    // only FOO fits; "*.TI" needs a blank third place and so leaves out FOO.TIC, while "*.TI?"
    // takes both. The names expected are in byte order, where "." comes before the letters: FO.TIC
    // stands before FOO. An empty pattern has no template and finds nothing.
    static const struct {
        const char* pattern;
        Names names;
    } cases[] = {
        {"*.*",
         {"A.B", "FO.TIC", "FOO", "FOO.TI", "FOO.TIC", "FOOBAR.T", "LONGNAME.TXT", "X1234567.TIC"}},
        {"*", {"FOO"}},
        {"*.TIC", {"FO.TIC", "FOO.TIC", "X1234567.TIC"}},
        {"*.tic", {"FO.TIC", "FOO.TIC", "X1234567.TIC"}},
        {"*.TI", {"FOO.TI"}},
        {"*.TI?", {"FO.TIC", "FOO.TI", "FOO.TIC", "X1234567.TIC"}},
        {"FOO.*", {"FOO", "FOO.TI", "FOO.TIC"}},
        {"FOO", {"FOO"}},
        {"FOO.TIC", {"FOO.TIC"}},
        {"???.TIC", {"FO.TIC", "FOO.TIC"}},
        {"F*.T*", {"FO.TIC", "FOO.TI", "FOO.TIC", "FOOBAR.T"}},
        {"FO*X.*", {"FO.TIC", "FOO", "FOO.TI", "FOO.TIC", "FOOBAR.T"}},  // "*" ends the field
        {"LONGNAME_EXTRA.TXT", {"LONGNAME.TXT"}},                        // cut to 8
        {"*.TICX", {"FO.TIC", "FOO.TIC", "X1234567.TIC"}},               // cut to 3
        {"?.?", {"A.B"}},
        {"*.Z", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find(c.pattern), c.names) << c.pattern;
}

// The rejected names fail in different ways: an empty base (".hidden"), a base or an extension
// that is too long, an empty extension ("trail."), or a blank or forbidden character. "star*.zip"
// is a real host file whose name holds an asterisk, not a pattern.
TEST_F(PlatformFind, OnlyValidDosNamesAreSeenInUpperCase) {
    for (const char* name :
         {"ok.zip", ".hidden", "toolongname.zip", "a.long", "two.dots.x", "trail.", "sp ace.zip",
          "plus+.zip", "semi;.zip", "brack[.zip", "star*.zip", "Mixed.Zip"})
        touch(name);
    EXPECT_EQ(find("*.*"), (Names{"MIXED.ZIP", "OK.ZIP"}));
}

TEST_F(PlatformFind, OnlyRegularFilesMatch) {
    touch("real.tic", "12345");
    // The search looks at the name itself with lstat, so even a link to a regular file in the same
    // directory is left out.
    fs::create_symlink(tree.import_dir() / "real.tic", tree.import_dir() / "link.tic");
    fs::create_symlink("missing", tree.import_dir() / "dangle.tic");
    fs::create_directories(tree.import_dir() / "dir.tic");
    ASSERT_EQ(mkfifo((tree.import_dir() / "fifo.tic").c_str(), 0600), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket_path = (tree.import_dir() / "sock.tic").string();
    // A socket address has room for a short path only. When the scratch directory's path is too
    // long the socket is not made, and the expectations below hold without it.
    if (socket_path.size() < sizeof address.sun_path) {
        std::strcpy(address.sun_path, socket_path.c_str());
        EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // Closing the socket leaves its name in the directory, so the search still meets it.
    close(sock);
    // Hidden files are asked for as well, so that the kind of file is what keeps the others out,
    // not the attribute mask.
    std::vector<DosDirectoryEntry> entries = dos_find("D:\\FIDO\\IN\\*.TIC", kDosHidden);
    ASSERT_EQ(names_of(entries), Names{"REAL.TIC"});
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_EQ(entries[0].attributes, 0u);
}

TEST_F(PlatformFind, NamesDifferingInCaseStandForTheFileALookupFinds) {
    touch("dup.tic", "lower");
    // In byte order "DUP.TIC" comes before "dup.tic", so the link is chosen for the DOS name.
    // Being no regular file it is then dropped, and the search does not fall back on the other
    // spelling.
    fs::create_symlink(tree.import_dir() / "dup.tic", tree.import_dir() / "DUP.TIC");
    EXPECT_EQ(find("*.TIC"), Names{}) << "DUP.TIC opens the link, so nothing is seen";
    fs::remove(tree.import_dir() / "DUP.TIC");
    // "Dup.tic" comes before "dup.tic" in byte order, because "D" and "d" agree in all but case
    // and capitals sort first.
    touch("Dup.tic", "mixed");
    std::vector<DosDirectoryEntry> entries = dos_find("D:\\FIDO\\IN\\*.TIC", 0);
    ASSERT_EQ(names_of(entries), Names{"DUP.TIC"});
    EXPECT_EQ(entries[0].size, 5);
    // Both files are 5 bytes long, so the size cannot tell them apart; the content shows that the
    // lookup opens the spelling the search chose.
    EXPECT_EQ(tree.read(dos_host_path("D:\\FIDO\\IN\\DUP.TIC")), "mixed");
}

TEST_F(PlatformFind, SnapshotIsSortedAndSafeToDeleteWhileWalking) {
    for (const char* name : {"c.tic", "a.tic", "B.TIC", "d.tic"})
        touch(name);
    std::vector<DosDirectoryEntry> entries = dos_find("D:\\FIDO\\IN\\*.TIC", 0);
    ASSERT_EQ(names_of(entries), (Names{"A.TIC", "B.TIC", "C.TIC", "D.TIC"}));
    // This file is made after the snapshot was taken, so the deleting loop does not know it and it
    // must be the one left over.
    touch("aa.tic");
    for (const auto& entry : entries)
        EXPECT_TRUE(dos_delete("D:\\FIDO\\IN\\" + entry.name));
    EXPECT_EQ(find("*.TIC"), Names{"AA.TIC"});
    // A missing directory and a file used as a directory both give an empty result.
    EXPECT_TRUE(dos_find("D:\\FIDO\\NOWHERE\\*.*", 0).empty());
    EXPECT_TRUE(dos_find("D:\\FIDO\\IN\\AA.TIC\\*.*", 0).empty());
}

// Batches of a search: each the next names in the search's own order, two spellings of one name
// still one match, so that batches taken one after the other give exactly what one search gives.
TEST_F(PlatformFind, BatchesGiveTheSearchInPiecesOfBoundedSize) {
    // "B.TIC" and "b.tic" share one DOS name and must take up one place in a batch, not two. "long
    // name.tic" is no 8.3 name and does not appear.
    for (const char* name : {"c.tic", "a.tic", "B.TIC", "b.tic", "e.tic", "d.txt", "long name.tic"})
        touch(name);
    // The name in after is itself left out and need not exist: "BA.TIC" sorts behind "B.TIC", as
    // "A" is greater than ".", so that batch starts at C.TIC. The last two cases have no wildcard
    // and test the same bound in the lookup of a single name.
    const struct {
        const char* pattern;
        const char* after;
        size_t limit;
        Names expected;
    } cases[] = {
        {"*.TIC", "", 2, {"A.TIC", "B.TIC"}},
        {"*.TIC", "B.TIC", 2, {"C.TIC", "E.TIC"}},
        {"*.TIC", "BA.TIC", 5, {"C.TIC", "E.TIC"}},
        {"*.TIC", "E.TIC", 2, {}},
        {"*.TIC", "", 0, {}},
        {"*.*", "C.TIC", 100, {"D.TXT", "E.TIC"}},
        {"C.TIC", "", 1, {"C.TIC"}},
        {"C.TIC", "C.TIC", 1, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names_of(dos_find_after(std::string("D:\\FIDO\\IN\\") + c.pattern, 0, c.after,
                                          c.limit)),
                  c.expected)
            << c.pattern << " after '" << c.after << "', " << c.limit;
}

// A batch says whether the limit left a match out, so that the caller needs no search that finds
// nothing, and brings the long names asked for from the same one read of the directory.
TEST_F(PlatformFind, BatchTellsWhatTheLimitLeftOutAndBringsLongNamesFromItsRead) {
    for (const char* name : {"c.tic", "a.tic", "B.TIC", "rt000001.tic.1", "long name.tic",
                             "RT000002.TIC.1", "game.zip", "dir.tic.1"})
        touch(name);
    // The name is kept but now belongs to a directory, so it passes the filter on names and has to
    // be dropped by the check for regular files.
    std::filesystem::remove(tree.import_dir() / "dir.tic.1");
    std::filesystem::create_directory(tree.import_dir() / "dir.tic.1");
    // The search asks this about names that are not 8.3 names. "long name.tic" is refused here,
    // while game.zip is a valid 8.3 name and fails the pattern instead.
    auto renamed = [](const std::string& name) { return name.ends_with(".1"); };
    // There are three matches. A limit of 3 is reached exactly and still counts as complete, since
    // nothing was left out; a limit of 2 drops C.TIC, whatever order the host lists the names in.
    const struct {
        const char* after;
        size_t limit;
        Names found;
        bool complete;
    } cases[] = {
        {"", 2, {"A.TIC", "B.TIC"}, false},
        {"", 3, {"A.TIC", "B.TIC", "C.TIC"}, true},
        {"B.TIC", 2, {"C.TIC"}, true},
        {"C.TIC", 2, {}, true},
    };
    // The directories on the way are resolved (and read) once, by the first search.
    EXPECT_TRUE(dos_find_batch("D:\\FIDO\\IN\\*.TIC", 0, "", 5, {}).long_names.empty());
    for (const auto& c : cases) {
        // The counter is compared with its value before the search, as earlier searches have
        // already raised it.
        const long reads = directory_read_count();
        DosSearchBatch batch = dos_find_batch("D:\\FIDO\\IN\\*.TIC", 0, c.after, c.limit, renamed);
        EXPECT_EQ(names_of(batch.found), c.found) << c.after << ", " << c.limit;
        EXPECT_EQ(batch.complete, c.complete) << c.after << ", " << c.limit;
        // The long names depend on neither after nor limit, so each batch brings both. They keep
        // their host spelling and are in byte order, capitals first.
        EXPECT_EQ(names_of(batch.long_names), (Names{"RT000002.TIC.1", "rt000001.tic.1"}))
            << c.after << ", " << c.limit;
        EXPECT_EQ(directory_read_count() - reads, 1) << c.after << ", " << c.limit;
    }
    // A search that could not be made is not complete, which sets it apart from one that looked
    // and found nothing.
    DosSearchBatch nowhere = dos_find_batch("D:\\FIDO\\NOWHERE\\*.TIC", 0, "", 5, renamed);
    EXPECT_TRUE(nowhere.found.empty() && nowhere.long_names.empty() && !nowhere.complete);
}

TEST_F(PlatformFind, PatternsWithoutDirectoryUseTheCurrentDirectory) {
    touch("one.tic");
    ASSERT_TRUE(dos_change_directory("D:\\FIDO\\IN"));
    // A drive letter without a backslash means that drive's current directory, set just before.
    EXPECT_EQ(names_of(dos_find("D:*.TIC", 0)), Names{"ONE.TIC"});
    // Drives count from 0 for A:, so 3 is D:. The patterns that follow name no drive and depend on
    // this call.
    ASSERT_TRUE(dos_set_current_drive(3));
    EXPECT_EQ(names_of(dos_find("*.TIC", 0)), Names{"ONE.TIC"});
    EXPECT_EQ(names_of(dos_find("..\\IN\\*.TIC", 0)), Names{"ONE.TIC"});
}

TEST_F(PlatformFind, ReadOnlyFilesMatchAndSaySo) {
    touch("ro.tic");
    // No write bit is left for owner, group or others. The search judges by these mode bits and
    // not by whether this process could write, so the result is the same for a privileged user.
    fs::permissions(tree.import_dir() / "ro.tic", fs::perms::owner_read | fs::perms::group_read);
    std::vector<DosDirectoryEntry> entries = dos_find("D:\\FIDO\\IN\\*.TIC", 0);
    ASSERT_EQ(names_of(entries), Names{"RO.TIC"});
    EXPECT_EQ(entries[0].attributes, kDosReadOnly);
}

// A failed listing is reported with its directory, but the test goes on with the names in hand,
// which are none.
Names listed(const std::string& directory, unsigned attributes = 0) {
    std::vector<DosDirectoryEntry> entries;
    EXPECT_TRUE(dos_list_files(directory, attributes, entries)) << directory;
    return names_of(entries);
}

// The names a mailer gives a second file of one name, and long names, are seen as the host
// spells them; anything that is no regular file or that no DOS path can name is not.
TEST_F(PlatformFind, AListingGivesEveryRegularFileAsSpelled) {
    for (const char* name : {"GAME01.ZIP", "GAME01.ZIP.1", "rt000001.TIC.1", "Mixed.Zip",
                             "mixed.zip", "kestran-tool-1.2.3.tar.gz", "back\\slash"})
        touch(name, "12345");
    fs::create_symlink(tree.import_dir() / "GAME01.ZIP", tree.import_dir() / "link.zip.1");
    fs::create_directories(tree.import_dir() / "dir.zip.1");
    ASSERT_EQ(mkfifo((tree.import_dir() / "fifo.zip.1").c_str(), 0600), 0);
    // Unlike a search, a listing keeps "Mixed.Zip" and "mixed.zip" as two files. The order is byte
    // order, so capitals come before small letters. The name with a backslash is missing because a
    // DOS path would take it for a separator.
    const Names all = {"GAME01.ZIP", "GAME01.ZIP.1",  "Mixed.Zip", "kestran-tool-1.2.3.tar.gz",
                       "mixed.zip",  "rt000001.TIC.1"};
    EXPECT_EQ(listed("D:\\FIDO\\IN"), all);
    EXPECT_EQ(listed("d:\\fido\\in\\"), all);
    ASSERT_TRUE(dos_change_directory("D:\\FIDO\\IN"));
    EXPECT_EQ(listed("D:"), all);
    std::vector<DosDirectoryEntry> entries;
    ASSERT_TRUE(dos_list_files("D:\\FIDO\\IN", 0, entries));
    // Index 1 is GAME01.ZIP.1, the second name in the sorted list.
    EXPECT_EQ(entries[1].size, 5);
    // Each name leads back to its own file.
    EXPECT_EQ(tree.read(dos_host_path("D:\\FIDO\\IN\\GAME01.ZIP.1")), "12345");

    // These are a missing directory, a file in place of a directory, and a drive the tree is not
    // expected to have.
    for (const char* missing : {"D:\\FIDO\\NOWHERE", "D:\\FIDO\\IN\\GAME01.ZIP", "Q:\\"}) {
        SCOPED_TRACE(missing);
        // One entry is put in first, so that an empty list afterwards shows that a failing call
        // clears what the caller passed.
        entries.assign(1, DosDirectoryEntry{});
        EXPECT_FALSE(dos_list_files(missing, 0, entries));
        EXPECT_TRUE(entries.empty());
    }
    dos_fail_operation_on(DosOperation::list_files, "IN");
    EXPECT_FALSE(dos_list_files("D:\\FIDO\\IN", 0, entries));
    EXPECT_TRUE(entries.empty());
    // An injected failure is recorded as EIO, and this is the system's text for it.
    EXPECT_EQ(dos_last_error_text(), "Input/output error");
}

// The value is stored without a closing NUL, so the reader has to end the text itself.
bool set_dos_attributes(const fs::path& path, const char* text) {
    return setxattr(path.c_str(), "user.DOSATTRIB", text, std::strlen(text), 0) == 0;
}

// A scratch tree on a file system that keeps user extended attributes: the temporary directory,
// else one under the working directory (the build directory under ctest); null when neither does.
std::unique_ptr<ScratchBbs> tree_with_user_attributes() {
    // The value is copied because the setenv calls below may invalidate the pointer getenv
    // returned.
    std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    std::unique_ptr<ScratchBbs> tree;
    for (const std::string& base : {saved, (fs::current_path() / "xattr-scratch").string()}) {
        fs::create_directories(base.empty() ? "/tmp" : base);
        // The variable has to be set before the ScratchBbs is built for this base to be tried.
        setenv("TMPDIR", base.c_str(), 1);
        tree = std::make_unique<ScratchBbs>();
        // The probe file stays in the tree that is returned, so listings of the import directory
        // show it.
        tree->write(tree->import_dir() / "probe", "");
        if (set_dos_attributes(tree->import_dir() / "probe", "0x20"))
            break;
        // The unusable tree is given up before the next base is tried; after the last one this
        // leaves the null result.
        tree.reset();
    }
    // The environment is put back on success and on failure alike. An empty TMPDIR is treated like
    // an unset one.
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
    return tree;
}

TEST(PlatformFindAttributes, HiddenAndSystemFollowTheDosAttributeText) {
    std::unique_ptr<ScratchBbs> tree = tree_with_user_attributes();
    if (!tree)
        GTEST_SKIP() << "no file system here keeps user extended attributes";
    tree->start();
    // The values combine bits: 0x22 is archive (0x20) with hidden (0x2), and 0x6 is hidden with
    // system (0x4). "0X2" checks that a capital X is accepted, and "hidden" is no hex text, so it
    // reads as 0 and the file counts as plain.
    static const struct {
        const char* name;
        const char* attribute;  // nullptr: none
    } files[] = {
        {"plain.tic", nullptr}, {"archive.tic", "0x20"}, {"hidden.tic", "0x2"},
        {"hidarc.tic", "0x22"}, {"system.tic", "0x4"},   {"hidsys.tic", "0x6"},
        {"upper.tic", "0X2"},   {"junk.tic", "hidden"},  {"readonly.tic", "0x1"},
    };
    for (const auto& file : files) {
        tree->write(tree->import_dir() / file.name, "");
        if (file.attribute != nullptr) {
            ASSERT_TRUE(set_dos_attributes(tree->import_dir() / file.name, file.attribute));
        }
    }
    // The binary form some file servers keep starts with the same text and a NUL.
    ASSERT_EQ(setxattr((tree->import_dir() / "hidden.tic").c_str(), "user.DOSATTRIB",
                       "0x2\0\3\0\xff", 7, 0),
              0);
    auto seen = [](unsigned attributes) {
        return names_of(dos_find("D:\\FIDO\\IN\\*.TIC", attributes));
    };
    EXPECT_EQ(seen(0), (Names{"ARCHIVE.TIC", "JUNK.TIC", "PLAIN.TIC", "READONLY.TIC"}));
    // Asking for hidden files adds to the ordinary ones and does not replace them: HIDARC, HIDDEN
    // and UPPER join the four names above.
    EXPECT_EQ(seen(kDosHidden), (Names{"ARCHIVE.TIC", "HIDARC.TIC", "HIDDEN.TIC", "JUNK.TIC",
                                       "PLAIN.TIC", "READONLY.TIC", "UPPER.TIC"}));
    // Setting the system bit in the request changes nothing, and HIDSYS stays out although its
    // hidden bit is asked for.
    EXPECT_EQ(seen(kDosHidden | kDosSystem), seen(kDosHidden)) << "system files are never seen";
    EXPECT_EQ(listed("D:\\FIDO\\IN", 0),
              (Names{"archive.tic", "junk.tic", "plain.tic", "probe", "readonly.tic"}));
    // These are the seven names found above and the probe file, which does not match *.TIC.
    EXPECT_EQ(listed("D:\\FIDO\\IN", kDosHidden).size(), 8u) << "all but the two system files";
    // A full name takes the single lookup instead of the directory read, and must apply the same
    // attribute rules.
    std::vector<DosDirectoryEntry> hidden = dos_find("D:\\FIDO\\IN\\HIDDEN.TIC", kDosHidden);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].attributes, kDosHidden);
}

}  // namespace
