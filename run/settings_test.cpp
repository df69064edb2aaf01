/*
 * Checks how the text of KESTRAN.INI becomes the contents of the shared settings object, and what
 * reaches the console on the way. Most tests hand a text to load, then compare settings with the
 * expected values and look at the console text and pauses kept by their ScratchBbs. Since settings
 * outlives a test, a reset has to come before a load whose result must not mix with an earlier
 * one. Much of the expected text is built from flag_line and kNoFlagsEcho, so a change to the echo
 * format is made there and in the quoted pieces beside them.
 */
#include "run/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace {

// Builds the part of the echo that follows an area's quoted pieces: the flags as stored, after
// conversion. For /70000/-1/x the pieces show '70000''-1''X' while this part shows 4464, -1 and 0,
// so a test sees both the text and its value.
std::string flag_line(int ok_to_replace, int file_or_dir, int send_ssm) {
    return "ok_to_replace=" + std::to_string(ok_to_replace) +
           "   file_or_dir=" + std::to_string(file_or_dir) +
           "   send_ssm=" + std::to_string(send_ssm) + "\n";
}

// A line without slashes still echoes three pieces, all of them empty, which makes three pairs of
// quotes before the zero flags.
const std::string kNoFlagsEcho = "''''''" + flag_line(0, 0, 0);

// Loads text as KESTRAN.INI in a fresh scratch tree and shows its area lines as the run does; the
// console and pauses stay in bbs.
void load(ScratchBbs& bbs, const std::string& text) {
    bbs.start();
    bbs.write_settings(text);
    // settings still holds the previous test's or table row's result; clearing it keeps those
    // areas, links and errors out of this load.
    reset_settings();
    // A failing ASSERT_TRUE returns from load only, not from the calling test, which goes on to
    // its own checks with no area lines shown. It also requires load to return void.
    ASSERT_TRUE(load_settings());
    show_area_lines(settings, true);
}

}  // namespace

