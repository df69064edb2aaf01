#include "host/block_file.h"

#include <gtest/gtest.h>

TEST(TemporaryPathBeside, SameDirectoryAndBaseWithTheGivenExtension) {
    static const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"C:\\BBS\\DATA\\FNEWS.DIR", "C:\\BBS\\DATA\\FNEWS.$$D"},
        {"C:\\BBS\\DATA\\FNEWS", "C:\\BBS\\DATA\\FNEWS.$$D"},
        {"C:\\BBS.V2\\DATA\\FNEWS", "C:\\BBS.V2\\DATA\\FNEWS.$$D"},
        {"D:/HOST.DIR/FNEWS.DIR", "D:/HOST.DIR/FNEWS.$$D"},
        {"C:FNEWS.DIR", "C:FNEWS.$$D"},
        {"FNEWS.DIR", "FNEWS.$$D"},
    };
    for (const auto& c : cases) EXPECT_EQ(temporary_path_beside(c.path, "$$D"), c.expected) << c.path;
}
