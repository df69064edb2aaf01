// Whole imports of the long names and descriptions that TICs carry: Lfile and Fullname, a File
// value the BBS cannot list, Desc and Ldesc lines, and a description file that wins over them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/listing.h"
#include "import/import_pass.h"
#include "testsupport/archives.h"
#include "testsupport/pass_inputs.h"
#include "testsupport/pass_screen.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// With more than one point and a base over eight characters it can never pass as an 8.3 name.
const std::string kLongName = "kestran-tool-1.2.3.tar.gz";

// A TIC of area FIDONEWS for the file with the lines (each with its line end) before its Seenby.
std::string tic_for(const std::string& file, const std::string& lines) {
    // The lines must stand before Seenby: read_tic takes Desc, Ldesc, Lfile and Fullname only up
    // to the first such line.
    return "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/5\r\nFile " + file + "\r\n" + lines +
           "Seenby 2:280/5\r\nPath 2:280/1\r\n";
}

std::string numbered(const std::string& keyword, int from, int to) {
    std::string lines;
    for (int i = from; i <= to; ++i)
        lines += keyword + " line " + std::to_string(i) + "\r\n";
    return lines;
}

// Gives each test a scratch BBS with one area and runs whole import passes over it. A test writes
// a TIC and its file to the inbound directory, calls run, then looks at the results through
// listed, ext_text, inbound, the console and the log. SetUp runs once per test, so a test that
// loops over cases calls clear before each.
class TicDescriptions : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        inputs = scratch_pass_inputs();
        inputs.log = [this](LogLevel, const std::string&, const std::string& file,
                            const std::string&, const std::string& text) {
            // The file and the text are joined into one string, so that logged_with can check in
            // one search that a message names the right file.
            logged.push_back("file=" + file + " " + text);
        };
        // The area tag in the TIC is FIDONEWS, while the listing goes by FNEWS; hence the names
        // FNEWS.dir and FNEWS.ext below.
        inputs.areas.push_back(area_entry("FIDONEWS", "FNEWS"));
        bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
        fs::create_directories(bbs.host("c/files/news"));
        // Drives count from 0 for A, so this is 3 for D.
        dos_set_current_drive('D' - 'A');
        dos_change_directory("D:\\FIDO\\IN");
    }

    void use_unzip() {
        ArchiverEntry zip{};
        copy_text(zip.extension, sizeof zip.extension, "ZIP");
        // The -o lets unzip overwrite files without asking, since nobody is there to answer a
        // prompt.
        copy_text(zip.command, sizeof zip.command, "unzip -qq -o -C %1");
        inputs.archivers = {zip};
    }

    void run() {
        // Emptied before the pass, so that a message from an earlier case cannot satisfy a check
        // on this one. The files are left alone; clear sees to those.
        bbs.console.clear();
        logged.clear();
        process_tics(inputs);
    }

    fs::path in(const std::string& name) const { return bbs.import_dir() / name; }

    // Reads and parses the listing anew on each call, so the result is a snapshot that a later run
    // does not change.
    std::vector<ListingEntry> listed() const {
        return parse_listing(bbs.read(bbs.data() / "FNEWS.dir")).entries;
    }

    // The .EXT text of the entry, "(none)" when there is none.
    std::string ext_text(const std::string& name12) const {
        // The name must match exactly, padding included, so pass the file_name of a listing entry
        // and not the name as the TIC writes it.
        for (const auto& [name, text] : parse_ext(bbs.read(bbs.data() / "FNEWS.ext")).entries)
            if (name == name12)
                return text;
        return "(none)";
    }

    // A set, because a directory is iterated in no particular order. The names keep their case, so
    // "x.bad" and "X.BAD" differ.
    std::set<std::string> inbound() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(bbs.import_dir()))
            names.insert(entry.path().filename().string());
        return names;
    }

    void clear() {
        // remove_all takes the directory itself as well, so it has to be created again before the
        // next case writes to it.
        fs::remove_all(bbs.import_dir());
        fs::create_directories(bbs.import_dir());
        fs::remove_all(bbs.host("c/files/news"));
        fs::create_directories(bbs.host("c/files/news"));
        // Without this the entry of the case before would still be listed and the checks for
        // exactly one entry would fail. Removing a file that does not exist is no error, so the
        // first case may call clear too.
        fs::remove(bbs.data() / "FNEWS.dir");
        fs::remove(bbs.data() / "FNEWS.ext");
    }

    bool logged_with(const std::string& text) const {
        for (const std::string& line : logged)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    ScratchBbs bbs;
    ImportInputs inputs;
    std::vector<std::string> logged;
};

