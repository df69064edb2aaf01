// Console output, code page translation, clock and pause hooks.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <set>

#include "platform/console_out.h"
#include "platform/dos.h"
#include "platform/dos_local_time.h"
#include "platform/dos_testing.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/stdout_capture.h"

namespace {

// Gives each test a scratch tree that catches the console stream, the pauses, the clock and the
// date. A test that wants the real behaviour takes the hook away by setting it to nullptr.
class PlatformConsole : public ::testing::Test {
  protected:
    void SetUp() override { tree.start(); }
    // The UTF-8 choice is state of the whole process and reset_console_hooks does not touch it, so
    // a test's override would otherwise last into the tests that follow.
    void TearDown() override { console_set_utf8(environment_locale_is_utf8()); }
    // What reaches standard output for the bytes, with the console's sink removed.
    std::string written(const std::string& bytes) {
        // While a sink is set, dos_console_write returns before it filters, translates or buffers.
        // The sink stays removed after this call.
        dos_set_console_sink(nullptr);
        StdoutCapture capture(tree.host("stdout.txt").string());
        dos_console_write(bytes.data(), bytes.size());
        // A few bytes stay far below the flush threshold, so without this call the capture would
        // end empty.
        dos_console_flush();
        return capture.finish();
    }
    ScratchBbs tree;
};

TEST_F(PlatformConsole, CodePage437BecomesUtf8) {
    static const struct {
        unsigned char byte;
        const char* utf8;
    } cases[] = {
        {0x80, "\u00C7"}, {0x9B, "\u00A2"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xB3, "\u2502"},
        {0xBA, "\u2551"}, {0xBB, "\u2557"}, {0xC4, "\u2500"}, {0xC9, "\u2554"}, {0xCD, "\u2550"},
        {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xF9, "\u2219"}, {0xFA, "\u00B7"},
        {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp437_to_utf8(std::string(1, static_cast<char>(c.byte))), c.utf8)
            << std::hex << int(c.byte);
    std::set<std::string> distinct;
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
    // not end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        std::string utf8 = cp437_to_utf8(std::string(1, static_cast<char>(byte)));
        // UTF-8 needs at least two bytes for a character above U+007F, so one byte would mean an
        // untranslated value.
        ASSERT_GE(utf8.size(), 2u) << byte;
        distinct.insert(utf8);
    }
    // The set drops duplicates, so 128 entries for the 128 bytes 0x80 to 0xFF prove that no two
    // share a character.
    EXPECT_EQ(distinct.size(), 128u);
    // 0x03 and 0x7F have glyphs in code page 437, yet they pass as they are, like the escape
    // sequence and the line end.
    std::string plain = "\x1b[0;1;33mA\r\n\x03\x7f";
    EXPECT_EQ(cp437_to_utf8(plain), plain) << "the lower half passes unchanged";
}

TEST_F(PlatformConsole, StandardOutputTranslatesOnlyForUtf8) {
    // Three box bytes, then a line end and a clear screen. In the screen style nothing is
    // filtered, so the translation is the only difference between the two results.
    std::string banner = "\xC9\xCD\xBB\r\n\x1b[2J";
    console_set_utf8(true);
    EXPECT_EQ(written(banner), "\u2554\u2550\u2557\r\n\x1b[2J");
    console_set_utf8(false);
    EXPECT_EQ(written(banner), banner);
}

TEST_F(PlatformConsole, TheSinkGetsTheRawStream) {
    // UTF-8 is switched on to show that the sink comes before the translation. No flush is needed,
    // as the sink gets the bytes within the call.
    console_set_utf8(true);
    std::string bytes = "\xC9\xCD\r\n";
    dos_console_write(bytes.data(), bytes.size());
    EXPECT_EQ(tree.console, bytes);
}

TEST_F(PlatformConsole, TheLocaleDecidesAndIsLeftAsItWas) {
    const char* saved = getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer from getenv. The pointer itself is still
    // tested for null later, to tell an unset variable from an empty one.
    std::string saved_value = saved ? saved : "";
    std::string process_locale = setlocale(LC_CTYPE, nullptr);
    // LC_ALL overrides LC_CTYPE and LANG, so setting it alone decides the outcome whatever else
    // the environment holds.
    setenv("LC_ALL", "C.UTF-8", 1);
    bool utf8 = environment_locale_is_utf8();
    setenv("LC_ALL", "C", 1);
    bool plain = environment_locale_is_utf8();
    if (saved)
        setenv("LC_ALL", saved_value.c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_TRUE(utf8);
    EXPECT_FALSE(plain);
    EXPECT_EQ(setlocale(LC_CTYPE, nullptr), process_locale);
}

TEST_F(PlatformConsole, ClockAndTodayHooksAndTheRealClock) {
    EXPECT_EQ(dos_time(), ScratchBbs::kClock);
    DosDate today = dos_today();
    EXPECT_EQ(today.year, 2026);
    EXPECT_EQ(today.month, 12);
    EXPECT_EQ(today.day, 22);

    // An empty function counts as no hook. Both must go: dos_today falls back on dos_time, which
    // would otherwise still give the scratch clock.
    dos_set_clock(nullptr);
    dos_set_today(nullptr);
    int64_t before = std::time(nullptr);
    int64_t now = dos_time();
    // time() may read a coarser clock than dos_time: allow it to lag by one second.
    EXPECT_GE(now + 1, before);
    EXPECT_LE(now, std::time(nullptr) + 1);
    std::time_t seconds = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    today = dos_today();
    EXPECT_EQ(today.year, local.tm_year + 1900);
    EXPECT_EQ(today.month, local.tm_mon + 1);
    EXPECT_EQ(today.day, local.tm_mday);
}

TEST_F(PlatformConsole, PausesGoToTheHookOrHappenOnlyOnATerminal) {
    dos_pause(3);
    dos_pause(1);
    EXPECT_EQ(tree.pauses, (std::vector<int>{3, 1}));

    // With no hook and standard output captured in a file, dos_pause finds no terminal and returns
    // at once. The limit of 4 seconds is enough to tell that from a real pause of 5.
    dos_set_pause_hook(nullptr);
    StdoutCapture capture(tree.host("stdout.txt").string());  // no terminal
    auto start = std::chrono::steady_clock::now();
    dos_pause(5);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // A wait is for another program, not for a reader: it takes its time on no terminal too.
    start = std::chrono::steady_clock::now();
    dos_wait(1);
    auto waited = std::chrono::steady_clock::now() - start;
    capture.finish();
    EXPECT_LT(elapsed, std::chrono::seconds(4));
    // Slightly less than the full second, so that a small timing difference does not fail the
    // test.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
}

TEST_F(PlatformConsole, TheStyleFollowsTheColourChoiceTheTerminalAndNoColor) {
    // The rows fix the precedence: always wins over everything, then a missing terminal gives
    // plain text, and only on a terminal do never and NO_COLOR matter.
    static const struct {
        ConsoleColor color;
        bool terminal;
        bool no_color;
        ConsoleStyle style;
    } cases[] = {
        {ConsoleColor::automatic, true, false, ConsoleStyle::screen},
        {ConsoleColor::automatic, true, true, ConsoleStyle::screen_without_colour},
        {ConsoleColor::automatic, false, false, ConsoleStyle::plain},
        {ConsoleColor::automatic, false, true, ConsoleStyle::plain},
        {ConsoleColor::never, true, false, ConsoleStyle::screen_without_colour},
        {ConsoleColor::never, false, false, ConsoleStyle::plain},
        {ConsoleColor::always, false, false, ConsoleStyle::screen},
        {ConsoleColor::always, true, true, ConsoleStyle::screen},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console_style_for(c.color, c.terminal, c.no_color), c.style)
            << static_cast<int>(c.color) << " terminal " << c.terminal << " NO_COLOR "
            << c.no_color;
}

TEST_F(PlatformConsole, PlainTextAndAScreenWithoutColours) {
    // A clear screen, a cursor move, colours, CP437 box bytes and CR LF line ends.
    const std::string stream =
        "\x1b[2J\r\n\x1b[0;1;33m\xC9\xCD\xBB\x1b[5;10HTitle\x1b[0;0;37m\r\nnext\n\r\n";
    // UTF-8 is off for all three styles, so the box characters come out translated only where
    // plain text forces it.
    console_set_utf8(false);
    console_set_style(ConsoleStyle::plain);
    EXPECT_EQ(written(stream), "\n\u2554\u2550\u2557Title\nnext\n\n")
        << "UTF-8 whatever the locale, no escape sequences, LF line ends";
    console_set_style(ConsoleStyle::screen_without_colour);
    // Only the sequences ending in "m" are gone. The clear screen ends in "J" and the cursor move
    // in "H", so both stay, as do the carriage returns.
    EXPECT_EQ(written(stream), "\x1b[2J\r\n\xC9\xCD\xBB\x1b[5;10HTitle\r\nnext\n\r\n");
    console_set_style(ConsoleStyle::screen);
    EXPECT_EQ(written(stream), stream);

    // A sequence cut between two writes is still recognised.
    console_set_style(ConsoleStyle::plain);
    dos_set_console_sink(nullptr);
    StdoutCapture capture(tree.host("stdout.txt").string());
    // The first piece ends inside the escape state, the second inside the parameters, and the "m"
    // of the third closes the sequence. "B" is then kept and the carriage return dropped, which
    // leaves "AB" and the line feed.
    for (std::string piece : {"A\x1b", "[0;1", ";33mB\r", "\n"})
        dos_console_write(piece.data(), piece.size());
    dos_console_flush();
    EXPECT_EQ(capture.finish(), "AB\n");
    console_set_style(ConsoleStyle::screen);
}

}  // namespace

// Without TZ the run names the system's zone file once, so local times stay the system's; a TZ
// the sysop set is left as it is.
TEST(KeptTimeZone, NamesTheSystemZoneOnlyWhenTzIsUnset) {
    const char* before = getenv("TZ");
    const std::string saved = before == nullptr ? "" : before;
    const int64_t moment = 1700000000;

    unsetenv("TZ");
    // Taken while TZ is unset, as the reference for the text below, so the test holds in whatever
    // zone the machine uses.
    const std::string system_text = dos_local_time_text(moment);
    keep_time_zone_for_run();
    ASSERT_NE(getenv("TZ"), nullptr);
    EXPECT_STREQ(getenv("TZ"), ":/etc/localtime");
    EXPECT_EQ(dos_local_time_text(moment), system_text);

    // EST5 is five hours behind UTC with no daylight saving. The moment is 22:13:20 UTC, hence
    // 17:13:20 below.
    setenv("TZ", "EST5", 1);
    keep_time_zone_for_run();
    EXPECT_STREQ(getenv("TZ"), "EST5");
    EXPECT_EQ(dos_local_time_text(moment), "2023-11-14 17:13:20 EST");

    if (before == nullptr)
        unsetenv("TZ");
    else
        setenv("TZ", saved.c_str(), 1);
    // Called after TZ has its old value back, so that the tests that follow do not go on with
    // EST5.
    follow_time_zone();
}
