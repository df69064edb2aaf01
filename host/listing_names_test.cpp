#include "host/listing_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

std::string listed(const std::string& name) {
    std::vector<char> buffer(name.begin(), name.end());
    buffer.resize(std::max<size_t>(name.size() + 1, kListingNameSize), '\0');
    listing_name(buffer.data());
    return buffer.data();
}

TEST(ListingName, PadsCutsUpperCasesAndRefuses) {
    static const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"foo.zip", "FOO     .ZIP"},
        {"README", "README  .   "},
        {"verylongname.text", "VERYLONG.TEX"},
        {"a*.txt", "A???????.TXT"},
        {".profile", "!"},
        {"dir\\file.zip", "!"},
        {"dir/file.zip", "!"},
        {"c:file.zip", "!"},
        {"a<b", "!"},
        {"a>b", "!"},
        {"a|b", "!"},
        {"my file.zip", "MY      .ZIP"},
        {"", "        .   "},
        {"a.b.c", "A       .B.C"},
        {"foo.tar.gz", "FOO     .TAR"},
        {"x?y.z*", "X?Y     .Z??"},
        {"a *b.c", "A ??????.C  "},
        {"ab*c d.e*f", "AB??????.E??"},
        {"\x81z\xe4.t\xfc", "\x81Z\xe4     .T\xfc "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed(c.name), c.expected) << "name '" << c.name << "'";
}

// Exactly the names the listing form holds whole.
TEST(Is83Name, BaseOfOneToEightAndAtMostOneExtensionOfThree) {
    static const struct {
        const char* name;
        bool expected;
    } cases[] = {
        {"FOO.ZIP", true},
        {"ABCDEFGH.ZIP", true},
        {"README", true},
        {"A.", true},
        {"A.B", true},
        {"ABCDEFGHI.ZIP", false},
        {"ABCDEFGHI", false},
        {"FOO.ZIPX", false},
        {"FOO.TAR.GZ", false},
        {"A.B.C", false},
        {"kestran-tool-1.2.3.tar.gz", false},
        {".ZIP", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_8_3_name(c.name), c.expected) << "name '" << c.name << "'";
}

TEST(ShortName, DropsPathBlanksAndCase) {
    static const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"FOO     .ZIP", "foo.zip"},
        {"README  .   ", "readme."},
        {"C:\\DL\\Some File.ZIP", "somefile.zip"},
        {"        .   ", "."},
        {"a/b:c\\D E", "de"},
        {"X?Y     .Z??", "x?y.z??"},
        {"A:\\", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(short_name(c.name), std::string(c.expected)) << c.name;
}

TEST(ShortName, RoundTripOfTheListingForm) {
    for (const char* name : {"foo.zip", "Mixed.Arj", "a1b2c3d4.lzh"}) {
        std::string form = listed(name);
        std::string lower;
        for (char c : std::string(name))
            lower += static_cast<char>(std::tolower(c));
        EXPECT_EQ(short_name(form.c_str()), lower) << name;
    }
}

TEST(ListingNameMatches, WildcardsAsInDosNames) {
    static const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"NODEDIFF.A*", "NODEDIFF.A58", true},
        {"nodediff.a*", "NODEDIFF.A58", true},
        {"NODEDIFF.A*", "nodediff.a58", true},
        {"NODEDIFF.A*", "NODEDIFF.Z58", false},
        {"NODEDIFF.A*", "NODEDIFF.A  ", true},  // "?" takes the blank padding
        {"NODEDIFF.A??", "NODEDIFF.A5 ", true},
        {"NODEDIFF.A?", "NODEDIFF.A58", false},  // the third place is a blank, not a wildcard
        {"NODEDIFF.A58", "NODEDIFF.A58", true},
        {"NODEDIFF.A58", "NODEDIFF.A59", false},
        {"NODE*.A58", "NODEDIFF.A58", true},
        {"NODE*.A58", "NODE    .A58", true},
        {"NODE*.A58", "NOD     .A58", false},
        {"NODELIST.*", "NODELIST.   ", true},
        {"NODELIST", "NODELIST.Z12", false},
        {"N?DE.ZIP", "NODE    .ZIP", true},
        {"N?DE.ZIP", "NIDE    .ZIP", true},
        {"N?DE.ZIP", "NODES   .ZIP", false},
        {"FNEWS*", "FNEWS49 .   ", true},
        {"FNEWS*", "FNEWS49 .ZIP", false},
        {"dir\\*.ZIP", "FOO     .ZIP", false},  // a pattern that cannot be listed
        {"NODEDIFF.A*", "NODEDIFF.A5", false},  // not in listing form
        {"NODEDIFF.A*", "NODEDIFF.A58 ", false},
        {"verylongname.txt", "VERYLONG.TXT", true},
        {"\x81"
         "BER.ZIP",
         "\x81"
         "BER    .ZIP",
         true},
        {"\x81"
         "BER.ZIP",
         "\x9a"
         "BER    .ZIP",
         false},  // only ASCII letters fold
    };
    for (const auto& c : cases)
        EXPECT_EQ(listing_name_matches(c.pattern, c.name), c.matches)
            << "'" << c.pattern << "' against '" << c.name << "'";
}

TEST(PatternIsAllWildcards, OnlyABaseOfNothingButWildcards) {
    static const struct {
        const char* pattern;
        bool all_wildcards;
    } cases[] = {
        {"*.*", true},       {"*", true},      {"????????.ZIP", true},   {"*.ZIP", true},
        {"??.ZIP", true},    {"?*.A58", true}, {"?????????X.ZIP", true}, {"NODEDIFF.A*", false},
        {"N*.*", false},     {"*X.ZIP", true},  // the star fills X
        {"X*.ZIP", false},   {"", false},      {".ZIP", false},          {"NODEDIFF", false},
        {"dir\\*.*", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pattern_is_all_wildcards(c.pattern), c.all_wildcards) << c.pattern;
}

}  // namespace