TEST_F(TicDescriptions, ALongNameBesideAnEightThreeFileIsNotedAndTheFileImported) {
    // Both keywords fill the same field of the record, so the results must be the same for either.
    for (const char* keyword : {"Lfile", "Fullname"}) {
        SCOPED_TRACE(keyword);
        clear();
        bbs.write_tic("X.TIC",
                      tic_for("KESTRA~1.GZ", "Desc The tool\r\nLdesc Version 1.2.3\r\n" +
                                                 std::string(keyword) + " " + kLongName + "\r\n"));
        bbs.write(in("KESTRA~1.GZ"), "tool");
        run();
        ASSERT_EQ(listed().size(), 1u) << bbs.console;
        // A copy, since the vector that listed returns is gone at the end of this statement.
        const ListingEntry entry = listed()[0];
        EXPECT_EQ(entry.file_name, listing_form("KESTRA~1", "GZ"));
        EXPECT_EQ(entry.description, "The tool");
        // The long name takes the first line and the Ldesc value follows; the Desc value is in the
        // listing only.
        EXPECT_EQ(ext_text(entry.file_name), kLongName + "\r\nVersion 1.2.3\r\n");
        EXPECT_EQ(bbs.read(bbs.host("c/files/news/kestra~1.gz")), "tool");
        EXPECT_TRUE(logged_with(
            "file=KESTRA~1.GZ imported into FNEWS, " +
            fs::canonical(bbs.host("c/files/news")).string() +
            "/ [C:\\FILES\\NEWS\\] (4 bytes, description 'The tool'); its long name is '" +
            kLongName + "'"));
        EXPECT_TRUE(inbound().empty());
    }
}

// The File value alone decides: an Lfile or a Fullname does not help, even when the Fullname is a
// good 8.3 name. "ABCDEFGHI.ZIP" fails by one character in its base, "TOOL.TAR.GZ" by its second
// point.
TEST_F(TicDescriptions, AFileValueTheBbsCannotListSetsTheTicAsideAndLeavesItsFile) {
    const struct {
        const char* label;
        std::string file;
        std::string lines;
    } cases[] = {
        {"a long File", kLongName, ""},
        {"a long File with Lfile", kLongName, "Lfile " + kLongName + "\r\n"},
        {"a long File with an 8.3 Fullname", kLongName, "Fullname KESTRA~1.GZ\r\n"},
        {"a base of nine", "ABCDEFGHI.ZIP", ""},
        {"two points", "TOOL.TAR.GZ", ""},
    };
    for (const auto& c : cases) {
        clear();
        bbs.write_tic("X.TIC", tic_for(c.file, "Desc d\r\n" + c.lines));
        bbs.write(in(c.file), "the file");
        run();
        const std::string reason =
            "'" + c.file +
            "' is not an 8.3 name (the BBS lists no other); its file is left as it is";
        EXPECT_NE(bbs.console.find(set_aside("X.TIC", reason, "x.bad")), std::string::npos)
            << c.label << "\n"
            << bbs.console;
        EXPECT_TRUE(logged_with("file=" + c.file + " set aside as x.bad: " + reason)) << c.label;
        // The TIC is there under its new name only, and the file still under its own, so that the
        // sysop can put things right.
        EXPECT_EQ(inbound(), (std::set<std::string>{c.file, "x.bad"})) << c.label;
        EXPECT_EQ(bbs.read(in(c.file)), "the file") << c.label;
        EXPECT_TRUE(listed().empty()) << c.label;
    }
}

// Of an area not carried here, it goes as NOTCARRIED says (by default: deleted with its TIC).
TEST_F(TicDescriptions, ALongFileOfAnAreaNotCarriedGoesAsAnyOther) {
    // Written out here because tic_for always names the area FIDONEWS. The long name must not get
    // this TIC set aside: the missing area is what counts, and both files go.
    bbs.write_tic("X.TIC", "Area OTHER\r\nFile " + kLongName + "\r\nDesc d\r\n");
    bbs.write(in(kLongName), "the file");
    run();
    EXPECT_NE(bbs.console.find(no_directory("OTHER", kLongName)), std::string::npos) << bbs.console;
    EXPECT_TRUE(inbound().empty());
}

