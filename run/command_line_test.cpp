/*
 * Checks the parser through its public function alone, with two tables of argument lists. The
 * first table holds accepted lists and compares the options they give, with an empty error
 * expected; the second holds refused lists and compares the error text whole. No files or
 * processes are needed, since parsing depends on nothing but the words passed in.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CommandLine, OptionsInTheirShortAndLongForms) {
    // Each row states the full set of compared options, not just the one its words turn on, so an
    // option that sets a neighbour's flag as well fails the test.
    static const struct {
        std::vector<std::string> arguments;
        // The five values in a row follow this order: {"-qnV"} reads true, false, true, false,
        // true, for dry_run, quiet and version set.
        bool dry_run, check, quiet, help, version;
        // With an option given twice the last one counts: "--color=always" followed by
        // "--color=auto" gives automatic.
        ConsoleColor color;
        // For {"--directory", "-q"} the expected value is "-q" with quiet still false, because the
        // word after --directory is its value whatever it looks like.
        std::string directory;
    } cases[] = {
        {{}, false, false, false, false, false, ConsoleColor::automatic, ""},
        {{"-n"}, true, false, false, false, false, ConsoleColor::automatic, ""},
        {{"--dry-run"}, true, false, false, false, false, ConsoleColor::automatic, ""},
        {{"--check"}, false, true, false, false, false, ConsoleColor::automatic, ""},
        {{"-q"}, false, false, true, false, false, ConsoleColor::automatic, ""},
        {{"--quiet", "-h"}, false, false, true, true, false, ConsoleColor::automatic, ""},
        {{"-qnV"}, true, false, true, false, true, ConsoleColor::automatic, ""},
        {{"--version"}, false, false, false, false, true, ConsoleColor::automatic, ""},
        {{"--help"}, false, false, false, true, false, ConsoleColor::automatic, ""},
        {{"--color=never"}, false, false, false, false, false, ConsoleColor::never, ""},
        {{"--color=always"}, false, false, false, false, false, ConsoleColor::always, ""},
        {{"--color=always", "--color=auto"},
         false,
         false,
         false,
         false,
         false,
         ConsoleColor::automatic,
         ""},
        {{"--color"}, false, false, false, false, false, ConsoleColor::always, ""},
        {{"-C", "/srv/bbs"},
         false,
         false,
         false,
         false,
         false,
         ConsoleColor::automatic,
         "/srv/bbs"},
        {{"-C/srv/bbs"}, false, false, false, false, false, ConsoleColor::automatic, "/srv/bbs"},
        {{"-qC", "/srv/bbs"},
         false,
         false,
         true,
         false,
         false,
         ConsoleColor::automatic,
         "/srv/bbs"},
        {{"--directory=/srv/bbs"},
         false,
         false,
         false,
         false,
         false,
         ConsoleColor::automatic,
         "/srv/bbs"},
        {{"--directory", "-q"}, false, false, false, false, false, ConsoleColor::automatic, "-q"},
        {{"-q", "--"}, false, false, true, false, false, ConsoleColor::automatic, ""},
    };
    for (const auto& c : cases) {
        // The joined words name the failing row, as the rows have no title of their own; the row
        // without arguments gives an empty trace.
        std::string trace;
        for (const auto& word : c.arguments)
            trace += word + " ";
        SCOPED_TRACE(trace);
        CommandLine line = parse_command_line(c.arguments);
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.options.dry_run, c.dry_run);
        EXPECT_EQ(line.options.check, c.check);
        EXPECT_EQ(line.options.quiet, c.quiet);
        EXPECT_EQ(line.options.help, c.help);
        EXPECT_EQ(line.options.version, c.version);
        EXPECT_EQ(line.options.color, c.color);
        EXPECT_EQ(line.options.directory, c.directory);
        // No row asks for the journal, so it has no column and must stay false throughout; the
        // line after the loop covers it being set.
        EXPECT_FALSE(line.options.journal);
    }
    EXPECT_TRUE(parse_command_line({"-q", "--journal"}).options.journal);
}

// The rows cover the words refused while reading, such as "-nqz", where the message names just the
// letter z, and the pairs refused afterwards, such as "-n" with "--check", where each word is
// valid alone.
TEST(CommandLine, WhatIsNotUnderstoodIsAnErrorThatNamesIt) {
    static const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"FOO.TIC"}, "unexpected argument 'FOO.TIC'"},
        {{"-q", "now"}, "unexpected argument 'now'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--", "-q"}, "unexpected argument '-q'"},
        {{"-x"}, "unknown option -x"},
        {{"-nqz"}, "unknown option -z"},
        {{"--dryrun"}, "unknown option --dryrun"},
        {{"--dry-run=yes"}, "unknown option --dry-run=yes"},
        {{"--color=sometimes"}, "--color takes auto, always or never, not 'sometimes'"},
        {{"--color="}, "--color takes auto, always or never, not ''"},
        {{"-C"}, "option -C needs a directory"},
        {{"-C", ""}, "option -C needs a directory"},
        {{"--directory"}, "option --directory needs a directory"},
        {{"--directory="}, "option --directory needs a directory"},
        {{"-n", "--check"}, "--check and --dry-run cannot be used together"},
        {{"--journal", "--check"}, "--journal cannot be used with --check or --dry-run"},
        {{"-n", "--journal"}, "--journal cannot be used with --check or --dry-run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Compares the complete text, so rewording a message in the parser means changing its row
        // here too.
        EXPECT_EQ(parse_command_line(c.arguments).error, c.error);
    }
}
