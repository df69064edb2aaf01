// Whole runs of the kestran program as the sysop's mailer meets it on a shared box: under another
// user (tests run as root in CI, where permission bits never bite), on a tree mounted read-only,
// with exactly the environment given (`env -i` and the like).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"

constexpr uid_t kNobody = 65534;  // nobody and nogroup on Debian

struct ProgramLaunch {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // exactly this; program_environment gives the usual
    bool as_nobody = false;                // user and group 65534, no supplementary groups
    // Mounted read-only (bind mounts in a mount namespace of the child's own) before it starts.
    std::vector<std::filesystem::path> read_only;
    std::filesystem::path directory;  // where it starts; the tree's BBS directory when empty
};

// Why such runs cannot be made here ("" when they can): dropping to another user needs root.
std::string unprivileged_runs_unavailable();
// Whether this process may make a read-only bind mount in a mount namespace of a child's own.
bool read_only_mounts_available();

// Runs the program as launch says, standard output and error each into a file read back; the
// status is 127 when the child could not be set up.
ProgramResult run_program_launch(const ScratchBbs& bbs, const ProgramLaunch& launch);

// Opens the tree to every user for reading (directories 0755, files 0644, the tree's root
// included), so that an unprivileged run may read what it needs and write nothing.
void open_tree_for_reading(const ScratchBbs& bbs);
