/*
 * Checks the case fold and the path split on literal strings alone, so no directory tree or drive
 * mapping is set up. The cases lean on edges: bytes next to the letter ranges, texts shorter than
 * the prefix or suffix, and paths with an empty part.
 */
#include "platform/names.h"

#include <gtest/gtest.h>

#include <set>

TEST(Names, OnlyAsciiLettersFold) {
    EXPECT_EQ(ascii_upper(std::string_view("fnews.dir-\x84\x94")), "FNEWS.DIR-\x84\x94");
    // "@" and "[" are the bytes on either side of A to Z; a range one too wide would turn them
    // into "`" and "{".
    EXPECT_EQ(ascii_lower(std::string_view("FNEWS.DIR@[`{")), "fnews.dir@[`{");
    EXPECT_TRUE(equal_ignoring_case("FidoNews", "FIDONEWS"));
    EXPECT_FALSE(equal_ignoring_case("FIDONEWS", "FIDONEWS "));
    EXPECT_FALSE(equal_ignoring_case("\x84", "\x8e"));  // CP437 a-umlaut and A-umlaut stay apart
    EXPECT_FALSE(equal_ignoring_case("@", "`"));
    EXPECT_TRUE(starts_with_ignoring_case("PassWord=x", "PASSWORD"));
    EXPECT_FALSE(starts_with_ignoring_case("PASS", "PASSWORD"));
    EXPECT_TRUE(ends_with_ignoring_case("foo.tic", ".TIC"));
    EXPECT_FALSE(ends_with_ignoring_case("tic", ".TIC"));
}

TEST(Names, FoldedKeysMakeOneEntryOfEverySpelling) {
    std::set<FoldedKey> keys{folded_key("C:\\bbs\\Fnews.dir"), folded_key("c:\\BBS\\FNEWS.DIR")};
    EXPECT_EQ(keys.size(), 1u);
    // Neither spelling given was all upper case, so the stored text shows the fold whichever was
    // inserted first.
    EXPECT_EQ(keys.begin()->folded, "C:\\BBS\\FNEWS.DIR");
    EXPECT_TRUE(keys.count(folded_key("C:\\BBS\\fnews.DIR")));
}

TEST(Names, PathParts) {
    static const struct {
        const char* path;
        const char* directory;
        const char* file;
    } cases[] = {
        {"C:\\BBS\\DATA\\FNEWS.DIR", "C:\\BBS\\DATA\\", "FNEWS.DIR"},
        {"/srv/bbs/data/fnews.dir", "/srv/bbs/data/", "fnews.dir"},
        {"C:\\BBS/mixed", "C:\\BBS/", "mixed"},
        {"D:FOO.TIC", "D:", "FOO.TIC"},
        {"FOO.TIC", "", "FOO.TIC"},
        {"C:\\DATA\\", "C:\\DATA\\", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directory_part(c.path), c.directory) << c.path;
        EXPECT_EQ(file_part(c.path), c.file) << c.path;
    }
    EXPECT_EQ(with_trailing_separator("C:\\DATA"), "C:\\DATA\\");
    EXPECT_EQ(with_trailing_separator("/srv/data/"), "/srv/data/");
    EXPECT_EQ(with_trailing_separator(""), "");
}
