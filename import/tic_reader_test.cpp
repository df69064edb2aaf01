/*
 * Checks how read_tic turns the text of a TIC file into a TicRecord, down to odd line ends, lines
 * and values that are too long, and keywords placed after Seenby. A test lists small texts with
 * the record each should give; the fixture writes each text to disk, reads it back through a
 * DosTextStream and keeps the result in tic. expect_record then compares that with an Expected,
 * whose defaults stand for a TIC that names nothing, so a case spells out just what differs. The
 * To and Path fields are outside Expected and have a test with its own table and checks.
 */
#include "import/tic_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ext_desc.h"
#include "platform/dos.h"
#include "testsupport/scratch_bbs.h"

namespace {

using namespace std::string_literals;

// The record a case expects. The cases fill it with designated initializers, which C++ accepts
// only in the order of declaration, so moving a field here breaks the cases that name it out of
// turn.
struct Expected {
    std::string area{};
    std::string origin{};
    std::string from{};
    // A TIC without a Replaces line gives "0", not an empty string. A Replaces line that has no
    // value does give the empty string, so the two can be told apart.
    std::string replaces = "0";
    std::string file{};
    std::string desc{};
    bool area_too_long = false;
    bool file_too_long = false;
    bool replaces_too_long = false;
    std::string pw{};
    bool from_too_long = false;
    bool pw_too_long = false;
    // Set by a Crc line whatever its value. "Crc xyz" gives has_crc true, crc_valid false and crc
    // 0, which keeps a bad checksum distinct from none at all.
    bool has_crc = false;
    bool crc_valid = false;
    uint32_t crc = 0;
    // Set only when the value was taken as a number. Unlike a bad Crc, a bad Size leaves no trace:
    // "Size 12k" reads as if the line were not there.
    bool has_size = false;
    int64_t size = 0;
    std::string long_name{};
    bool long_name_too_long = false;
    // Desc lines after the first, in file order. The first one goes to desc even when it is empty.
    std::vector<std::string> more_desc{};
    std::vector<std::string> ldesc{};
};

// Uses EXPECT throughout, so one run reports each field that differs, with the label naming the
// case. The to and path fields are not compared: a case whose text holds such lines passes
// whatever they gave.
void expect_record(const TicRecord& tic, const Expected& expected, const std::string& label) {
    EXPECT_EQ(tic.area, expected.area) << label;
    EXPECT_EQ(tic.origin, expected.origin) << label;
    EXPECT_EQ(tic.from, expected.from) << label;
    EXPECT_EQ(tic.replaces, expected.replaces) << label;
    EXPECT_EQ(tic.file, expected.file) << label;
    EXPECT_EQ(tic.desc, expected.desc) << label;
    EXPECT_EQ(tic.area_too_long, expected.area_too_long) << label;
    EXPECT_EQ(tic.file_too_long, expected.file_too_long) << label;
    EXPECT_EQ(tic.replaces_too_long, expected.replaces_too_long) << label;
    EXPECT_EQ(tic.pw, expected.pw) << label;
    EXPECT_EQ(tic.from_too_long, expected.from_too_long) << label;
    EXPECT_EQ(tic.pw_too_long, expected.pw_too_long) << label;
    EXPECT_EQ(tic.has_crc, expected.has_crc) << label;
    EXPECT_EQ(tic.crc_valid, expected.crc_valid) << label;
    EXPECT_EQ(tic.crc, expected.crc) << label;
    EXPECT_EQ(tic.has_size, expected.has_size) << label;
    EXPECT_EQ(tic.size, expected.size) << label;
    EXPECT_EQ(tic.long_name, expected.long_name) << label;
    EXPECT_EQ(tic.long_name_too_long, expected.long_name_too_long) << label;
    EXPECT_EQ(tic.more_desc, expected.more_desc) << label;
    EXPECT_EQ(tic.ldesc, expected.ldesc) << label;
}

// One row of a table for read_all: the text is written byte for byte as the TIC, and the label
// shows up in failure messages.
struct TicCase {
    const char* label;
    std::string text;
    Expected expected;
};

// GoogleTest builds a new fixture for each test, so tests share no record and no scratch BBS.
// Within one test the reads share both: TEST.TIC is written anew under the same name, and tic is
// replaced as a whole.
class TicReader : public ::testing::Test {
  protected:
    void SetUp() override { bbs.start(); }

