// Renamed copies: the names each mailer's style makes of a file, found in a directory whatever its
// order and case, and nothing that only looks like one.
#include "import/renamed_copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

std::string joined(const Names& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

TEST(RenamedCopies, EachStyleIsFoundInItsFixedOrder) {
    const struct {
        const char* style;
        const char* file_name;
        Names directory;
        Names candidates;
    } cases[] = {
        {"binkd, by number",
         "GAME01.ZIP",
         {"GAME01.ZIP.10", "GAME01.ZIP.2", "GAME01.ZIP", "GAME01.ZIP.99999999999999999999",
          "GAME01.ZIP.1", "OTHER.ZIP.1"},
         {"GAME01.ZIP.1", "GAME01.ZIP.2", "GAME01.ZIP.10", "GAME01.ZIP.99999999999999999999"}},
        {"last character of the extension, digits before letters",
         "GAME01.ZIP",
         {"GAME01.ZIZ", "GAME01.ZIA", "GAME01.ZI9", "GAME01.ZI0"},
         {"GAME01.ZI0", "GAME01.ZI9", "GAME01.ZIA", "GAME01.ZIZ"}},
        {"last character of the base name",
         "GAME01.ZIP",
         {"GAME0A.ZIP", "GAME00.ZIP", "GAME09.ZIP"},
         {"GAME00.ZIP", "GAME09.ZIP", "GAME0A.ZIP"}},
        {"binkd, then the extension, then the base",
         "GAME01.ZIP",
         {"GAME00.ZIP", "GAME01.ZI0", "GAME01.ZIP.1"},
         {"GAME01.ZIP.1", "GAME01.ZI0", "GAME00.ZIP"}},
        {"case ignored, names kept as the directory spells them",
         "game01.zip",
         {"Game01.Zip.1", "GAME01.ZIa", "game0b.ZIP"},
         {"Game01.Zip.1", "GAME01.ZIa", "game0b.ZIP"}},
        {"two spellings of one name, in the order of their bytes",
         "GAME01.ZIP",
         {"game01.zip.1", "GAME01.ZIP.1", "game01.zia", "GAME01.ZIA"},
         {"GAME01.ZIP.1", "game01.zip.1", "GAME01.ZIA", "game01.zia"}},
        {"no extension: the number and the base name's last character",
         "README",
         {"README.1", "READM0", "READMF", "README.TXT", "README0", "README.", "READ0E"},
         {"README.1", "READM0", "READMF"}},
        {"a one-character base and extension",
         "A.B",
         {"A.B.1", "A.0", "0.B", "0.0", "AA.B"},
         {"A.B.1", "A.0", "0.B"}},
        {"an extension ending in a non-alphanumeric character",
         "GAME01.ZI_",
         {"GAME01.ZI0", "GAME01.ZI_", "GAME01.ZI-"},
         {"GAME01.ZI0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.style) + ": " + c.file_name + " in " + joined(c.directory));
        EXPECT_EQ(joined(renamed_copy_candidates(c.file_name, c.directory)), joined(c.candidates));
        // The order is the rule's, not the directory's.
        Names reversed(c.directory.rbegin(), c.directory.rend());
        EXPECT_EQ(joined(renamed_copy_candidates(c.file_name, reversed)), joined(c.candidates));
    }
}

TEST(RenamedCopies, NamesThatOnlyLookLikeACopyAreNone) {
    const Names directory = {
        "GAME01.ZIP",      // the file itself
        "game01.zip",      // itself, in another case
        "GAME01.ZIPX",     // a character added, not a number
        "GAME01.ZIP.",     // a point without a number
        "GAME01.ZIP.0",    // binkd counts from 1
        "GAME01.ZIP.01",   // nor writes leading zeros
        "GAME01.ZIP.0a",   // not a number
        "GAME01.ZIP.1a",   // a number with junk after it
        "GAME01.ZIP.-1",   // a sign
        "GAME01.ZIP.1 ",   // a blank after the number
        "GAME01.ZIP.1.2",  // two numbers
        "GAME01.ZIP1",     // a number without its point
        "XGAME01.ZIP.1",   // another name ending in this one
        "GAME01.ZI",       // a character taken away
        "GAME01.ZI_",      // made neither a digit nor a letter
        "GAME01.Z0P",      // another character of the extension
        "GAME02.ZI0",      // two characters changed
        "GAME1.ZIP",       // shorter
        "GAME001.ZIP",     // longer
        "GAME01_ZIP",      // the point changed
        "GAME01.ZIP.TIC",  // another kind of file
        "",
    };
    for (const std::string& name : directory) {
        SCOPED_TRACE("\"" + name + "\"");
        EXPECT_EQ(joined(renamed_copy_candidates("GAME01.ZIP", {name})), "");
    }
    EXPECT_EQ(joined(renamed_copy_candidates("", {".1", "1", "A"})), "");
}

TEST(RenamedCopies, ATicWithANumberAppendedIsReadAsATic) {
    const struct {
        const char* name;
        bool renamed_tic;
    } cases[] = {
        {"RT000001.TIC.1", true},
        {"rt000001.tic.12", true},
        {"A.Tic.99999999999999999999", true},
        {"RT000001.TIC", false},
        {"RT000001.TIC.", false},
        {"RT000001.TIC.0", false},
        {"RT000001.TIC.01", false},
        {"RT000001.TIC.1a", false},
        {"RT000001.TIC.1.2", false},
        {"RT000001.TIC1", false},
        {"RT000001.ZIP.1", false},
        {"RT000001.TICX.1", false},
        {".TIC.1", false},
        {"TOOLONGNAME.TIC.1", false},
        {"A B.TIC.1", false},
        {"A.B.TIC.1", false},
        {"DIR/A.TIC.1", false},
        {"DIR\\A.TIC.1", false},
        {"A\tB.TIC.1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + std::string(c.name) + "\"");
        EXPECT_EQ(is_renamed_tic_name(c.name), c.renamed_tic);
    }
}

TEST(RenamedCopies, RenamedTicsAreReadInOneOrderWhateverTheDirectoryGives) {
    const Names directory = {"rt000002.tic.1", "RT000001.TIC.10", "RT000001.TIC.2", "A.TIC",
                             "RT000001.TIC.1", "rt000001.tic.1",  "GAME01.ZIP.1"};
    const std::string order =
        "RT000001.TIC.1 rt000001.tic.1 RT000001.TIC.2 RT000001.TIC.10 rt000002.tic.1";
    EXPECT_EQ(joined(renamed_tic_names(directory)), order);
    EXPECT_EQ(joined(renamed_tic_names(Names(directory.rbegin(), directory.rend()))), order);
}

// No two TICs of one run are set aside under one name: a renamed TIC keeps its number.
TEST(RenamedCopies, ASetAsideNameKeepsTheCopysNumber) {
    const struct {
        const char* tic_name;
        const char* aside;
    } cases[] = {
        {"X.TIC", "X.BAD"},
        {"RT000001.TIC.1", "RT000001.BAD.1"},
        {"rt000001.tic.12", "rt000001.BAD.12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(set_aside_name(c.tic_name, ".BAD"), c.aside) << c.tic_name;
}

}  // namespace
