// Descriptions from archives: FILE_ID.DIZ or DESC.SDI pulled out with the host's archiver, in a
// private scratch directory, with limits on time and written size.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_config.h"

constexpr int kCommandLineLimit = 127;
constexpr int kCommandWordLimit = 29;
constexpr int kCommandTailLimit = 126;
constexpr int kArchiverSeconds = 60;
constexpr long long kArchiverFileSizeLimit = 1 << 20;

// What the archive gave. member is null when no description file was read.
struct ArchiveDescription {
    const char* member = nullptr;  // "FILE_ID.DIZ" or "DESC.SDI"
    std::string first_line;        // empty: the TIC's description stays
    std::string rest;              // empty: no extended description
    bool trouble = false;          // the archiver was not found, ran too long or was stopped
    std::string problem;           // what went wrong, for the screen and the log ("" when nothing)
    std::string output;            // the archiver's own words, kept only when something went wrong
    std::string note;              // for the log only: an archive without a description file
    std::string unreadable;  // a description file came out but could not be read: why ("" if not)
};

// The directory the archivers run in: a DOS path ending in a backslash. known_empty: it was made
// or emptied (and found private) after the last archive, so the next one need not empty it first.
struct ScratchDirectory {
    std::string path;
    bool known_empty = false;
};

// Runs the first of the archivers configured for the file's kind (by its extension, else by its
// first bytes) on archive (a DOS path) inside the scratch directory (mode 0700, made when missing,
// empty before the archiver runs and emptied again after it; the caller removes it at the end),
// and reads the description file it left there.
ArchiveDescription extract_description(const std::vector<ArchiverEntry>& archivers,
                                       const std::string& archive, const std::string& file_name,
                                       ScratchDirectory& scratch,
                                       int timeout_seconds = kArchiverSeconds);

// The program extract_description starts for an archive of that file name with this archiver, or
// nothing when the archiver's command line cannot be run.
std::optional<std::string> archiver_program(const ArchiverEntry& archiver,
                                            const std::string& file_name);

// The template with %1..%5 replaced by the arguments (a null argument by nothing).
std::string expand_template(const char* command_template, const char* a1, const char* a2,
                            const char* a3, const char* a4, const char* a5);

// Splits a command line into the program and its words up to the first empty one, within the
// limits a DOS command line has. False when it is too long, has too many words, or names no
// program (or one with wildcards).
bool split_command(const char* command, std::string& program, std::vector<std::string>& arguments);
