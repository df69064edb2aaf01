/*
 * Checks extended_description on records and archive results built in memory, so that neither the
 * TIC reader nor an unpacker takes part. tic_of turns a table row into a TicRecord. The first test
 * runs its rows through two archive states that must both fall back to the TIC's lines; the second
 * gives a usable description file that must hide those lines.
 */
#include "import/tic_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/ext_desc.h"

namespace {

struct DescriptionCase {
    const char* label;
    std::string long_name;
    std::vector<std::string> more_desc;
    std::vector<std::string> ldesc;
    std::string expected;
};

TicRecord tic_of(const DescriptionCase& c) {
    TicRecord tic{};
    // The File value is the same in each case, so a long name of "kestra~1.gz" differs from it
    // only in case and must count as none.
    copy_text(tic.file, sizeof tic.file, "KESTRA~1.GZ");
    copy_text(tic.long_name, sizeof tic.long_name, c.long_name.c_str());
    tic.has_desc = true;
    // The lists go in whole, past the reader's limit of ten lines, so that the limit in
    // extended_description itself is what gets tested.
    tic.more_desc = c.more_desc;
    tic.ldesc = c.ldesc;
    return tic;
}

std::vector<std::string> numbered_lines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

// Built from numbered_lines, so that numbered_text(9) is the first nine of numbered_lines(10),
// each with its line end.
std::string numbered_text(int count) {
    std::string text;
    for (const std::string& line : numbered_lines(count))
        text += line + "\r\n";
    return text;
}

TEST(ExtendedDescription, FromTheTicWhenTheArchiveGivesNone) {
    // Exactly the full width: with "cut" behind it the line loses those three characters, alone it
    // stays whole.
    const std::string wide(kExtDescLineWidth, 'w');
    // Twelve Ldesc lines come out as ten, and ten with a long name as the name and the first nine.
    // The strings with control bytes are split because a hex escape takes in every hex digit after
    // it: "\x07" and "b" written together would be one escape.
    const DescriptionCase cases[] = {
        {"nothing to say", "", {}, {}, ""},
        {"Ldesc lines with their blanks and blank lines, each ending CR LF",
         "",
         {},
         {"First", "   indented", "", "last"},
         "First\r\n   indented\r\n\r\nlast\r\n"},
        {"Ldesc before the later Desc lines", "", {"desc two"}, {"ldesc"}, "ldesc\r\n"},
        {"the later Desc lines without Ldesc", "", {"two", " three"}, {}, "two\r\n three\r\n"},
        {"Ldesc of nothing but blanks is none", "", {"two"}, {"", "  "}, "two\r\n"},
        {"blank lines alone are no description", "", {" ", ""}, {}, ""},
        {"no more than the host shows", "", {}, numbered_lines(12), numbered_text(10)},
        {"the long name first",
         "kestran-tool-1.2.3.tar.gz",
         {},
         {"Tool"},
         "kestran-tool-1.2.3.tar.gz\r\nTool\r\n"},
        {"the long name alone",
         "kestran-tool-1.2.3.tar.gz",
         {},
         {},
         "kestran-tool-1.2.3.tar.gz\r\n"},
        {"the long name is one of the lines shown",
         "long-name.zip",
         {},
         numbered_lines(10),
         "long-name.zip\r\n" + numbered_text(9)},
        {"a long name that is the File value is not noted", "kestra~1.gz", {}, {"x"}, "x\r\n"},
        {"control bytes blanked but ESC, end-of-file marks dropped",
         "",
         {},
         {"a\x07"
          "b\x1b[1mc\x1a"
          "d\x0c"},
         "a b\x1b[1mcd \r\n"},
        {"lines cut at the host's width",
         "",
         {},
         {wide + "cut", wide},
         wide + "\r\n" + wide + "\r\n"},
    };
    const ArchiveDescription none;
    // It has a member and a text, so trouble alone makes extended_description pass it over for the
    // TIC's lines.
    ArchiveDescription failed;
    failed.member = "FILE_ID.DIZ";
    failed.rest = "half a DIZ\r\n";
    failed.trouble = true;
    for (const DescriptionCase& c : cases) {
        EXPECT_EQ(extended_description(tic_of(c), none), c.expected) << c.label;
        EXPECT_EQ(extended_description(tic_of(c), failed), c.expected) << c.label << ", trouble";
    }
}

TEST(ExtendedDescription, ADescriptionFileWinsAsItIs) {
    const struct {
        const char* label;
        std::string long_name;
        std::string rest;
        std::string expected;
    } cases[] = {
        {"its rest", "", "Line two\nLine three\n", "Line two\nLine three\n"},
        {"the long name before it", "long-name.zip", "Rest\r\n", "long-name.zip\r\nRest\r\n"},
        {"one line: no extended description", "", "", ""},
        {"one line and a long name", "long-name.zip", "", "long-name.zip\r\n"},
    };
    for (const auto& c : cases) {
        ArchiveDescription archive;
        archive.member = "FILE_ID.DIZ";
        // Stands in none of the expected texts, because extended_description uses only rest.
        archive.first_line = "From the DIZ";
        archive.rest = c.rest;
        // Both lists are filled, so the cases with an empty rest show that the TIC's lines do not
        // step in for it.
        const TicRecord tic = tic_of({"", c.long_name, {"desc two"}, {"ldesc"}, ""});
        EXPECT_EQ(extended_description(tic, archive), c.expected) << c.label;
    }
}

}  // namespace
