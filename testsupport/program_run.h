// Runs the built kestran program itself in a child process over a scratch tree, as cron or a mailer
// would: drives C and D of the tree mapped, the C locale, standard output into a file or a pipe.
#pragma once

#include <string>
#include <vector>

#include "testsupport/scratch_bbs.h"

struct ProgramResult {
    int status = -1;  // -1 when the program died of a signal
    std::string output;
    std::string errors;
};

// Where standard output goes.
enum class ProgramOutput {
    file,         // a file, read back into output
    closed_pipe,  // a pipe whose reader is gone before the program starts
    terminal,     // a pseudo-terminal, read back into output (its line discipline adds CR to LF)
    hung_up,      // a pseudo-terminal whose other side is closed before the program starts
};

// Runs the program in the tree's BBS directory (or in directory, a Linux path, when not empty)
// with the arguments and extra environment entries ("NAME=value", replacing one of that name; a
// bare "NAME" removes it).
ProgramResult run_program(const ScratchBbs& bbs, const std::vector<std::string>& arguments = {},
                          const std::vector<std::string>& extra_environment = {},
                          ProgramOutput output = ProgramOutput::file,
                          const std::string& directory = "");

// The environment run_program gives the program, extra entries included.
std::vector<std::string> program_environment(const ScratchBbs& bbs,
                                             const std::vector<std::string>& extra_environment);