// These cases go through read_tic as well, so its rules show in the results. Of the four blanks
// after "Ldesc" in the indented line one is the separator and three are kept; a bare "Ldesc" gives
// an empty line. A placeholder is dropped while reading, so with no other Ldesc line the later
// Desc lines are used.
TEST_F(TicDescriptions, TheTicsDescriptionLinesWhenTheFileIsNoArchive) {
    std::string ten_ldesc;
    for (int i = 1; i <= 10; ++i)
        ten_ldesc += "line " + std::to_string(i) + "\r\n";
    const struct {
        const char* label;
        std::string lines;
        std::string description;
        std::string ext;  // "(none)": no extended description
    } cases[] = {
        {"Ldesc with leading blanks and blank lines",
         "Desc Read me\r\nLdesc First line\r\nLdesc    indented\r\nLdesc\r\nLdesc last\r\n",
         "Read me", "First line\r\n   indented\r\n\r\nlast\r\n"},
        {"the later Desc lines", "Desc One\r\nDesc Two\r\nDesc  Three\r\n", "One",
         "Two\r\n Three\r\n"},
        {"Ldesc before the later Desc lines", "Desc One\r\nDesc Two\r\nLdesc Long\r\n", "One",
         "Long\r\n"},
        {"a placeholder dropped",
         "Desc One\r\nLdesc Long description not available\r\nDesc Two\r\n", "One", "Two\r\n"},
        {"nothing but the placeholder", "Desc One\r\nLdesc Long description not available\r\n",
         "One", "(none)"},
        {"more lines than the host shows", "Desc One\r\n" + numbered("Ldesc", 1, 12), "One",
         ten_ldesc},
        {"the long name counts as one of them",
         "Desc One\r\nLfile readme-first.txt\r\n" + numbered("Ldesc", 1, 12), "One",
         "readme-first.txt\r\n" + ten_ldesc.substr(0, ten_ldesc.find("line 10"))},
        {"one Desc line", "Desc One\r\n", "One", "(none)"},
    };
    for (const auto& c : cases) {
        clear();
        bbs.write_tic("X.TIC", tic_for("README.TXT", c.lines));
        bbs.write(in("README.TXT"), "read me");
        run();
        const std::vector<ListingEntry> entries = listed();
        // Stops the test here when nothing was imported, as entries[0] below would then not exist.
        ASSERT_EQ(entries.size(), 1u) << c.label << "\n" << bbs.console;
        EXPECT_EQ(entries[0].description, c.description) << c.label;
        EXPECT_EQ(ext_text(entries[0].file_name), c.ext) << c.label;
        // The flag in the listing and the text in the .ext file must agree: one without the other
        // is wrong either way.
        EXPECT_EQ((entries[0].flags & kExtendedDescriptionFlag) != 0, c.ext != "(none)") << c.label;
    }
}

TEST_F(TicDescriptions, ADescriptionFileWinsOverTheTicsLines) {
    // Both are needed: zip for building the archive here, unzip as the command the import runs.
    if (!require_tool("zip") || !require_tool("unzip"))
        return;
    use_unzip();
    // Each source has its own wording, so the result tells which one was used. "Second" must never
    // show, because the Ldesc line goes before it.
    const std::string lines =
        "Desc From the TIC\r\nDesc Second\r\nLdesc From Ldesc\r\nLfile tool-archive-1.0.zip\r\n";
    const struct {
        const char* label;
        std::vector<ArchiveMember> members;
        std::string description;
        std::string ext;
    } cases[] = {
        {"FILE_ID.DIZ",
         {{"FILE_ID.DIZ", "From the DIZ\r\nDIZ line two\r\n", ""}, {"TOOL.EXE", "x", ""}},
         "From the DIZ",
         "tool-archive-1.0.zip\r\nDIZ line two\r\n"},
        {"no description file",
         {{"TOOL.EXE", "x", ""}},
         "From the TIC",
         "tool-archive-1.0.zip\r\nFrom Ldesc\r\n"},
    };
    // With FILE_ID.DIZ its first line becomes the description and its second follows the long
    // name. Without it the same TIC gives the Desc value and the Ldesc line, and the long name
    // comes first in both.
    for (const auto& c : cases) {
        clear();
        bbs.write_tic("X.TIC", tic_for("TOOL.ZIP", lines));
        // The archive must be in place before run, which handles the TIC and its file in the same
        // pass.
        ASSERT_TRUE(make_zip(in("TOOL.ZIP"), c.members));
        run();
        const std::vector<ListingEntry> entries = listed();
        ASSERT_EQ(entries.size(), 1u) << c.label << "\n" << bbs.console;
        EXPECT_EQ(entries[0].description, c.description) << c.label;
        EXPECT_EQ(ext_text(entries[0].file_name), c.ext) << c.label;
    }
}

}  // namespace
