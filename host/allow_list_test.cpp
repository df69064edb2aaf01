/*
 * Checks the list edits through a table of cases, then the record layout, and last the whole
 * update on a file in a scratch BBS. The expected images come from records, which builds them
 * without encode_allow_list, so a mistake in the encoder cannot hide in the expectation.
 */
#include "host/allow_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/scratch_bbs.h"

namespace {

using Names = std::vector<std::string>;

// The literal 13 pins the layout apart from the header's constant. Names must be no longer than
// that, or the unsigned subtraction wraps.
std::string records(const Names& names) {
    std::string bytes;
    for (const std::string& name : names)
        bytes += name + std::string(13 - name.size(), '\0');
    return bytes;
}

// Each row is checked for both the resulting list and the returned flag, since a needless true
// would cause a needless write.
TEST(AllowList, NamesAreAddedOnceRemovedAndSortedInTheFormTheTreeUses) {
    static const struct {
        const char* what;
        Names before;
        Names added;
        Names removed;
        bool dirs_json;
        Names after;
        bool changed;
    } cases[] = {
        {"lower case, sorted",
         {"zed.zip"},
         {"FOO.ZIP", "Bar.Arj"},
         {},
         false,
         {"bar.arj", "foo.zip", "zed.zip"},
         true},
        {"a name in any case is there once",
         {"foo.zip"},
         {"FOO.ZIP", "foo.zip"},
         {},
         false,
         {"foo.zip"},
         false},
        {"bare name before 5.5", {}, {"README"}, {}, false, {"readme."}, true},
        {"bare name with dirs.json", {"other."}, {"README"}, {}, true, {"other.", "readme"}, true},
        {"bare name as the file has it",
         {"other"},
         {"README"},
         {},
         false,
         {"other", "readme"},
         true},
        {"a bare name is one name with or without its point",
         {"readme."},
         {"README"},
         {},
         true,
         {"readme."},
         false},
        {"replaced names in listing form go",
         {"new.zip", "old.zip", "readme."},
         {},
         {"OLD     .ZIP", "README  .   "},
         false,
         {"new.zip"},
         true},
        {"a name replaced by itself stays",
         {"foo.zip"},
         {"FOO.ZIP"},
         {"FOO     .ZIP"},
         false,
         {"foo.zip"},
         false},
        {"an unsorted list is sorted", {"b.zip", "a.zip"}, {}, {}, false, {"a.zip", "b.zip"}, true},
        {"a name too long for a record is left out", {}, {"LONGNAMEX.ZIPX"}, {}, false, {}, false},
    };
    for (const auto& c : cases) {
        // The function edits its argument in place and the table is const, so each case works on a
        // copy.
        Names names = c.before;
        EXPECT_EQ(change_allow_list(names, c.added, c.removed, c.dirs_json), c.changed) << c.what;
        EXPECT_EQ(names, c.after) << c.what;
    }
}

TEST(AllowList, RecordsAreThirteenBytesNulPadded) {
    // "twelve12.abc" has 12 characters, the longest name that still leaves room for a NUL.
    const Names names = {"a.zip", "readme.", "twelve12.abc"};
    const std::vector<unsigned char> bytes = encode_allow_list(names);
    const std::string expected = records(names);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    // A record cut short at the end is no name.
    std::vector<unsigned char> cut(bytes.begin(), bytes.end() - 1);
    // Cutting one byte from 39 takes only padding from the third record, yet the whole name goes:
    // a record counts by its length, not by its text.
    EXPECT_EQ(decode_allow_list(cut), (Names{"a.zip", "readme."}));
    EXPECT_EQ(decode_allow_list(bytes), names);
}

TEST(AllowList, TheFileIsChangedInPlaceAndNeverCreated) {
    ScratchBbs bbs;
    bbs.start();
    const std::string path = "C:\\BBS\\DATA\\ALLOW.DAT";
    // An absent file is a success, and the next check shows that adding a name did not create it.
    EXPECT_TRUE(update_allow_file(path, {"FOO.ZIP"}, {}, false));
    EXPECT_FALSE(bbs.exists(bbs.data() / "ALLOW.DAT"));

    bbs.write(bbs.data() / "ALLOW.DAT", records({"old.zip", "zip.zip"}));
    // The removed name is in padded listing form and the added one in upper case, so both must be
    // normalised before they meet the stored names.
    EXPECT_TRUE(update_allow_file(path, {"FOO.ZIP"}, {"OLD     .ZIP"}, false));
    EXPECT_EQ(bbs.read(bbs.data() / "ALLOW.DAT"), records({"foo.zip", "zip.zip"}));
}

TEST(AllowList, FirstUnsortedNamesTheLaterName) {
    // Here 2 is the index of "b", which follows "c"; for the sorted pair below, 2 is the size. A
    // caller has to compare the result with size() to tell them apart.
    EXPECT_EQ(first_unsorted({"a", "c", "b"}), 2u);
    EXPECT_EQ(first_unsorted({"a", "b"}), 2u);
    EXPECT_EQ(first_unsorted({}), 0u);
}

}  // namespace