// Keys are matched in upper case and by their beginning: REPLACEMENTS=FILES counts as a REPLACE
// line, its value is no number and gives 0, and so it undoes the REPLACE=1 before it instead of
// adding an area. A line with an unknown key becomes an area; without a value, IMPORTDIR gives
// C:\.
TEST(Settings, EachLineIsSplitAndTakenByItsKey) {
    static const struct {
        std::string text;
        std::string import_directory;
        // Numbers wrap at 16 bits: 65537 - 65536 leaves 1, while -2 stays -2.
        int replace_setting;
        int area_count;
        std::string tag;  // of the first slot
        std::string directory_name;
        // The flags come from the pieces after the first three slashes of the line, even a slash
        // in the tag: A/5=B /1/2 gives 5, 1 and 2, the 5 read from the piece "5=B ". A missing,
        // empty or non-numeric piece gives 0, and 70000 wraps to 70000 - 65536 = 4464.
        int flags[3];
        // Pieces are shown as they were cut, blanks included: in "/1/0/1 ; news" the comment goes
        // but the blank before it stays, hence '1 ' as the third piece.
        std::string echo;
    } cases[] = {
        {"importdir = d:\\fido\\in\n", "D:\\FIDO\\IN\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"IMPORTDIR=D:\\IN\\ extra words\n", "D:\\IN\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"IMPORTDIR=\n", "C:\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"IMPORTDIR=    \n", "C:\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"IMPORTDIR\n", "C:\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"FIDONEWS=FNEWS /1/0/1 ; news\n",
         "C:\\",
         0,
         1,
         "FIDONEWS",
         "FNEWS",
         {1, 0, 1},
         "'1''0''1 '" + flag_line(1, 0, 1)},
        {"fidonews=fnews /1/0/0",
         "C:\\",
         0,
         1,
         "FIDONEWS",
         "FNEWS",
         {1, 0, 0},
         "'1''0''0'" + flag_line(1, 0, 0)},
        {"FILES=FDIR /1/1/1\r\n",
         "C:\\",
         0,
         1,
         "FILES",
         "FDIR",
         {1, 1, 1},
         "'1''1''1'" + flag_line(1, 1, 1)},
        {"NODELIST=NODEDIR\n", "C:\\", 0, 1, "NODELIST", "NODEDIR", {0, 0, 0}, kNoFlagsEcho},
        {"   \n", "C:\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"A=B /1//0\n", "C:\\", 0, 1, "A", "B", {1, 0, 0}, "'1''0'''" + flag_line(1, 0, 0)},
        {"A==B\n", "C:\\", 0, 1, "A", "B", {0, 0, 0}, kNoFlagsEcho},
        {"=B\n", "C:\\", 0, 1, "B", "", {0, 0, 0}, kNoFlagsEcho},
        {"A;=B /1/1/1\n", "C:\\", 0, 1, "A", "", {0, 0, 0}, kNoFlagsEcho},
        {"A/5=B /1/2\n", "C:\\", 0, 1, "A/5", "B", {5, 1, 2}, "'5=B ''1''2'" + flag_line(5, 1, 2)},
        {"A=B /70000/-1/x\n",
         "C:\\",
         0,
         1,
         "A",
         "B",
         {4464, -1, 0},
         "'70000''-1''X'" + flag_line(4464, -1, 0)},
        // Only white space before the key is skipped: a tab inside the line is no blank.
        {"A\tB=C\n", "C:\\", 0, 1, "A\tB", "C", {0, 0, 0}, kNoFlagsEcho},
        {"FIDONEWS=\tFNEWS\n", "C:\\", 0, 1, "FIDONEWS", "\tFNEWS", {0, 0, 0}, kNoFlagsEcho},
        {"A=B /1\t/2\n", "C:\\", 0, 1, "A", "B", {1, 2, 0}, "'1\t''2'''" + flag_line(1, 2, 0)},
        // A CR alone ends a line as LF and CR LF do.
        {"A=B /1/0/0\rC=D\r",
         "C:\\",
         0,
         2,
         "A",
         "B",
         {1, 0, 0},
         "'1''0''0'" + flag_line(1, 0, 0) + kNoFlagsEcho},
        {"\xC2\xA0\xA0\xFF\x01 FIDONEWS=FNEWS /1/0/0\n",
         "C:\\",
         0,
         1,
         "FIDONEWS",
         "FNEWS",
         {1, 0, 0},
         "'1''0''0'" + flag_line(1, 0, 0)},
        {"A=B\n\xEF\xBB\xBFIMPORTDIR=D:\\IN\n",
         "D:\\IN\\",
         0,
         1,
         "A",
         "B",
         {0, 0, 0},
         kNoFlagsEcho},
        {" [SECTION]\n", "C:\\", 0, 0, "", "", {0, 0, 0}, ""},
        // Editors indent, and Windows ones start the file with a byte-order mark.
        {" IMPORTDIR=D:\\IN\n", "D:\\IN\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"\t\v\f IMPORTDIR=D:\\IN\n", "D:\\IN\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"\xEF\xBB\xBFIMPORTDIR=D:\\IN\n", "D:\\IN\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"\xEF\xBB\xBF\vFIDONEWS=FNEWS /1/0/0\n",
         "C:\\",
         0,
         1,
         "FIDONEWS",
         "FNEWS",
         {1, 0, 0},
         "'1''0''0'" + flag_line(1, 0, 0)},
        {"IMPORTDIR=D:\\IN\tREPLACE\n", "D:\\IN\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"REPLACE=1\n", "C:\\", 1, 0, "", "", {0, 0, 0}, ""},
        {"replace = -2\n", "C:\\", -2, 0, "", "", {0, 0, 0}, ""},
        {"REPLACE=65537\n", "C:\\", 1, 0, "", "", {0, 0, 0}, ""},
        {"REPLACE=1\nREPLACEMENTS=FILES /0/0/0\n", "C:\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"\n; A=B /1/1/1\n[SECTION]\n;\n", "C:\\", 0, 0, "", "", {0, 0, 0}, ""},
        {"A=B\n\x1a"
         "C=D\n",
         "C:\\",
         0,
         1,
         "A",
         "B",
         {0, 0, 0},
         kNoFlagsEcho},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line: " + c.text);
        ScratchBbs bbs;
        load(bbs, c.text);
        EXPECT_STREQ(settings.import_directory, c.import_directory.c_str());
        EXPECT_EQ(settings.replace_setting, c.replace_setting);
        EXPECT_EQ(settings.area_count, c.area_count);
        // Slot 0 is looked at even when area_count is 0, so the rows without an area also show
        // that nothing was left in the slot.
        const AreaEntry& area = settings.areas[0];
        EXPECT_STREQ(area.tag, c.tag.c_str());
        EXPECT_STREQ(area.directory_name, c.directory_name.c_str());
        EXPECT_EQ(area.ok_to_replace, c.flags[0]);
        EXPECT_EQ(area.file_or_dir, c.flags[1]);
        EXPECT_EQ(area.send_ssm, c.flags[2]);
        EXPECT_EQ(bbs.console, c.echo);
        // Showing the areas pauses once for each of them, with the value 1, so the expected list
        // has area_count ones and is empty where no area was taken.
        EXPECT_EQ(bbs.pauses, std::vector<int>(static_cast<size_t>(c.area_count), 1));
    }
}

TEST(Settings, ALongLineIsReadIn79CharacterPieces) {
    ScratchBbs bbs;
    // 79 characters fill one read; the rest of the line is read as a line of its own.
    const std::string first = "A=B /1/0/0 ;" + std::string(67, '-');
    const std::string exact = "C=D" + std::string(76, ' ');
    // 12 characters up to the semicolon and 67 dashes. With any other length the Y that follows
    // would not be the first character of the second read, and the test would check something
    // else.
    ASSERT_EQ(first.size(), 79u);
    // The comment opened in the first piece does not reach into the second: Y=Z is taken as an
    // area, which makes four together with A, C and E.
    load(bbs, first + "Y=Z /0/1/0\n" + exact + "\n" + "E=F\n");
    EXPECT_TRUE(settings.errors.empty());
    ASSERT_EQ(settings.area_count, 4);
    EXPECT_STREQ(settings.areas[0].tag, "A");
    EXPECT_STREQ(settings.areas[1].tag, "Y");
    EXPECT_EQ(settings.areas[1].file_or_dir, 1);
    // A line of exactly 79 characters leaves only its line feed, an empty line.
    EXPECT_STREQ(settings.areas[2].tag, "C");
    EXPECT_STREQ(settings.areas[3].tag, "E");
    EXPECT_EQ(bbs.console, "'1''0''0 '" + flag_line(1, 0, 0) + "'0''1''0'" + flag_line(0, 1, 0) +
                               kNoFlagsEcho + kNoFlagsEcho);
}

// Cut to fit, a tag or directory name would name another area or directory, and the TICs of an
// area not found are not carried.
TEST(Settings, ATagOrDirectoryNameLongerThanItsFieldIsASettingsError) {
    // 31 characters are the most that a tag or directory name may have; too_long is one over.
    const std::string fits(31, 'A');
    const std::string too_long = fits + "B";
    static const struct {
        std::string line;
        std::string error;  // "" for none
    } cases[] = {
        {fits + "=" + fits + " /1/1/1", ""},
        {too_long + "=FNEWS /1/1/1",
         "area tag '" + too_long + "' on line 2 of KESTRAN.INI is longer than 31 characters"},
        {"FIDONEWS=" + too_long + " /1/1/1",
         "directory name '" + too_long + "' on line 2 of KESTRAN.INI is longer than 31 characters"},
        {std::string(79, 'X') + "=Y",
         "area tag '" + std::string(79, 'X') +
             "' on line 2 of KESTRAN.INI is longer than 31 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchBbs bbs;
        load(bbs, "; areas\n" + c.line + "\n");
        if (c.error.empty()) {
            EXPECT_TRUE(settings.errors.empty());
            EXPECT_EQ(settings.areas[0].tag, fits);
            EXPECT_EQ(settings.areas[0].directory_name, fits);
            continue;
        }
        // errors[0] may only be read once the list is known to hold something. The first error is
        // the one compared: the 79 X's fill a read by themselves, and "=Y" comes in a later piece.
        ASSERT_FALSE(settings.errors.empty());
        EXPECT_EQ(settings.errors[0], c.error);
        // Storing the first 31 of the 32 characters would leave a tag of 31 A's, which is a valid
        // tag for a different area.
        EXPECT_NE(std::string(settings.areas[0].tag), too_long.substr(0, 31));
    }
}

// The path is put in upper case and ends at a blank or tab; a closing slash of either kind becomes
// one backslash, while slashes inside it stay as they are. Unlike in an area line, a tab before
// the value is skipped.
TEST(Settings, TheImportDirectoryIsTakenWholeOrRefusedNeverCut) {
    // 78 characters and the closing backslash fill the import directory's 79.
    const std::string inbound = "/HOME/FIDONET/SPOOL/BINKD/INBOUND/SECURE\\";  // 41
    const std::string fits = "/" + std::string(77, 'P');
    // 79 characters leave no room for the closing backslash, which would be the 80th, so this path
    // is refused whether or not it brings its own.
    const std::string one_more = fits + "Q";
    static const struct {
        std::string line;
        std::string import_directory;  // "" for refused: the default stays
    } cases[] = {
        {"IMPORTDIR=/home/fidonet/spool/binkd/inbound/secure", inbound},
        {"  ImportDir = /home/fidonet/spool/binkd/inbound/secure/ ; binkd's", inbound},
        {"IMPORTDIR=\t/home/fidonet/spool/binkd/inbound/secure\tREPLACE=1", inbound},
        {"IMPORTDIR==D:\\FIDO\\IN", "D:\\FIDO\\IN\\"},
        {"IMPORTDIR=" + fits, fits + "\\"},
        {"IMPORTDIR=" + fits + "\\", fits + "\\"},
        {"IMPORTDIR=" + fits + "/", fits + "\\"},
        {"IMPORTDIR=" + std::string(60, ' ') + fits, fits + "\\"},
        {"IMPORTDIR=" + one_more, ""},
        {"IMPORTDIR=" + one_more + "\\", ""},
        {"IMPORTDIR=" + fits + std::string(300, 'R'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchBbs bbs;
        // An IMPORTDIR line is not bound to the 79 characters of one read: 10 for the key and
        // equals sign, 60 blanks and 78 of path make 148, and the path is still taken whole.
        load(bbs, c.line + "\nNODELIST=NODEDIR\n");
        EXPECT_EQ(settings.import_directory,
                  c.import_directory.empty() ? "C:\\" : c.import_directory);
        // A refusal adds exactly one error and keeps the default directory, yet load_settings
        // returns true, as load asserts. A caller learns of it from errors, not from the result.
        EXPECT_EQ(settings.errors.size(), c.import_directory.empty() ? 1u : 0u);
        // One row has REPLACE=1 behind the directory and a tab. It belongs to the ignored end of
        // the line and must not act as a setting.
        EXPECT_EQ(settings.replace_setting, 0);
        // The rest of a long line is no line of its own.
        ASSERT_EQ(settings.area_count, 1);
        EXPECT_STREQ(settings.areas[0].tag, "NODELIST");
        EXPECT_EQ(bbs.console, kNoFlagsEcho);
    }
}

TEST(Settings, OnlyTheFirstHundredAreasAreTaken) {
    ScratchBbs bbs;
    std::string text;
    std::string echo;
    for (int i = 1; i <= 101; ++i) {
        // The line's own number serves as the first flag, so each echo differs and a lost or
        // swapped area shows in the console text.
        text += "T" + std::to_string(i) + "=D" + std::to_string(i) + " /" + std::to_string(i) +
                "/0/1\n";
        if (i <= 100)
            echo += "'" + std::to_string(i) + "''0''1'" + flag_line(i, 0, 1);
    }
    // Placed after the surplus area: the setting is found only if reading goes on once the table
    // is full.
    text += "REPLACE=1\n";
    load(bbs, text);
    EXPECT_EQ(settings.area_count, kAreaSlots);
    EXPECT_STREQ(settings.areas[0].tag, "T1");
    EXPECT_STREQ(settings.areas[99].tag, "T100");
    EXPECT_STREQ(settings.areas[99].directory_name, "D100");
    EXPECT_EQ(settings.areas[99].ok_to_replace, 100);
    EXPECT_EQ(settings.replace_setting, 1);
    EXPECT_EQ(bbs.console, echo);
    EXPECT_EQ(bbs.pauses, std::vector<int>(kAreaSlots, 1));
    // The 101st is not dropped without a word: its TICs would be deleted as not carried.
    EXPECT_EQ(settings.errors,
              std::vector<std::string>{"KESTRAN.INI has more than 100 area lines (line 101 is "
                                       "one too many)"});
}

TEST(Settings, MissingFileLeavesTheDefaults) {
    ScratchBbs bbs;
    bbs.start();
    reset_settings();
    // Called directly, because load writes a file first and asserts success.
    EXPECT_FALSE(load_settings());
    EXPECT_STREQ(settings.import_directory, "C:\\");
    EXPECT_EQ(settings.replace_setting, 0);
    EXPECT_EQ(settings.area_count, 0);
    EXPECT_TRUE(bbs.pauses.empty());

    // The file is found whatever the case of its name.
    bbs.write(bbs.bbs() / "Kestran.Ini", "A=B\n");
    // No second reset is needed: the failed call left the defaults in place, as the checks above
    // show.
    EXPECT_TRUE(load_settings());
    EXPECT_STREQ(settings.areas[0].tag, "A");
}

// A read error half-way is no end of file: the areas after it would be missing, and the files of
// a missing area are deleted.
TEST(Settings, AReadErrorCountsAsAFileThatCannotBeOpened) {
    ScratchBbs bbs;
    bbs.start();
    std::string notes;
    // A note is 73 characters long, so the loop ends after 959 notes with 70007 characters. That
    // pushes the FIDONEWS line out of the first block, where the second block's failure can hide
    // it.
    while (notes.size() < 70000)
        notes += "; " + std::string(70, '-') + "\n";
    bbs.write_settings("IMPORTDIR=D:\\IN\n" + notes + "FIDONEWS=FNEWS\n");
    // The run without a fault comes first and shows that this file gives one area; the empty table
    // of the second run is then due to the read error alone.
    for (bool fail : {false, true}) {
        reset_settings();
        // The count up to the failing operation has to begin with this load's open. Operations of
        // the previous round would otherwise shift which read fails.
        dos_reset_faults();
        if (fail)
            dos_fail_operation(3, false);  // open, the first block, the second block
        EXPECT_EQ(load_settings(), !fail);
        // What was read before the error stays applied, so this directory is set even though the
        // load returned false. Callers must go by the result, not by whether settings looks
        // filled.
        EXPECT_STREQ(settings.import_directory, "D:\\IN\\");
        EXPECT_EQ(settings.area_count, fail ? 0 : 1);
    }
}

TEST(Settings, PasswordLinesFillTheLinkTableAndAreNeverEchoed) {
    // The address has 23 characters and LONGPASSWORD adds 12. Both are kept whole, so the limit of
    // 31 holds for the password alone and not for the two together.
    const std::string address_4d = "2:2448/4003.123@FIDONET";  // with the password past 31 in all
    static const struct {
        std::string text;
        int link_count;
        std::string address;  // of the first slot
        std::string password;
        // An unusable entry still takes a slot and counts in link_count; code that walks the links
        // must test this flag. A password of 32 characters leaves its first 31 in the field with
        // usable false, so the stored text alone does not tell a cut password from a whole one.
        bool usable;
    } cases[] = {
        {"PASSWORD=2:280/1 SECRET\n", 1, "2:280/1", "SECRET", true},
        {"password = 2:280/1   secret ; the hub\n", 1, "2:280/1", "SECRET", true},
        {"PASSWORD=2:280/1 SECRET EXTRA\n", 1, "2:280/1", "SECRET", true},
        {"PASSWORD==2:280/1 SE=CR=ET\n", 1, "2:280/1", "SE=CR=ET", true},
        {"PASSWORDS=2:280/1 SECRET\n", 1, "2:280/1", "SECRET", true},
        {"PASSWORD=" + address_4d + " LONGPASSWORD\n", 1, address_4d, "LONGPASSWORD", true},
        {"PASSWORD=2:280/1 " + std::string(31, 'P') + "\n", 1, "2:280/1", std::string(31, 'P'),
         true},
        // A password that does not fit is never cut to a shorter one.
        {"PASSWORD=2:280/1 " + std::string(32, 'P') + "\n", 1, "2:280/1", std::string(31, 'P'),
         false},
        {"PASSWORD=2:280/1\n", 1, "2:280/1", "", false},
        {"PASSWORD=\n", 1, "", "", false},
        {"PASSWORD\n", 1, "", "", false},
        // Indented, it is still a password line: as an area line its echo would show the password.
        {" PASSWORD=2:280/1 SECRET\n", 1, "2:280/1", "SECRET", true},
        {"\t PASSWORD=2:280/1 SECRET\n", 1, "2:280/1", "SECRET", true},
        {"; PASSWORD=2:280/1 SECRET\n", 0, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line: " + c.text);
        ScratchBbs bbs;
        load(bbs, c.text);
        EXPECT_EQ(settings.link_count, c.link_count);
        const LinkEntry& link = settings.links[0];
        EXPECT_EQ(link.address, c.address);
        EXPECT_EQ(link.password, c.password);
        EXPECT_EQ(link.usable, c.usable);
        // For a password line none of an area line's effects may appear: no slot, no echo and no
        // pause.
        if (c.link_count == 1) {
            EXPECT_EQ(settings.area_count, 0);
            EXPECT_EQ(bbs.console, "");
            EXPECT_TRUE(bbs.pauses.empty());
        }
    }
}

TEST(Settings, TheRestOfALongPasswordLineIsNoAreaLine) {
    ScratchBbs bbs;
    // 79 characters fill one read and cut the password; the rest would echo its pieces between
    // slashes.
    const std::string head = "PASSWORD=2:280/1" + std::string(53, ' ') + "SECRETPASS";
    ASSERT_EQ(head.size(), 79u);
    const std::string whole = "PASSWORD=2:280/2 " + std::string(31, 'T') + std::string(31, ' ');
    ASSERT_EQ(whole.size(), 79u);
    // The rest of the cut line must be dropped up to its line feed and no further; the A=B line
    // directly behind it shows whether the skipping stops in time.
    load(bbs, head + "WORD/CR/ET/X\n" + "A=B /1/0/0\n" + whole + "\n" + "C=D\n");
    EXPECT_EQ(settings.link_count, 2);
    EXPECT_STREQ(settings.links[0].password, "SECRETPASS");
    // The part that was read is stored, but it is not the password the line gives, so the link
    // must not be used.
    EXPECT_FALSE(settings.links[0].usable);
    // Exactly 79 characters and the line feed: the line was whole.
    EXPECT_TRUE(settings.links[1].usable);
    EXPECT_EQ(settings.links[1].password, std::string(31, 'T'));
    ASSERT_EQ(settings.area_count, 2);
    EXPECT_STREQ(settings.areas[0].tag, "A");
    EXPECT_STREQ(settings.areas[1].tag, "C");
    EXPECT_EQ(bbs.console, "'1''0''0'" + flag_line(1, 0, 0) + kNoFlagsEcho);
}

TEST(Settings, ANulByteHidesNeitherTheRestOfAPasswordLineNorItsEnd) {
    // A NUL ends the text of a piece but not the piece: the piece still filled the read, and a line
    // feed after a NUL still ends the line.
    const std::string nul(1, '\0');
    const std::string head = "PASSWORD=2:280/1 SECRET" + nul;
    // The head has 24 characters with its NUL, so 55 X's bring the piece to 79. Measured by its
    // text it would look like a short line of 23, and /SECRET/SECRET would be taken for a new line
    // and echoed.
    const std::string full_head = head + std::string(79 - head.size(), 'X');
    // In the second row 17 + 62 characters fill the read, and Y, a NUL, Z and the line feed
    // remain. A search for the line feed that stopped at the NUL would miss it and swallow the A=B
    // line too.
    static const struct {
        std::string text;
    } cases[] = {
        {full_head + "/SECRET/SECRET\n"},
        {"PASSWORD=2:280/1 " + std::string(62, 'S') + "Y" + nul + "Z\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScratchBbs bbs;
        load(bbs, c.text + "A=B /1/0/0\n");
        EXPECT_EQ(settings.link_count, 1);
        // Both lines ran past one read, so neither password can be known to be whole.
        EXPECT_FALSE(settings.links[0].usable);
        ASSERT_EQ(settings.area_count, 1);
        EXPECT_STREQ(settings.areas[0].tag, "A");
        EXPECT_EQ(bbs.console, "'1''0''0'" + flag_line(1, 0, 0));
    }
}

TEST(Settings, OnlyTheFirstHundredLinksAreTaken) {
    ScratchBbs bbs;
    std::string text;
    for (int i = 1; i <= 101; ++i)
        text += "PASSWORD=2:280/" + std::to_string(i) + " PW" + std::to_string(i) + "\n";
    text += "A=B\n";
    load(bbs, text);
    // The 101st password line gets no slot, and the hundred before it stay as they were.
    EXPECT_EQ(settings.link_count, kLinkSlots);
    EXPECT_STREQ(settings.links[99].address, "2:280/100");
    EXPECT_STREQ(settings.links[99].password, "PW100");
    // Only A=B is an area: a password line that finds the table full must not fall through to the
    // area lines, where it would be echoed.
    EXPECT_EQ(settings.area_count, 1);
    EXPECT_EQ(bbs.console, kNoFlagsEcho);
}

TEST(Settings, APasswordLineIsTakenHoweverItIsWrittenAndNeverShown) {
    // All spellings must give the same link. Address and password are split at blanks or tabs, and
    // the password is put in upper case, so "secret" and "Secret" are stored as SECRET.
    static const char* const spellings[] = {
        "PASSWORD=2:280/1 SECRET\n",
        "password=2:280/1 secret\n",
        "Password = 2:280/1 Secret\n",
        "  PassWord\t=\t2:280/1\tSECRET  ; the hub\n",
        "\v\fPASSWORD=2:280/1 SECRET\n",
        "\xEF\xBB\xBFPassword = 2:280/1 SECRET\n",
        "\xEF\xBB\xBF\t password =2:280/1    SECRET\r\n",
        "PASSWORD==2:280/1 SECRET\n",
        // An "=" before the key leaves it indented: read as an area line it would echo the
        // password.
        "=  PASSWORD=2:280/1 SECRET\n",
    };
    for (const char* spelling : spellings) {
        SCOPED_TRACE(spelling);
        ScratchBbs bbs;
        load(bbs, std::string(spelling) + "FIDONEWS=FNEWS /1/0/0\n");
        ASSERT_EQ(settings.link_count, 1);
        EXPECT_STREQ(settings.links[0].address, "2:280/1");
        EXPECT_STREQ(settings.links[0].password, "SECRET");
        EXPECT_TRUE(settings.links[0].usable);
        EXPECT_EQ(settings.area_count, 1);
        // The whole console is compared, so the echo of the FIDONEWS line has to be everything
        // that was printed.
        EXPECT_EQ(bbs.console, "'1''0''0'" + flag_line(1, 0, 0));
        EXPECT_EQ(bbs.console.find("SECRET"), std::string::npos);
    }
}

TEST(Settings, TheLogFileLineKeepsItsCaseAndLength) {
    // 9 + 120 + 12 = 141 characters, more than one read holds.
    const std::string long_path = "/var/log/" + std::string(120, 'k') + "/Kestran.log";
    static const struct {
        std::string text;
        // Without a LOGFILE line the name is KESTRAN.LOG, but a LOGFILE line without a value gives
        // an empty name and not that default.
        std::string log_file;
    } cases[] = {
        {"FIDONEWS=FNEWS\n", "KESTRAN.LOG"},
        {"LOGFILE=/var/log/Kestran.log\n", "/var/log/Kestran.log"},
        {"  logfile = C:\\Logs\\kestran.log ; the log\n", "C:\\Logs\\kestran.log"},
        {"LogFile=\n", ""},
        {"LOGFILE =   \n", ""},
        {"\xEF\xBB\xBFLOGFILE=D:\\K.LOG\n", "D:\\K.LOG"},
        {"LOGFILE=" + long_path + "\n", long_path},
        {"LOGFILE=" + long_path, long_path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScratchBbs bbs;
        // Some rows already end in a line feed and get an empty line here; the last one has none
        // and is ended by this one.
        load(bbs, c.text + "\nNODELIST=NODEDIR\n");
        EXPECT_EQ(settings.log_file, c.log_file);
        // The last area is the one to check, since the first row has a FIDONEWS area before it.
        EXPECT_STREQ(settings.areas[settings.area_count - 1].tag, "NODELIST")
            << "the line after the log file's is read as a line of its own";
    }
}

// However a PASSWORD line is hidden or misspelt, its secret never reaches the screen: hidden, it
// is a password line; misspelt, a settings error that does not show it.
TEST(Settings, APasswordLineIsNeverEchoedHoweverItIsHiddenOrMisspelt) {
    static const struct {
        std::string text;
        // Bytes outside plain ASCII are dropped before or within the key, so PASS, two such bytes
        // and WORD still read as PASSWORD. A misspelt key is refused and not guessed at, which
        // leaves the link table empty.
        bool taken;  // as a link; otherwise a settings error
    } cases[] = {
        {"A=B\rPASSWORD=2:280/1 SECRET/X\r", true},
        {"A=B\n\xEF\xBB\xBFPASSWORD=2:280/1 SECRET/X\n", true},
        {"A=B\n\xC2\xA0PASSWORD=2:280/1 SECRET/X\n", true},
        {"A=B\n\xA0\xFF\x01\tPASSWORD=2:280/1 SECRET/X\n", true},
        {"A=B\nPASS\xC2\xA0WORD=2:280/1 SECRET/X\n", true},
        {"A=B\nPASWORD=2:280/1 SECRET/X\n", false},
        {"A=B\nPASSWROD=2:280/1 SECRET/X\n", false},
        {"A=B\npasswort=2:280/1 SECRET/X\n", false},
        {"A=B\nPASSWD=2:280/1 SECRET/X\n", false},
        {"A=B\nOASSWORDS=2:280/1 SECRET/X\n", false},
        {"A=B\nPASS 2:280/1 SECRET/X\n", false},
        {"A=B\nPSSWORD2:280/1 SECRET/X\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScratchBbs bbs;
        load(bbs, c.text);
        EXPECT_EQ(settings.area_count, 1);
        // This is the echo of A=B alone. The secret contains a slash because an area line echoes
        // what follows its slashes: taken as one, the line would show the X.
        EXPECT_EQ(bbs.console, kNoFlagsEcho);
        EXPECT_EQ(settings.link_count, c.taken ? 1 : 0);
        if (c.taken) {
            EXPECT_STREQ(settings.links[0].password, "SECRET/X");
            EXPECT_TRUE(settings.errors.empty());
        } else {
            // The error gives the line number and none of the line's text, so printing the errors
            // does not reveal the password either.
            EXPECT_EQ(settings.errors,
                      std::vector<std::string>{"line 2 of KESTRAN.INI looks like a PASSWORD line, "
                                               "but its key is not PASSWORD (the line is not "
                                               "shown)"});
        }
    }
    // Words near PASSWORD that are not one edit from it stay area tags.
    ScratchBbs bbs;
    // BASSWOOD differs from PASSWORD in two letters, the first and the seventh. A looser
    // comparison would turn such tags into errors and lose their areas.
    load(bbs, "PASTURES=B\nBASSWOOD=C\nPAS=D\n");
    EXPECT_EQ(settings.area_count, 3);
    EXPECT_TRUE(settings.errors.empty());
}

TEST(Settings, NotCarriedTakesDeleteKeepOrSetAside) {
    static const struct {
        std::string line;
        NotCarried choice;
        bool error;
    } cases[] = {
        {"", NotCarried::remove, false},
        {"NOTCARRIED=DELETE", NotCarried::remove, false},
        {"notcarried = keep ; for now", NotCarried::keep, false},
        {"NotCarried=\tSetAside", NotCarried::set_aside, false},
        {"NOTCARRIED=ERASE", NotCarried::remove, true},
        {"NOTCARRIED=", NotCarried::remove, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchBbs bbs;
        load(bbs, c.line + "\nA=B\n");
        // A word that is not known, or none at all, is reported and leaves the choice at remove,
        // the same as having no NOTCARRIED line.
        EXPECT_EQ(settings.not_carried, c.choice);
        EXPECT_EQ(settings.errors.size(), c.error ? 1u : 0u);
        EXPECT_EQ(settings.area_count, 1);
    }
}

// Several AKAs on one line, on several lines, on a line longer than one read: all of them ours.
TEST(Settings, AddressLinesAddUpToOurAddresses) {
    // The key, equals sign and blanks fill 79 characters exactly, so both addresses lie wholly
    // beyond the first read.
    const std::string many = "ADDRESS =" + std::string(70, ' ') + "2:280/464 2:280/464.1\n";
    static const struct {
        std::string text;
        // Addresses are kept in the order of the file. The text form leaves out the ftn# prefix,
        // the @fidonet domain and a point of 0, so 21:1/100.0 comes back as 21:1/100.
        std::vector<std::string> addresses;  // as ftn_address_text gives each
        std::vector<std::string> errors;
    } cases[] = {
        {"", {}, {}},
        {"ADDRESS = 2:280/464 2:280/464.1 ftn#1:1/1@fidonet ; the AKAs\n",
         {"2:280/464", "2:280/464.1", "1:1/1"},
         {}},
        {"address=2:280/464\n\tAddress\t=\t21:1/100.0\n", {"2:280/464", "21:1/100"}, {}},
        {many, {"2:280/464", "2:280/464.1"}, {}},
        {"ADDRESS=\n", {}, {}},
        {"ADDRESS=2:280/464 2:280 BOSS\n",
         {"2:280/464"},
         {"ADDRESS on line 1 of KESTRAN.INI: '2:280' is no Fidonet address",
          "ADDRESS on line 1 of KESTRAN.INI: 'BOSS' is no Fidonet address"}},
        {many + "ADDRESS=x\n",
         {"2:280/464", "2:280/464.1"},
         {"ADDRESS on line 2 of KESTRAN.INI: 'X' is no Fidonet address"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScratchBbs bbs;
        load(bbs, c.text + "NODELIST=NODEDIR\n");
        std::vector<std::string> addresses;
        for (const FtnAddress& address : settings.own_addresses)
            addresses.push_back(ftn_address_text(address));
        EXPECT_EQ(addresses, c.addresses);
        EXPECT_EQ(settings.errors, c.errors);
        ASSERT_EQ(settings.area_count, 1) << "no ADDRESS line, nor its rest, is an area";
        EXPECT_STREQ(settings.areas[0].tag, "NODELIST");
    }
}

// A PASSWORD line for an address that cannot be read takes its slot and accepts nothing; the
// warning names its line but never shows it (without an address, the first word is the password).
TEST(Settings, APasswordLineWithoutAnAddressIsAWarningThatHidesIt) {
    static const struct {
        std::string line;
        // The zone is required, so 280/1 is refused, and so is 2:280/1x with its trailing letter.
        // A point of 0, a domain and the ftn# prefix are all accepted.
        bool usable;
    } cases[] = {
        {"PASSWORD=2:280/1.0@fidonet TOPAZ9", true},
        {"PASSWORD=ftn#2:280/1 TOPAZ9", true},
        {"PASSWORD=TOPAZ9", false},
        {"PASSWORD=2:280/1x TOPAZ9", false},
        {"PASSWORD=280/1 TOPAZ9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchBbs bbs;
        load(bbs, "A=B\n" + c.line + "\n");
        ASSERT_EQ(settings.link_count, 1);
        EXPECT_EQ(settings.links[0].usable, c.usable);
        // A password line without an address goes to warnings and not to errors, so code that
        // looks only at errors does not see it.
        EXPECT_TRUE(settings.errors.empty());
        EXPECT_EQ(settings.warnings,
                  c.usable ? std::vector<std::string>{}
                           : std::vector<std::string>{
                                 "PASSWORD line 2 of KESTRAN.INI names no Fidonet address (the "
                                 "line is not shown): it accepts no TIC"});
    }
}

TEST(Settings, ArchiversTakesBuiltinOrConfigured) {
    // The last ARCHIVERS line wins: CONFIGURED followed by BUILTIN gives in_process. That is also
    // the value without such a line, and after an unknown word, which adds an error.
    static const struct {
        std::string line;
        ArchiveReading reading;
        bool error;
    } cases[] = {
        {"", ArchiveReading::in_process, false},
        {"ARCHIVERS=CONFIGURED", ArchiveReading::configured, false},
        {"archivers = configured ; DOS's own", ArchiveReading::configured, false},
        {"ARCHIVERS=CONFIGURED\nARCHIVERS=BUILTIN", ArchiveReading::in_process, false},
        {"ARCHIVERS=UNZIP", ArchiveReading::in_process, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchBbs bbs;
        // The A=B line behind the setting must still become the only area, which shows that no
        // ARCHIVERS line, not even a refused one, is taken for an area.
        load(bbs, c.line + "\nA=B\n");
        EXPECT_EQ(settings.archive_reading, c.reading);
        EXPECT_EQ(settings.errors.size(), c.error ? 1u : 0u);
        EXPECT_EQ(settings.area_count, 1);
    }
}
