/*
 * Checks console output byte for byte by catching in a string what would otherwise reach the
 * screen. The fixture installs a console sink before a test and removes it afterwards; caught
 * bytes pile up in one string, which has to be cleared between checks. Rendering cases go through
 * a helper that clears, renders and flushes, while the printing cases call console_print and read
 * the string directly. The console_safe cases compare returned strings and need no sink.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_testing.h"

namespace {

class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        dos_set_console_sink([this](std::string_view bytes) { output.append(bytes); });
    }
    // The sink captures this fixture, which googletest destroys after the test, so it must not
    // stay installed for later output.
    void TearDown() override { dos_set_console_sink(nullptr); }

    std::string rendered(std::string_view text) {
        output.clear();
        console_render(text);
        dos_console_flush();
        return output;
    }

    // Renders text from a buffer of exactly its size, so that a read past the end shows under the
    // address sanitizer.
    std::string rendered_exact(const std::string& text) {
        // A std::string keeps a NUL after its characters, so reading one byte too far there would
        // go unnoticed; the vector has no such spare byte.
        std::vector<char> exact(text.begin(), text.end());
        return rendered(std::string_view(exact.data(), exact.size()));
    }

    std::string output;
};

}  // namespace

TEST_F(Console, RendersEveryControlCode) {
    // C is 2 past A, so its colour is 30 + 2 = 32; Y is 24 past A and folds back to 0, giving 30.
    // In "\0041x05" the column pair "1x" reads as 1, while "ab" reads as 0, which is out of range
    // and gives a line end. The text holding a NUL is built with a length, since a plain literal
    // would stop there.
    static const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        // Colours: A-H bold, a-h normal, I normal black.
        {"\003A", "\033[0;1;30m"},
        {"\003B", "\033[0;1;31m"},
        {"\003C", "\033[0;1;32m"},
        {"\003D", "\033[0;1;33m"},
        {"\003E", "\033[0;1;34m"},
        {"\003F", "\033[0;1;35m"},
        {"\003G", "\033[0;1;36m"},
        {"\003H", "\033[0;1;37m"},
        {"\003I", "\033[0;0;30m"},
        {"\003a", "\033[0;0;30m"},
        {"\003c", "\033[0;0;32m"},
        {"\003g", "\033[0;0;36m"},
        {"\003h", "\033[0;0;37m"},
        // Codes 89 to 96 fold onto the bold colours.
        {"\003Y", "\033[0;1;30m"},
        {"\003Z", "\033[0;1;31m"},
        {"\003[", "\033[0;1;32m"},
        {"\003\\", "\033[0;1;33m"},
        {"\003]", "\033[0;1;34m"},
        {"\003^", "\033[0;1;35m"},
        {"\003_", "\033[0;1;36m"},
        {"\003`", "\033[0;1;37m"},
        // Letters that select nothing still take both bytes.
        {"\003J", ""},
        {"\003X", ""},
        {"\003i", ""},
        {"\003z", ""},
        {"\003!", ""},
        {"\003@", ""},
        {"\003\x80", ""},
        {"\003\xff", ""},
        {std::string("\003\0X", 3), "X"},
        {"\003zX", "X"},
        {"\003\003CX", "CX"},
        {"a\003Cb\003hc", "a\033[0;1;32mb\033[0;0;37mc"},
        // Cursor: column 1..80, row 0..25, each pair read as a decimal.
        {"\0040105", "\033[5;1H"},
        {"\0048025", "\033[25;80H"},
        {"\0040100", "\033[0;1H"},
        {"\0040005", "\r\n"},
        {"\0048105", "\r\n"},
        {"\0040126", "\r\n"},
        {"\004 5 7", "\033[7;5H"},
        {"\004+1+2", "\033[2;1H"},
        {"\00401-1", "\r\n"},
        {"\0041x05", "\033[5;1H"},
        {"\004ab12", "\r\n"},
        {"\0041005rest", "\033[5;10Hrest"},
        // Clear screen.
        {"\006", "\033[2J"},
        {"a\006b", "a\033[2Jb"},
        // Everything else passes unchanged.
        {"100%", "100%"},
        {"%d %s %%", "%d %s %%"},
        {"\001\002\005\007\033[1m\r\n\n", "\001\002\005\007\033[1m\r\n\n"},
        {"\xc9\xcd\xbb", "\xc9\xcd\xbb"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rendered(c.text), c.expected) << "text: " << c.text;
}

TEST_F(Console, ControlCodeCutShortByTheEndIsDropped) {
    static const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"X\003", "X"},    {"X\004", "X"},
        {"X\0041", "X"},   {"X\00412", "X"},
        {"X\004123", "X"}, {"X\0041220", "X\033[20;12H"},
        {"\003", ""},      {"\003C\004", "\033[0;1;32m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rendered_exact(c.text), c.expected) << c.text;

    // A view that ends inside a code never looks at the bytes that follow it in memory.
    const std::string longer = "X\0040105";
    // The cuts run from the bare byte 4 to one digit short. The missing digits really do follow in
    // memory, so an overread would yield a cursor sequence here even without the sanitizer.
    for (size_t cut = 2; cut < longer.size(); ++cut)
        EXPECT_EQ(rendered(std::string_view(longer).substr(0, cut)), "X") << "cut at " << cut;
    const std::string colour = "X\003C";
    EXPECT_EQ(rendered(std::string_view(colour).substr(0, 2)), "X");
}

TEST_F(Console, PrintFormatsAndEndsTheLineWithCrLf) {
    console_print("\006");
    EXPECT_EQ(output, "\033[2J\r\n");

    output.clear();
    console_print("\003E%-5s|%3d", "ab", 7);
    EXPECT_EQ(output, "\033[0;1;34mab   |  7\r\n");

    output.clear();
    // Formatting comes before rendering: the argument's colour code is translated, but its percent
    // sign is not taken as a conversion.
    console_print("Desc: %s", "100% free \003Cgreen");
    EXPECT_EQ(output, "Desc: 100% free \033[0;1;32mgreen\r\n");

    output.clear();
    console_print("ends in a line feed\n");
    EXPECT_EQ(output, "ends in a line feed\n\r\n");
}

TEST_F(Console, PrintShowsALongMessageWhole) {
    // With the two bytes of the line end, 510 characters make exactly 512, so the lengths step
    // across that size both with and without it.
    for (size_t length : {0, 1, 508, 509, 510, 511, 512, 513, 1000, 70000}) {
        std::string value(length, 'x');
        // A changing letter at each seventh place makes a lost, repeated or swapped stretch show
        // up, which a run of equal characters could hide.
        for (size_t i = 0; i < length; i += 7)
            value[i] = static_cast<char>('a' + i % 26);
        output.clear();
        console_print("%s", value.c_str());
        EXPECT_EQ(output, value + "\r\n") << "length " << length;
    }

    // Control codes beyond the first 512 bytes are still translated.
    output.clear();
    console_print("%s\003C%s", std::string(600, '-').c_str(), "end");
    EXPECT_EQ(output, std::string(600, '-') + "\033[0;1;32mend\r\n");
}

TEST(ConsoleSafe, ReplacesControlBytesOnly) {
    // Bytes 31 and 127 are replaced while their neighbours 32 and 126 stay. Bytes from 128 up stay
    // too, so they must not be compared as negative chars.
    static const struct {
        std::string value;
        std::string expected;
    } cases[] = {
        {"plain text ~!", "plain text ~!"},
        {"a\tb\r\nc", "a?b??c"},
        {"\003Cred\004\006", "?Cred??"},
        {"\x1f\x20\x7e\x7f", "? ~?"},
        {std::string("nul\0end", 7), "nul?end"},
        {"\x80\xc9\xff", "\x80\xc9\xff"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console_safe(c.value), c.expected) << c.value;
}