    TicRecord tic{};  // what the last read gave

    // Reads the text as the TIC file D:\FIDO\IN\TEST.TIC.
    void read(const std::string& text) {
        // The name must match the path opened below, or the read would not see this text.
        bbs.write_tic("TEST.TIC", text);
        DosTextStream stream;
        stream.file = dos_open_read("D:\\FIDO\\IN\\TEST.TIC");
        // A failed ASSERT returns from this helper only, not from the test that called it. The
        // caller then goes on with the tic of the read before, so later mismatches can follow from
        // this one failure.
        ASSERT_NE(stream.file, kNoFile);
        tic = read_tic(stream);
        dos_close(stream.file);
    }

    // The array is taken by reference so that N is deduced from the table: a case can be added
    // without keeping a count.
    template <size_t N>
    void read_all(const TicCase (&cases)[N]) {
        for (const TicCase& c : cases) {
            // The cases run in order against one fixture, so each also shows that nothing of the
            // case before it shows through in the new record.
            read(c.text);
            expect_record(tic, c.expected, c.label);
        }
    }

    ScratchBbs bbs;
};

// A Desc value that fills the longest line the reader takes whole, and what desc holds of it.
const std::string kFilling(kTicLineLimit - 5, 'a');
// A desc holds at most kTicDescSize - 1 characters. The rest is dropped, and Expected has no flag
// for it, unlike for area, file, replaces, from and pw.
const std::string kFillingDesc = kFilling.substr(0, kTicDescSize - 1);

// Covers which lines count as keyword lines and where a value ends. Most values are one word,
// ended by a blank, while Desc takes the rest of its line after a single separator, so "Desc  two
// blanks" keeps one leading blank. A tab separates Desc from its value but does not make "Area" a
// keyword.
TEST_F(TicReader, ReadsTheKeywordLines) {
    // Two literals need their exact form. The s suffix on the NUL case keeps the bytes after the
    // NUL, which a plain literal would lose on its way into std::string. The byte 26 case is split
    // in two because a hex escape takes in every hex digit that follows, so the F of "File" would
    // become part of it.
    const TicCase cases[] = {
        {"every keyword, DOS line ends",
         "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/5\r\nReplaces OLD.ZIP\r\nFile FOO.ZIP\r\n"
         "Desc News of the week\r\nCrc 1234ABCD\r\nSize 42\r\nPw secret\r\n",
         {.area = "FIDONEWS",
          .origin = "2:280/1",
          .from = "2:280/5",
          .replaces = "OLD.ZIP",
          .file = "FOO.ZIP",
          .desc = "News of the week",
          .pw = "secret",
          .has_crc = true,
          .crc_valid = true,
          .crc = 0x1234ABCD,
          .has_size = true,
          .size = 42}},
        {"no Replaces line", "Area A\nFile B.ZIP\n", {.area = "A", .file = "B.ZIP"}},
        // Older Macs and some mailers end lines with CR alone; a CR CR LF holds an empty line.
        {"CR line ends",
         "Area A\rFile B.ZIP\rSize 7\r",
         {.area = "A", .file = "B.ZIP", .has_size = true, .size = 7}},
        {"mixed line ends",
         "Area A\r\r\nFile B.ZIP\nDesc d\r\n",
         {.area = "A", .file = "B.ZIP", .desc = "d"}},
        {"further words after the value", "Area FIDONEWS extra words\n", {.area = "FIDONEWS"}},
        {"runs of blanks", "Area    FIDONEWS   x\n", {.area = "FIDONEWS"}},
        {"keywords in any case",
         "AREA FOO\nfile bar.zip\nDESC x\norigin 1:2/3\n",
         {.area = "FOO", .origin = "1:2/3", .file = "bar.zip", .desc = "x"}},
        {"values keep their case", "Area fidonews\n", {.area = "fidonews"}},
        {"Areadesc and Filename are other keywords",
         "Area FOO\nAreadesc Bar area\nFilename x.zip\nFile A.ZIP\nFiles B.ZIP\n",
         {.area = "FOO", .file = "A.ZIP"}},
        {"a keyword not at the start", " Area FOO\nxFile A.ZIP\n", {}},
        {"a tab after the keyword", "Area\tFOO\nDesc\tx y\n", {.desc = "x y"}},
        {"a keyword without value", "Area\nReplaces\nFile \n", {.replaces = ""}},
        {"later lines win", "Area ONE\nArea TWO\n", {.area = "TWO"}},
        {"Desc with two blanks", "Desc  two blanks\n", {.desc = " two blanks"}},
        {"Desc of only the keyword", "Desc\n", {}},
        {"Desc of only the keyword at the end", "Area X\nDesc", {.area = "X"}},
        {"Desc keeps a percent sign", "Desc 100% free\n", {.desc = "100% free"}},
        {"Seenby ends the fields",
         "Area FOO\nFile A.ZIP\nSeenby 2:280/1\nArea BAR\nFile EVIL.ZIP\nDesc late\n",
         {.area = "FOO", .file = "A.ZIP"}},
        {"Seenby in any case", "SEENBY 1:1/1\nArea BAR\n", {}},
        {"Seenbyx is no Seenby", "Seenbyx 1\nArea BAR\n", {.area = "BAR"}},
        {"no line end at the end", "Area FOO\nFile A.ZIP", {.area = "FOO", .file = "A.ZIP"}},
        {"a NUL ends the line", "Area FOO\0BAR\nFile A.ZIP"s, {.area = "FOO", .file = "A.ZIP"}},
        {"byte 26 ends the file",
         "Area FOO\n\x1a"
         "File A.ZIP\n",
         {.area = "FOO"}},
        {"empty file", "", {}},
    };
    read_all(cases);
}

// A line longer than kTicLineLimit reaches the reader in pieces, and a later piece must not be
// taken for a line of its own: otherwise the end of a long description could name another file or
// area.
TEST_F(TicReader, LongLinesAreReadAsOneLine) {
    const size_t limit = kTicLineLimit;
    // The lengths sit right at the limit. "Desc " is 5 characters, so with kFilling the line has
    // exactly kTicLineLimit, and what follows up to the line feed is its tail. With limit - 6
    // characters it is one short, and the next line counts again. "Desc x" and its NUL make 7,
    // hence limit - 7. "Ldesc " is 6, so there limit - 6 fills the line, and ldesc keeps the value
    // uncut.
    const TicCase cases[] = {
        {"the tail of a long Desc is no keyword line",
         "File GOOD.ZIP\nDesc " + kFilling + "File EVIL.EXE\nArea FOO\n",
         {.area = "FOO", .file = "GOOD.ZIP", .desc = kFillingDesc}},
        {"several continuation pieces",
         "Desc " + std::string(3 * limit, 'b') + "\nFile A.ZIP\n",
         {.file = "A.ZIP", .desc = std::string(kTicDescSize - 1, 'b')}},
        {"the longest line and the line feed",
         "Desc " + kFilling + "\nArea FOO\n",
         {.area = "FOO", .desc = kFillingDesc}},
        {"a continuation with a keyword after a NUL",
         "Desc x\0"s + std::string(limit - 7, 'c') + "Area EVIL\nFile A.ZIP\n",
         {.file = "A.ZIP", .desc = "x"}},
        {"one character less: the next line is a line",
         "Desc " + std::string(limit - 6, 'd') + "\nArea FOO\n",
         {.area = "FOO", .desc = std::string(kTicDescSize - 1, 'd')}},
        {"carriage returns do not count",
         "Desc " + std::string(limit - 6, 'e') + "\r\r\nArea FOO\n",
         {.area = "FOO", .desc = std::string(kTicDescSize - 1, 'e')}},
        {"a long Ldesc's tail is no Ldesc line",
         "Ldesc " + std::string(limit - 6, 'f') + "Ldesc tail\n",
         {.ldesc = {std::string(limit - 6, 'f')}}},
    };
    read_all(cases);
}

// Seenby stops Area, File, Desc and the like, but Pw, Crc and Size are still taken after it. The
// last line of each kind wins, also when it is a bad one: "Crc 7" followed by "Crc xyz" leaves no
// valid CRC.
TEST_F(TicReader, PwCrcAndSizeAreReadAlsoAfterTheSeenbyLines) {
    // A Crc is one to eight hex digits with no prefix, in either case. For Size the boundary cases
    // are eighteen nines, which are taken, and a number of nineteen digits, which leaves has_size
    // false. "Size 0" sets has_size, so a size of zero differs from no size.
    const TicCase cases[] = {
        {"after Seenby, where the other keywords stop",
         "Area FOO\nSeenby 2:280/1\nArea BAR\nCrc cbf43926\nSize 9\nPath 2:280/1\nPw SeCrEt\n",
         {.area = "FOO",
          .pw = "SeCrEt",
          .has_crc = true,
          .crc_valid = true,
          .crc = 0xCBF43926,
          .has_size = true,
          .size = 9}},
        {"keywords in any case",
         "PW x\nCRC 1\nsize 2\n",
         {.pw = "x", .has_crc = true, .crc_valid = true, .crc = 1, .has_size = true, .size = 2}},
        {"whole words only", "Pwd x\nCrc32 1\nSizes 2\nPassword y\n", {}},
        {"leading zeros dropped", "Crc 1F\n", {.has_crc = true, .crc_valid = true, .crc = 0x1F}},
        {"eight digits with leading zeros",
         "Crc 0000001f\n",
         {.has_crc = true, .crc_valid = true, .crc = 0x1F}},
        {"all bits set", "Crc FFFFFFFF\n", {.has_crc = true, .crc_valid = true, .crc = 0xFFFFFFFF}},
        {"words after the value",
         "Crc ABC extra\nPw pass word\n",
         {.pw = "pass", .has_crc = true, .crc_valid = true, .crc = 0xABC}},
        {"later lines win",
         "Crc 1\nCrc 2\nSize 3\nSize 4\nPw a\nPw b\n",
         {.pw = "b", .has_crc = true, .crc_valid = true, .crc = 2, .has_size = true, .size = 4}},
        {"nine digits are no CRC-32", "Crc 123456789\n", {.has_crc = true}},
        {"a non-hex digit", "Crc 1234ABCG\n", {.has_crc = true}},
        {"a 0x prefix", "Crc 0x1234\n", {.has_crc = true}},
        {"a Crc line without value", "Crc\n", {.has_crc = true}},
        {"a later valid Crc", "Crc xyz\nCrc 7\n", {.has_crc = true, .crc_valid = true, .crc = 7}},
        {"a later invalid Crc", "Crc 7\nCrc xyz\n", {.has_crc = true}},
        {"a Size that is no number", "Size 12k\nFile A.ZIP\n", {.file = "A.ZIP"}},
        {"a negative Size", "Size -1\n", {}},
        {"Size zero", "Size 0\n", {.has_size = true}},
        {"the largest Size taken",
         "Size 999999999999999999\n",
         {.has_size = true, .size = 999999999999999999}},
        {"a Size too long to hold", "Size 1234567890123456789\n", {}},
        {"a Pw line without value", "Pw\n", {}},
        {"a Pw line in the tail of a long line",
         "Desc " + kFilling + "Pw evil\n",
         {.desc = kFillingDesc}},
    };
    read_all(cases);
}

// Each limit is tried with a value that just fits and one that is longer. A value that is cut
// keeps its leading part and sets its flag; Origin is cut too, but has no flag in Expected. The
// flag belongs to the last line of its keyword: a short File after a long one clears it.
TEST_F(TicReader, ValuesThatDoNotFitAreMarked) {
    // 31 characters is the most that area, from and pw hold.
    const std::string tag31(31, 'T');
    // Ten characters, the point and three more make 14, the most that replaces and origin hold.
    const std::string name14 = "ABCDEFGHIJ.ZIP";
    // 251 characters and ".ZIP" make 255, the most that file and long_name hold.
    const std::string name255 = std::string(251, 'F') + ".ZIP";
    const TicCase cases[] = {
        {"fit exactly",
         "Area " + tag31 + "\nFile " + name255 + "\nReplaces " + name14 + "\nOrigin " + name14 +
             "\nFrom " + tag31 + "\nPw " + tag31 + "\n",
         {.area = tag31,
          .origin = name14,
          .from = tag31,
          .replaces = name14,
          .file = name255,
          .pw = tag31}},
        {"one character more",
         "Area " + tag31 + "X\nFile " + name255 + "X\nReplaces " + name14 + "X\nOrigin " + name14 +
             "X\nFrom " + tag31 + "XY\nPw " + tag31 + "P\n",
         {.area = tag31,
          .origin = name14,
          .from = tag31,
          .replaces = name14,
          .file = name255,
          .area_too_long = true,
          .file_too_long = true,
          .replaces_too_long = true,
          .pw = tag31,
          .from_too_long = true,
          .pw_too_long = true}},
        {"a later value that fits", "File " + name255 + "X\nFile A.ZIP\n", {.file = "A.ZIP"}},
        // A cut long name would be noted as the name of some other file.
        {"a long name that does not fit is none",
         "Lfile " + name255 + "X\n",
         {.long_name_too_long = true}},
    };
    read_all(cases);
}

// Covers the fields that collect several lines, and the long name, which Lfile and Fullname both
// set, the later one winning. Unlike the other names, a long name may contain blanks: those inside
// it stay and those around it go.
TEST_F(TicReader, DescriptionLinesAndLongNames) {
    std::string twelve_ldesc;
    std::vector<std::string> first_ten;
    // Twelve lines go in and ten are expected back, the first ten in order: the surplus is dropped
    // from the end.
    for (int i = 1; i <= 12; ++i) {
        twelve_ldesc += "Ldesc line " + std::to_string(i) + "\n";
        if (i <= 10)
            first_ten.push_back("line " + std::to_string(i));
    }
    const std::string long_name = "kestran-tool-1.2.3.tar.gz";
    const std::string line79(kExtDescLineWidth, 'w');
    // The placeholder text is matched without regard to case or to blanks around it, in Ldesc and
    // in later Desc lines alike. That is why its case expects more_desc to stay empty. Blank Ldesc
    // lines do count, as empty strings.
    const TicCase cases[] = {
        {"the first Desc line is the description, the later ones are kept in order",
         "Desc one\nDesc  two\nDesc\nDesc three\n",
         {.desc = "one", .more_desc = {" two", "", "three"}}},
        {"an empty first Desc is still the first", "Desc\nDesc two\n", {.more_desc = {"two"}}},
        {"Ldesc lines: leading blanks and blank lines kept",
         "Ldesc First line\nLdesc    indented\nLdesc\nLdesc \nLDESC\tlast\n",
         {.ldesc = {"First line", "   indented", "", "", "last"}}},
        {"an Ldesc line as wide as the host's lines, whole",
         "Ldesc " + line79 + "\nArea FOO\n",
         {.area = "FOO", .ldesc = {line79}}},
        {"placeholders for a missing long description are no lines",
         "Ldesc Long description not available\nDesc d\nDesc  LONG DESCRIPTION NOT AVAILABLE \n"
         "Ldesc real\n",
         {.desc = "d", .ldesc = {"real"}}},
        {"no more lines than the host shows", twelve_ldesc, {.ldesc = first_ten}},
        {"Ldescx and Lfilename are other keywords", "Ldescx a\nLfilename b\n", {}},
        {"description lines end with the first Seenby line",
         "Desc a\nSeenby 1:1/1\nDesc b\nLdesc c\nLfile d\n",
         {.desc = "a"}},
        {"File keeps a long value whole", "File " + long_name + "\n", {.file = long_name}},
        {"Lfile",
         "File KESTRA~1.GZ\nLfile " + long_name + "\n",
         {.file = "KESTRA~1.GZ", .long_name = long_name}},
        {"Fullname, blanks inside kept and around dropped, in any case",
         "FULLNAME   My File 1.zip  \n",
         {.long_name = "My File 1.zip"}},
        {"the later long name wins", "Lfile a.zip\nFullname b.zip\n", {.long_name = "b.zip"}},
        {"a long name line without value", "Lfile\n", {}},
    };
    read_all(cases);
}

// To and Path stand before or after the Seenby lines; Path lines mostly after them.
TEST_F(TicReader, ToAndPathAreReadWhereverTheyStand) {
    // One line more than there are slots, each with its own number, so the check below can tell
    // which of them were kept.
    std::string many_paths;
    for (int i = 1; i <= kTicPathSlots + 1; ++i)
        many_paths += "Path 2:280/" + std::to_string(i) + "\n";
    // These rows are filled by position, so the order of the members is the order of the values in
    // every row. An address comes back in its short form: "ftn#2:280/464.0@fidonet" is expected as
    // "2:280/464". The to text is kept as written, apart from the blanks around it.
    const struct {
        const char* label;
        std::string text;
        std::string to;
        bool to_cut;
        std::vector<std::string> path;  // as ftn_address_text gives each
        bool path_overflowed;
        bool path_unreadable;
        std::string unreadable_path;
    } cases[] = {
        {"a name and an address, Path after Seenby",
         "To Other Sysop, 2:999/9\nSeenby 2:280/1\nPath 2:280/1 1700000000 Mon Jan 1 UTC+0100\n"
         "Path ftn#2:280/464.0@fidonet\nPw x\n",
         "Other Sysop, 2:999/9",
         false,
         {"2:280/1", "2:280/464"},
         false,
         false,
         ""},
        {"To after Seenby, blanks around its value",
         "Seenby 2:280/1\nTo  \t2:280/464.1 \n",
         "2:280/464.1",
         false,
         {},
         false,
         false,
         ""},
        {"no whole keyword", "Topic x\nTo\nPathfinder 2:280/1\n", "", false, {}, false, false, ""},
        {"a To line that fills its piece goes on unread",
         "To " + std::string(kTicLineLimit, 'n') + ", 2:2/1\n" + "Path 2:280/1\n",
         "",
         true,
         {"2:280/1"},
         false,
         false,
         ""},
        {"the first unreadable Path word is kept",
         "Path 2:280/1\nPath 280/2 x\nPath\nPath 2:280/3\n",
         "",
         false,
         {"2:280/1", "2:280/3"},
         false,
         true,
         "280/2"},
        {"more Path lines than slots", many_paths, "", false, {}, true, false, ""},
    };
    for (const auto& c : cases) {
        // The checks in this loop carry no label of their own; the trace adds the case's name to
        // their failures, including one inside read.
        SCOPED_TRACE(c.label);
        read(c.text);
        // When the To line was cut only the flag is checked, so the case does not fix what to then
        // holds.
        if (!c.to_cut) {
            EXPECT_EQ(tic.to, c.to);
        }
        EXPECT_EQ(tic.to_cut, c.to_cut);
        EXPECT_EQ(tic.path_overflowed, c.path_overflowed);
        EXPECT_EQ(tic.path_unreadable, c.path_unreadable);
        EXPECT_EQ(tic.unreadable_path, c.unreadable_path);
        // The overflow row leaves its path list empty and is checked here instead. The count must
        // stop at kTicPathSlots, and the last slot must hold the address of that number: the
        // surplus line is dropped and overwrites nothing.
        if (c.path_overflowed) {
            ASSERT_EQ(tic.path_count, kTicPathSlots);
            EXPECT_EQ(ftn_address_text(tic.path[kTicPathSlots - 1]),
                      "2:280/" + std::to_string(kTicPathSlots));
            continue;
        }
        std::vector<std::string> path;
        // An unreadable Path word takes no slot, so the addresses around it are adjacent: 2:280/1
        // and 2:280/3 in the case with "280/2". A Path line without a value takes none either, and
        // does not replace the word kept in unreadable_path.
        for (int i = 0; i < tic.path_count; ++i)
            path.push_back(ftn_address_text(tic.path[i]));
        EXPECT_EQ(path, c.path);
    }
}

// Reads two TICs in a row, a full one and then one with a single Desc line, and expects nothing of
// the first in the second. Replaces must be back at "0", and "second" must land in desc, not in
// more_desc as a further Desc line would.
TEST_F(TicReader, EveryFieldIsClearedBeforeEachTic) {
    // 300 characters exceed the 255 of file and 40 exceed the 31 of pw, so two of the too-long
    // flags are set as well.
    read("Area FOO\nOrigin 1:1/1\nFrom 1:1/2\nReplaces OLD.ZIP\nFile " + std::string(300, 'F') +
         "\nDesc d\nDesc e\nLdesc l\nLfile long name.zip\nPw " + std::string(40, 'p') +
         "\nCrc 1\nSize 1\n");
    // Makes sure the first TIC did set these fields. Without that, the comparison at the end would
    // pass even if nothing had been there to clear.
    ASSERT_TRUE(tic.file_too_long);
    ASSERT_TRUE(tic.pw_too_long);
    ASSERT_TRUE(tic.has_crc && tic.has_size);
    ASSERT_FALSE(tic.more_desc.empty() || tic.ldesc.empty() || tic.long_name[0] == '\0');
    read("Desc second\n");
    expect_record(tic, {.desc = "second"}, "second TIC");
}

}  // namespace
