#include "import/tic_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "testsupport/scratch_bbs.h"

namespace {

using namespace std::string_literals;

struct Expected {
    std::string area{};
    std::string origin{};
    std::string from{};
    std::string replaces = "0";
    std::string file{};
    std::string desc{};
    bool area_too_long = false;
    bool file_too_long = false;
    bool replaces_too_long = false;
};

void expect_record(const Expected& expected, const std::string& label) {
    EXPECT_EQ(tic.area, expected.area) << label;
    EXPECT_EQ(tic.origin, expected.origin) << label;
    EXPECT_EQ(tic.from, expected.from) << label;
    EXPECT_EQ(tic.replaces, expected.replaces) << label;
    EXPECT_EQ(tic.file, expected.file) << label;
    EXPECT_EQ(tic.desc, expected.desc) << label;
    EXPECT_EQ(tic.area_too_long, expected.area_too_long) << label;
    EXPECT_EQ(tic.file_too_long, expected.file_too_long) << label;
    EXPECT_EQ(tic.replaces_too_long, expected.replaces_too_long) << label;
}

struct TicCase {
    const char* label;
    std::string text;
    Expected expected;
};

class TicReader : public ::testing::Test {
  protected:
    void SetUp() override { bbs.start(); }

    // Reads the text as the TIC file D:\FIDO\IN\TEST.TIC.
    void read(const std::string& text) {
        bbs.write_tic("TEST.TIC", text);
        DosTextStream stream;
        stream.file = dos_open_read("D:\\FIDO\\IN\\TEST.TIC");
        ASSERT_NE(stream.file, kNoFile);
        read_tic(stream);
        dos_close(stream.file);
    }

    template <size_t N>
    void read_all(const TicCase (&cases)[N]) {
        for (const TicCase& c : cases) {
            read(c.text);
            expect_record(c.expected, c.label);
        }
    }

    ScratchBbs bbs;
};

const std::string k74(74, 'a');

TEST_F(TicReader, ReadsTheKeywordLines) {
    const TicCase cases[] = {
        {"every keyword, DOS line ends",
         "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/5\r\nReplaces OLD.ZIP\r\nFile FOO.ZIP\r\n"
         "Desc News of the week\r\nCrc 1234ABCD\r\n",
         {"FIDONEWS", "2:280/1", "2:280/5", "OLD.ZIP", "FOO.ZIP", "News of the week"}},
        {"no Replaces line", "Area A\nFile B.ZIP\n", {.area = "A", .file = "B.ZIP"}},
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

TEST_F(TicReader, LongLinesAreReadAsOneLine) {
    const TicCase cases[] = {
        {"the tail of a long Desc is no keyword line",
         "File GOOD.ZIP\nDesc " + k74 + "File EVIL.EXE\nArea FOO\n",
         {.area = "FOO", .file = "GOOD.ZIP", .desc = k74}},
        {"several continuation pieces",
         "Desc " + std::string(300, 'b') + "\nFile A.ZIP\n",
         {.file = "A.ZIP", .desc = std::string(74, 'b')}},
        {"79 characters and the line feed",
         "Desc " + k74 + "\nArea FOO\n",
         {.area = "FOO", .desc = k74}},
        {"a continuation with a keyword after a NUL",
         "Desc x\0"s + std::string(72, 'c') + "Area EVIL\nFile A.ZIP\n",
         {.file = "A.ZIP", .desc = "x"}},
        {"78 characters: the next line is a line",
         "Desc " + std::string(73, 'd') + "\nArea FOO\n",
         {.area = "FOO", .desc = std::string(73, 'd')}},
        {"carriage returns do not count",
         "Desc " + std::string(73, 'e') + "\r\r\nArea FOO\n",
         {.area = "FOO", .desc = std::string(73, 'e')}},
    };
    read_all(cases);
}

TEST_F(TicReader, ValuesThatDoNotFitAreMarked) {
    const std::string tag31(31, 'T');
    const std::string name14 = "ABCDEFGHIJ.ZIP";
    const TicCase cases[] = {
        {"fit exactly",
         "Area " + tag31 + "\nFile " + name14 + "\nReplaces " + name14 + "\nOrigin " + name14 +
             "\n",
         {.area = tag31, .origin = name14, .replaces = name14, .file = name14}},
        {"one character more",
         "Area " + tag31 + "X\nFile " + name14 + "X\nReplaces " + name14 + "X\nOrigin " + name14 +
             "X\nFrom " + name14 + "XY\n",
         {.area = tag31,
          .origin = name14,
          .from = name14,
          .replaces = name14,
          .file = name14,
          .area_too_long = true,
          .file_too_long = true,
          .replaces_too_long = true}},
        {"a later value that fits", "File " + name14 + "X\nFile A.ZIP\n", {.file = "A.ZIP"}},
    };
    read_all(cases);
}

TEST_F(TicReader, EveryFieldIsClearedBeforeEachTic) {
    read("Area FOO\nOrigin 1:1/1\nFrom 1:1/2\nReplaces OLD.ZIP\nFile " + std::string(20, 'F') +
         "\nDesc d\n");
    ASSERT_TRUE(tic.file_too_long);
    read("Desc second\n");
    expect_record({.desc = "second"}, "second TIC");
}

}  // namespace
