/*
 * Holds the two name conversions to tables of inputs and exact results, then checks that for plain
 * names short_name undoes listing_name apart from case. The tests reach listing_name through
 * listed, which gives it a writable buffer.
 */
#include "import/listing_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

std::string listed(const std::string& name) {
    std::vector<char> buffer(name.begin(), name.end());
    // The name is rewritten in place, so the buffer must hold the longer of the input with its NUL
    // and the 13-byte result; an empty name still needs all 13.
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
    // The std::string makes this a comparison of characters and not of pointers.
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

}  // namespace
