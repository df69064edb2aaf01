/*
 * Checks the viewer's exit status and text at two levels. Some tests hand report_listing bytes
 * built in memory through report(), so that a file can be cut or altered at an exact byte; the
 * others write files into a ScratchBbs and call kestran_view through run_viewer(), which brings in
 * operand handling, path naming and locking. Both helpers join the output pieces into one Report,
 * whose text is then compared whole or searched with has_line(). The time zone is process-wide
 * state, so the fixture saves it before each test and restores it afterwards.
 */
#include "view/listing_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include "testsupport/lock_holder.h"
#include "testsupport/scratch_bbs.h"

namespace {

constexpr uint32_t kAdded = ScratchBbs::kClock;  // 2025-12-22 10:40:00 UTC

// Fixes the local time zone to five hours west of UTC for the test, so that the report's times
// show the conversion.
class ListingViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied into saved_zone_ before setenv runs, because changing the
        // environment may invalidate the pointer getenv returned.
        const char* zone = getenv("TZ");
        if (zone)
            saved_zone_ = zone;
        // EST5 has no daylight saving part, so the offset is five hours in any month: 10:40:00 UTC
        // is expected as 05:40:00 EST.
        setenv("TZ", "EST5", 1);
        // Makes the C library take up the new TZ now; a thread-safe conversion such as localtime_r
        // need not look at the variable again by itself.
        tzset();
    }
    void TearDown() override {
        // A variable that was unset must be removed again, not set to an empty string: an empty TZ
        // selects UTC instead of the system's zone.
        if (saved_zone_)
            setenv("TZ", saved_zone_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    // Empty when TZ was not set before the test, which differs from TZ being set to an empty
    // string.
    std::optional<std::string> saved_zone_;
};

// Builds an entry with fixed values, so that a test sets just the fields it is about. The name is
// given in listing form; its first three characters end the description, so BAR     .ARJ gets
// "Description of BAR". The date text is fixed and does not follow upload_time.
ListingEntry entry(const std::string& name, uint16_t flags, uint32_t upload_time = kAdded) {
    ListingEntry result;
    result.file_name = name;
    result.description = "Description of " + name.substr(0, 3);
    result.date = "12/22/25";
    result.origin = "2:280/464";
    result.flags = flags;
    result.upload_time = upload_time;
    result.size = 100;
    return result;
}

struct Report {
    int status;
    std::string text;
};

// Reports on bytes in memory: the paths are just names for the report to print. A nullopt ext
// stands for an .EXT file that cannot be read, while an empty string is a file of no bytes.
Report report(const std::string& listing, const std::optional<std::string>& ext) {
    // The empty last value leaves out the download path line. The ALLOW.DAT and STATUS.DAT members
    // keep their defaults, so neither file adds findings to these tests.
    ListingFiles files{"C:\\BBS\\DATA\\FNEWS.DIR", listing, "C:\\BBS\\DATA\\FNEWS.EXT", ext, ""};
    Report result{0, ""};
    result.status = report_listing(files, [&](std::string_view text) { result.text += text; });
    return result;
}

// Takes the operands as the command line would give them, without the program's name, so the files
// have to exist on disk.
Report run_viewer(const std::vector<std::string>& arguments) {
    Report result{0, ""};
    result.status = kestran_view(arguments, [&](std::string_view text) { result.text += text; });
    return result;
}

// Matches a whole line, not a part of one.
bool has_line(const std::string& text, const std::string& line) {
    // The line feed put in front lets the first line match like the others. The one after the line
    // is required too, so a last line without its line end is not found.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool only_printable_and_line_feeds(const std::string& text) {
    // The bytes are read as unsigned: with a signed char, those from 0x80 up would be negative and
    // count as control bytes. As written they pass, and just 0x00 to 0x1F except the line feed,
    // and 0x7F, fail.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            return false;
    return true;
}

// The listing form pads the name to eight characters before the dot, as in "FOO     .ZIP": 12
// characters in all.
const std::string kFoo = listing_form("FOO", "ZIP");
const std::string kBar = listing_form("BAR", "ARJ");
const std::string kOld = listing_form("OLD", "ZIP");

// Compares the full report character by character, so any change to its wording, spacing or order
// has to be made here too.
TEST_F(ListingViewTest, CleanListingShowsHeaderAndEveryEntryInStoredOrder) {
    ListingEntry foo = entry(kFoo, 0x0800);
    // The escape byte must come out as "?", while the printable "[31m" after it stays.
    foo.description = "Foo \x1b[31mtools";
    foo.size = 1234;
    ListingEntry bar = entry(kBar, 0x0001, kAdded + 60);
    // All bits set is the size the report shows as "unknown (-1)" and not as 4294967295 bytes.
    bar.size = 0xFFFFFFFF;
    // The second argument is the header's latest addition, here BAR's upload time, one minute
    // after FOO's: 05:41:00 against 05:40:00.
    std::string listing = listing_file({foo, bar}, kAdded + 60);
    // Covers three rules for extended text: the carriage returns of the line ends are dropped, the
    // blank line stays and gets no indent, and the tab inside a line becomes "?".
    std::string ext = ext_entry(kFoo, "Second line\r\n\r\nThird\tline\r\n");

    Report result = report(listing, ext);

    EXPECT_EQ(result.status, kViewClean);
    // The 432 bytes are three records of 144 each: the header and two entries.
    EXPECT_EQ(result.text,
              "DIR file:        C:\\BBS\\DATA\\FNEWS.DIR\n"
              "EXT file:        C:\\BBS\\DATA\\FNEWS.EXT\n"
              "Header count:    2\n"
              "Latest addition: 2025-12-22 05:41:00 EST\n"
              "File length:     432 bytes: header and 2 entries\n"
              "\n"
              "Entry 1: FOO     .ZIP\n"
              "  Size:         1234 bytes\n"
              "  Date:         12/22/25\n"
              "  Uploaded:     2025-12-22 05:40:00 EST\n"
              "  Origin:       2:280/464\n"
              "  Description:  Foo ?[31mtools\n"
              "  Flags:        0x0800 (extended description)\n"
              "  Extended description:\n"
              "    Second line\n"
              "\n"
              "    Third?line\n"
              "\n"
              "Entry 2: BAR     .ARJ\n"
              "  Size:         unknown (-1)\n"
              "  Date:         12/22/25\n"
              "  Uploaded:     2025-12-22 05:41:00 EST\n"
              "  Origin:       2:280/464\n"
              "  Description:  Description of BAR\n"
              "  Flags:        0x0001\n"
              "\n"
              "No damage found.\n");
}

// Each case starts from a sound pair of files and breaks one thing, then looks for one line of the
// report and checks the status.
TEST_F(ListingViewTest, ReportsEachKindOfDamage) {
    // FOO alone carries the extended description flag, so leaving out its .EXT entry is damage,
    // while BAR needs none.
    const std::string foo = listing_record(entry(kFoo, 0x0800));
    const std::string bar = listing_record(entry(kBar, 0));
    const std::string clean_listing = listing_header(2, kAdded) + foo + bar;
    // An .EXT entry is a 15-byte header followed by its text, so this one takes 15 + 5 = 20 bytes.
    // That is why the cases below expect what follows it at offset 20.
    const std::string foo_ext = ext_entry(kFoo, "more\n");
    // 300 bytes do not fit in one byte, so the length needs both bytes of its field. Cut to 35
    // bytes, the entry keeps its 15-byte header and 20 of the 300 bytes.
    const std::string old_ext = ext_entry(kOld, std::string(300, 'x'));

    // The line need not be the damage itself: some cases look for a header line or a note and
    // leave the damage to the status. For the count of 65538, 65536 + 2, the line is a note, which
    // alone would leave the status clean.
    const struct {
        const char* name;
        std::string listing;
        std::optional<std::string> ext;
        int status;
        std::string line;
    } cases[] = {
        {"count above the entries", listing_header(3, kAdded) + foo + bar, foo_ext, kViewDamaged,
         "Damage: the header counts 3 entries but the file holds 2"},
        {"records past the count", listing_header(1, kAdded) + foo + bar, foo_ext, kViewDamaged,
         "Damage: the file holds 1 record past the header's count of 1 (not shown)"},
        {"cut-off record at the end", clean_listing + std::string(100, '\0'), foo_ext, kViewDamaged,
         "Damage: the file ends in a cut-off record of 100 bytes"},
        {"cut-off header", std::string(100, '\0'), foo_ext, kViewDamaged,
         "File length:     100 bytes: a cut-off record of 100 bytes"},
        {"count past the host's 16 bits", listing_header(65538, kAdded) + foo + bar, foo_ext,
         kViewDamaged, "Note: the header count 65538 is past 32767, the host reads it as 2"},
        {"flag without an .EXT entry", clean_listing, ext_entry(kBar, "bar"), kViewDamaged,
         "Damage: entry 1 (FOO     .ZIP) has the extended description flag but no entry in the "
         ".EXT file"},
        {"flag without an .EXT file", clean_listing, std::nullopt, kViewDamaged,
         "EXT file:        C:\\BBS\\DATA\\FNEWS.EXT (cannot be read)"},
        {"no flag and no .EXT file", listing_header(1, kAdded) + bar, std::nullopt, kViewClean,
         "EXT file:        C:\\BBS\\DATA\\FNEWS.EXT (none)"},
        {".EXT entry without a listing entry", clean_listing, foo_ext + old_ext, kViewClean,
         "Note: the .EXT file holds a description of OLD     .ZIP, which is not in the listing"},
        {"two entries of one name", listing_header(3, kAdded) + foo + bar + foo, foo_ext,
         kViewDamaged, "Damage: entries 1 and 3 have the same name, FOO     .ZIP"},
        {"two entries of one name in two cases",
         listing_header(2, kAdded) + bar + listing_record(entry("bar     .arj", 0)), foo_ext,
         kViewDamaged, "Damage: entries 1 and 2 have the same name, bar     .arj"},
        {".EXT header cut off", clean_listing, foo_ext + old_ext.substr(0, 7), kViewDamaged,
         "Damage: the .EXT file ends in a cut-off entry header at offset 20"},
        {".EXT text past the end", clean_listing, foo_ext + old_ext.substr(0, 35), kViewDamaged,
         "Damage: the .EXT entry of OLD     .ZIP at offset 20 claims 300 bytes of text, the file "
         "has 20 more"},
        // FOO's length says 7 where its text is 5 bytes: the next header would start 2 bytes into
        // OLD's.
        {".EXT length past the next entry's start", clean_listing,
         [&] {
             std::string ext = foo_ext + old_ext;
             // Byte 13 follows the 12-character name and its closing NUL and is the low byte of
             // the length. With 7 in place of 5 the text seems to end at 15 + 7 = 22, two bytes
             // into OLD's header at 20.
             ext[13] = 7;
             return ext;
         }(),
         kViewDamaged,
         "Damage: the .EXT file holds no entry header at offset 22, where the text of FOO     .ZIP "
         "at offset 0 ends (7 bytes): that length is wrong, or this header is damaged"},
        {".EXT that starts with text", clean_listing, "more\n" + foo_ext, kViewDamaged,
         "Damage: the .EXT file does not start with an entry header"},
        {"a counted entry cut off", listing_header(3, kAdded) + foo + bar + bar.substr(0, 100),
         foo_ext, kViewDamaged,
         "Damage: the file ends inside entry 3 at offset 432, which the header counts: a cut-off "
         "record of 100 bytes"},
    };
    for (const auto& c : cases) {
        Report result = report(c.listing, c.ext);
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.text;
        EXPECT_TRUE(has_line(result.text, c.line)) << c.name << "\n" << result.text;
        // The closing line must agree with the status both ways: a report with notes alone still
        // says that no damage was found, and a damaged one never does.
        EXPECT_EQ(has_line(result.text, "No damage found."), c.status == kViewClean) << c.name;
    }
}

// Three descriptions sit around the limit: FOO has 11 lines, BAR exactly 10, and OLD 10 followed
// by two blank ones. Passing the limit gives a note and not damage, so the status stays clean.
TEST_F(ListingViewTest, MarksWhereTheHostCutsALongExtendedDescription) {
    const std::string listing =
        listing_file({entry(kFoo, 0x0800), entry(kBar, 0x0800), entry(kOld, 0x0800)}, kAdded);
    std::string eleven;
    for (int i = 1; i <= 11; ++i)
        eleven += "line " + std::to_string(i) + "\r\n";
    const std::string ten = eleven.substr(0, eleven.find("line 11"));
    const std::string ext =
        ext_entry(kFoo, eleven) + ext_entry(kBar, ten) + ext_entry(kOld, ten + "\n\n");

    Report result = report(listing, ext);

    EXPECT_EQ(result.status, kViewClean) << result.text;
    const std::string mark =
        "  ---- the host shows no more than 10 lines: the rest is cut here ----\n";
    EXPECT_NE(result.text.find("    line 10\n" + mark + "    line 11\n\nEntry 2"),
              std::string::npos)
        << result.text;
    // Exactly ten lines get no mark: the line end after the tenth does not start an eleventh.
    EXPECT_NE(result.text.find("    line 10\n\nEntry 3"), std::string::npos) << result.text;
    // Blank lines count as lines: the host shows them too.
    EXPECT_NE(result.text.find("    line 10\n" + mark + "\n\n\nNote"), std::string::npos)
        << result.text;
    EXPECT_TRUE(has_line(result.text,
                         "Note: entry 1 (FOO     .ZIP) has an extended description of 11 lines, "
                         "the host shows the first 10"))
        << result.text;
    EXPECT_TRUE(has_line(result.text,
                         "Note: entry 3 (OLD     .ZIP) has an extended description of 12 lines, "
                         "the host shows the first 10"))
        << result.text;
    EXPECT_EQ(result.text.find("Note: entry 2"), std::string::npos) << result.text;
}

// Cutting either file anywhere is damage unless the cut falls where the files are whole.
TEST_F(ListingViewTest, CutFilesAreCleanOnlyWhereTheyAreWhole) {
    ListingEntry foo = entry(kFoo, 0x0800);
    foo.description = "tab\there";
    const std::string listing = listing_file({foo, entry(kBar, 0), entry(kOld, 0)}, kAdded);
    const std::string foo_ext = ext_entry(kFoo, "line\x1b[2J\n");
    const std::string ext = foo_ext + ext_entry(kBar, "bar text");

    // An empty listing is clean, and so is the whole one. A cut between two records, at 144 for
    // instance, is damage as well, because the header still counts three entries.
    for (size_t length = 0; length <= listing.size(); ++length) {
        Report result = report(listing.substr(0, length), ext);
        bool whole = length == 0 || length == listing.size();
        EXPECT_EQ(result.status, whole ? kViewClean : kViewDamaged) << "listing cut at " << length;
        EXPECT_TRUE(only_printable_and_line_feeds(result.text)) << "listing cut at " << length;
    }
    // Here length 0 is damage, since FOO's flag then has no text. A cut right after FOO's entry is
    // clean, because BAR has no flag and does not miss its description.
    for (size_t length = 0; length <= ext.size(); ++length) {
        Report result = report(listing, ext.substr(0, length));
        bool whole = length == foo_ext.size() || length == ext.size();
        EXPECT_EQ(result.status, whole ? kViewClean : kViewDamaged) << ".EXT cut at " << length;
        EXPECT_TRUE(only_printable_and_line_feeds(result.text)) << ".EXT cut at " << length;
    }
}

TEST_F(ListingViewTest, FindsTheListingFromTheBbsDirectoryAndDirectoryName) {
    ScratchBbs bbs;
    bbs.start();
    bbs.write_config();
    bbs.write_dirs({{"FILES", "C:\\FILES\\"}, {"FNEWS", "D:\\FILES\\FNEWS\\"}});
    bbs.write(bbs.data() / "FNEWS.DIR", listing_file({entry(kFoo, 0x0800)}, kAdded));
    bbs.write(bbs.data() / "FNEWS.EXT", ext_entry(kFoo, "The second line\n"));

    // On a DOS tree each file is named by its Linux path, the DOS one in brackets.
    const std::string listing_shown =
        (bbs.data() / "FNEWS.DIR").string() + " [C:\\BBS\\DATA\\FNEWS.DIR]";
    Report by_name = run_viewer({"C:\\BBS", "fnews"});
    EXPECT_EQ(by_name.status, kViewClean) << by_name.text;
    EXPECT_TRUE(has_line(by_name.text, "DIR file:        " + listing_shown)) << by_name.text;
    EXPECT_TRUE(has_line(by_name.text, "Download path:   D:\\FILES\\FNEWS\\")) << by_name.text;
    EXPECT_TRUE(has_line(by_name.text, "    The second line")) << by_name.text;

    // Given by path alone, the listing comes without a directory name to look up in DIRS.DAT, so
    // the report has no download path line.
    Report by_path = run_viewer({"C:\\BBS\\DATA\\FNEWS.DIR"});
    EXPECT_EQ(by_path.status, kViewClean) << by_path.text;
    EXPECT_TRUE(has_line(by_path.text, "    The second line")) << by_path.text;
    EXPECT_EQ(by_path.text.find("Download path:"), std::string::npos);

    // A relative data directory, together with a BBS directory that ends in a separator, must lead
    // to the same file and the same shown path as before.
    bbs.write_config({}, "DATA\\");
    Report relative = run_viewer({"C:\\BBS\\", "FNEWS"});
    EXPECT_EQ(relative.status, kViewClean) << relative.text;
    EXPECT_TRUE(has_line(relative.text, "DIR file:        " + listing_shown)) << relative.text;

    // FNEWS leaves the table but its listing stays on disk: the download path is then unknown,
    // which is not damage.
    bbs.write_dirs({{"FILES", "C:\\FILES\\"}});
    Report unknown = run_viewer({"C:\\BBS", "FNEWS"});
    EXPECT_EQ(unknown.status, kViewClean) << unknown.text;
    EXPECT_TRUE(has_line(unknown.text, "Download path:   unknown (FNEWS is not in " +
                                           (bbs.data() / "DIRS.DAT").string() +
                                           " [C:\\BBS\\DATA\\DIRS.DAT])"))
        << unknown.text;

    // A WWIV 5 tree: "data" without separator, DIRS.DAT's names in lower case.
    bbs.write_config({}, "data");
    bbs.write_dirs({{"files", "/files"}, {"fnews", "/files/fnews"}});
    Report wwiv5 = run_viewer({"C:\\BBS", "FNEWS"});
    EXPECT_EQ(wwiv5.status, kViewClean) << wwiv5.text;
    EXPECT_TRUE(has_line(wwiv5.text, "DIR file:        " + (bbs.data() / "FNEWS.DIR").string() +
                                         " [C:\\BBS\\DATA\\FNEWS.DIR]"))
        << wwiv5.text;
    EXPECT_TRUE(has_line(wwiv5.text, "Download path:   /files/fnews")) << wwiv5.text;

    // From WWIV 5.5 dirs.json is the table; one that cannot be used tells nothing.
    bbs.write(bbs.data() / "dirs.json",
              R"({"dirs": [{"name": "News", "filename": "fnews", "path": "/dloads/fnews"}]})");
    Report json = run_viewer({"C:\\BBS", "FNEWS"});
    EXPECT_TRUE(has_line(json.text, "Download path:   /dloads/fnews")) << json.text;
    // The number in place of a file name makes the table unusable. DIRS.DAT still holds fnews at
    // this point, yet the report must not fall back on its path.
    bbs.write(bbs.data() / "dirs.json", R"({"dirs": [{"filename": 5}]})");
    Report broken = run_viewer({"C:\\BBS", "FNEWS"});
    EXPECT_TRUE(has_line(broken.text, "Download path:   unknown (" +
                                          (bbs.data() / "dirs.json").string() +
                                          " [C:\\BBS\\DATA\\DIRS.JSON] cannot be read)"))
        << broken.text;
}

// One line per entry in columns, then the same findings as the full report: a flag without its
// text is damage in either form.
// The viewer reads a listing as the BBS and the importer do, under its flock: while another
// program holds it, the viewer waits for it, and then shows the whole listing.
TEST_F(ListingViewTest, AListingTheBbsHoldsLockedIsShownOnceItIsLetGo) {
    ScratchBbs bbs;
    bbs.start();
    bbs.write(bbs.data() / "FNEWS.DIR", listing_file({entry(kFoo, 0x0800)}, kAdded));
    bbs.write(bbs.data() / "FNEWS.EXT", ext_entry(kFoo, "The second line\n"));
    // The lock must be held before the clock starts and the viewer runs, or the viewer could read
    // the listing without waiting.
    LockHolder holder(bbs.data() / "FNEWS.DIR", 1000);
    // Stops the test here when there is no holder process, as the waiting time would then prove
    // nothing.
    ASSERT_GT(holder.pid, 0);
    // The steady clock is not moved by changes to the system time, so the measured wait cannot
    // come out wrong because of one.
    const auto start = std::chrono::steady_clock::now();
    Report report = run_viewer({"C:\\BBS\\DATA\\FNEWS.DIR"});
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(report.status, kViewClean) << report.text;
    EXPECT_TRUE(has_line(report.text, "    The second line")) << report.text;
    // The holder is given 1000 and the bound is 0.8 seconds, which leaves room for the part of the
    // hold that passes before the clock starts.
    EXPECT_GE(waited, 0.8);
}

TEST_F(ListingViewTest, TheBriefFormGivesOneLinePerEntryAndTheSameFindings) {
    ScratchBbs bbs;
    bbs.start();
    ListingEntry foo = entry(kFoo, 0x0800);
    foo.size = 1234;
    foo.description = "Foo \x1b[31mtools";
    ListingEntry bar = entry(kBar, 0x0001, kAdded + 60);
    bar.size = 0xFFFFFFFF;
    ListingEntry old = entry(kOld, 0x0800);
    // Above 2147483647, so the size has to be printed as unsigned. Its ten digits also fill the
    // size column completely.
    old.size = 4000000000u;
    old.date = "01/02/03";
    bbs.write(bbs.data() / "FNEWS.DIR", listing_file({foo, bar, old}, kAdded + 60));
    // OLD has the flag but gets no text here, which is the one problem the brief form must still
    // report.
    bbs.write(bbs.data() / "FNEWS.EXT", ext_entry(kFoo, "More about foo\r\n"));

    Report brief = run_viewer({"--brief", "C:\\BBS\\DATA\\FNEWS.DIR"});

    EXPECT_EQ(brief.status, kViewDamaged);
    EXPECT_EQ(brief.text,
              "FOO     .ZIP       1234 12/22/25 0x0800 Foo ?[31mtools\n"
              "BAR     .ARJ    unknown 12/22/25 0x0001 Description of BAR\n"
              "OLD     .ZIP 4000000000 01/02/03 0x0800 Description of OLD\n"
              "\n"
              "Damage: entry 3 (OLD     .ZIP) has the extended description flag but no entry in "
              "the .EXT file\n"
              "1 problem found.\n");
    // The option may follow the operands as well.
    Report after = run_viewer({"C:\\BBS\\DATA\\FNEWS.DIR", "--brief"});
    // Compares the whole text, so the option's place among the arguments may not change anything
    // in the output.
    EXPECT_EQ(after.text, brief.text);
}

// A tree whose drive is "/" (WWIV 5 with Unix paths, no DOS_DRIVE_ variable) is named by its
// Linux paths alone, as the files are spelled on disk; a name DIRS.DAT does not hold, with no
// listing of its name, is reported as such.
TEST_F(ListingViewTest, NamesFilesAsSpelledOnDiskAndAnUnknownDirectoryAsUnknown) {
    ScratchBbs bbs;
    bbs.start_on({{'C', "/"}}, bbs.bbs());
    bbs.write_config({}, "data");
    bbs.write(bbs.data() / "dirs.dat", directory_record("fnews", "/files/fnews"));
    // The listing is stored in lower case and asked for as FNEWS below. The report must show the
    // name as it is on disk, and name the absent .EXT file in the same lower case.
    bbs.write(bbs.data() / "fnews.dir", listing_file({entry(kFoo, 0)}, kAdded));
    const std::string data = bbs.data().string();

    Report shown = run_viewer({bbs.bbs().string(), "FNEWS"});
    EXPECT_EQ(shown.status, kViewClean) << shown.text;
    EXPECT_TRUE(has_line(shown.text, "DIR file:        " + data + "/fnews.dir")) << shown.text;
    // The entry has no flag, so the absent .EXT file shows as "(none)" and the status stays clean.
    EXPECT_TRUE(has_line(shown.text, "EXT file:        " + data + "/fnews.ext (none)"))
        << shown.text;

    Report unknown = run_viewer({bbs.bbs().string(), "nosuch"});
    EXPECT_EQ(unknown.status, kViewUnusable);
    // The message gives the name as typed, not upper-cased, and the table that was searched; it is
    // the whole output, with no report after it.
    EXPECT_EQ(unknown.text,
              "kestran-view: DIRS.DAT names no directory \"nosuch\" (" + data + "/dirs.dat)\n");
}

TEST_F(ListingViewTest, UsageErrorsAndUnreadableFilesGiveStatusTwo) {
    ScratchBbs bbs;
    bbs.start();
    bbs.write_config();
    const std::string data = bbs.data().string();
    // Just the first line is compared, because the usage text may run over several lines. The
    // cases cover a wrong number of operands, an unknown option, a missing listing, a directory in
    // place of a listing, and a missing CONFIG.DAT.
    const struct {
        std::vector<std::string> arguments;
        std::string first_line;
    } cases[] = {
        {{}, "usage: kestran-view LISTING.DIR"},
        {{"C:\\BBS", "FNEWS", "extra"}, "usage: kestran-view LISTING.DIR"},
        {{"--brief"}, "usage: kestran-view LISTING.DIR"},
        {{"--full", "C:\\BBS\\DATA\\FNEWS.DIR"}, "usage: kestran-view LISTING.DIR"},
        {{"C:\\BBS\\DATA\\NONE.DIR"},
         "kestran-view: cannot read " + data + "/none.dir [C:\\BBS\\DATA\\NONE.DIR]"},
        {{"C:\\BBS\\DATA"}, "kestran-view: cannot read " + data + " [C:\\BBS\\DATA]"},
        {{"C:\\BBS", "NONE"},
         "kestran-view: cannot read " + data + "/none.dir [C:\\BBS\\DATA\\NONE.DIR]"},
        {{"C:\\BBS\\DATA", "FNEWS"},
         "kestran-view: cannot read " + data + "/config.dat [C:\\BBS\\DATA\\CONFIG.DAT]"},
        // No Linux path to name: the DOS one as given.
        {{"C:\\NOWHERE", "FNEWS"}, "kestran-view: cannot read C:\\NOWHERE\\CONFIG.DAT"},
    };
    for (const auto& c : cases) {
        Report result = run_viewer(c.arguments);
        // The failure message names the expected first line, since the cases carry no name of
        // their own.
        EXPECT_EQ(result.status, kViewUnusable) << c.first_line;
        EXPECT_EQ(result.text.substr(0, result.text.find('\n')), c.first_line);
    }
}

// The BBS refuses uploads of the names in ALLOW.DAT, searched by halves: a listed name missing
// from it, an unsorted one and a STATUS.DAT too short for its counters are problems; without the
// two files there is none.
TEST_F(ListingViewTest, ShowsTheProblemsOfAllowDatAndStatusDatBesideTheListing) {
    ScratchBbs bbs;
    bbs.start();
    // A name without an extension, to be matched below with "readme" and also with "readme.",
    // whose dot has nothing after it.
    const std::string readme = listing_form("README", "");
    bbs.write(bbs.data() / "FNEWS.DIR",
              listing_file({entry(kFoo, 0), entry(readme, 0), entry(listing_form("BAR", "ZIP"), 0)},
                           kAdded));
    Report without = run_viewer({"C:\\BBS\\DATA\\FNEWS.DIR"});
    EXPECT_EQ(without.status, kViewClean) << without.text;

    // Lays the names out as ALLOW.DAT's 13-byte records, filled up with NUL bytes. A name may be
    // at most 13 characters: a longer one would make the unsigned subtraction wrap to a huge
    // count.
    auto records = [](const std::vector<std::string>& names) {
        std::string bytes;
        for (const std::string& name : names)
            bytes += name + std::string(13 - name.size(), '\0');
        return bytes;
    };
    const std::string allow = (bbs.data() / "ALLOW.DAT").string() + " [C:\\BBS\\DATA\\ALLOW.DAT]";
    const std::string status =
        (bbs.data() / "STATUS.DAT").string() + " [C:\\BBS\\DATA\\STATUS.DAT]";
    // The three names are sorted and in lower case while the listing's are in upper case, so the
    // match must ignore case.
    bbs.write(bbs.data() / "ALLOW.DAT", records({"bar.zip", "foo.zip", "readme"}));
    // 151 bytes is the length the report asks for, so a STATUS.DAT of this size is no problem.
    bbs.write(bbs.data() / "STATUS.DAT", std::string(151, '\0'));
    Report whole = run_viewer({"C:\\BBS\\DATA\\FNEWS.DIR"});
    EXPECT_EQ(whole.status, kViewClean) << whole.text;

    // Breaks two things at once: the names are out of order and bar.zip is gone.
    bbs.write(bbs.data() / "ALLOW.DAT", records({"readme.", "foo.zip"}));
    bbs.write(bbs.data() / "STATUS.DAT", std::string(84, '\0'));
    Report broken = run_viewer({"C:\\BBS\\DATA\\FNEWS.DIR"});
    EXPECT_EQ(broken.status, kViewDamaged) << broken.text;
    EXPECT_TRUE(
        has_line(broken.text, "Damage: " + allow + " is not sorted: foo.zip comes after readme."))
        << broken.text;
    EXPECT_TRUE(has_line(broken.text, "Damage: BAR     .ZIP is listed but not in " + allow))
        << broken.text;
    // FOO is in the file, so it must not be reported as missing although the order is wrong.
    EXPECT_EQ(broken.text.find("FOO     .ZIP is listed"), std::string::npos) << broken.text;
    EXPECT_TRUE(has_line(broken.text, "Damage: " + status +
                                          " has 84 bytes, not 151: its upload counters cannot be "
                                          "kept"))
        << broken.text;
    // The three are the order, the missing BAR and the short STATUS.DAT. A fourth would mean that
    // README was not matched with "readme.".
    EXPECT_TRUE(has_line(broken.text, "3 problems found.")) << broken.text;
}

}  // namespace
