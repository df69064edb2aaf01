// The program's command line, GNU style, and the options it sets for the whole run.
#pragma once

#include <string>
#include <vector>

#include "platform/dos.h"

// The options of this run, given to the run by the program's start.
struct RunOptions {
    bool dry_run = false;   // -n: show what each TIC would do, change nothing
    bool check = false;     // --check: check the settings, import nothing
    bool journal = false;   // --journal: show what an earlier run's journal holds, import nothing
    bool quiet = false;     // -q: only warnings and errors
    bool no_pause = false;  // --no-pause: never hold the screen for reading
    bool help = false;
    bool version = false;
    ConsoleColor color = ConsoleColor::automatic;
    std::string directory;  // -C: the BBS's main directory ("" for the current one), a Linux path
};

// What reading the command line gave: options, or a usage error with its message.
struct CommandLine {
    RunOptions options;
    std::string error;  // empty when the arguments were all understood
};

// Reads the arguments without the program's name.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// "Usage: kestran [-hVnq] [-C DIR] [--color=WHEN] [--no-pause] [--check | --journal]".
extern const char* const kUsageLine;

// The whole --help text, with a line end.
std::string help_text();
