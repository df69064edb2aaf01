// Descriptions from archives: FILE_ID.DIZ or DESC.SDI pulled out with the host's archiver, in a
// private scratch directory of the archive's own, with limits on time and written size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/host_config.h"
#include "import/import_inputs.h"
#include "platform/dos.h"

constexpr int kCommandLineLimit = 127;
constexpr int kCommandWordLimit = 29;
constexpr int kCommandTailLimit = 126;
constexpr int kArchiverSeconds = 60;
constexpr long long kArchiverFileSizeLimit = 1 << 20;
// What of an archiver's words reaches the screen and the log, for one archive.
constexpr size_t kArchiverWordsLimit = 4096;
constexpr size_t kArchiverLineLimit = 200;

// What the archive gave. member is null when no description file was read.
struct ArchiveDescription {
    const char* member = nullptr;  // "FILE_ID.DIZ" or "DESC.SDI"
    std::string first_line;        // empty: the TIC's description stays
    std::string rest;              // empty: no extended description
    bool trouble = false;          // the archiver was not found, ran too long or was stopped
    bool interrupted = false;      // a termination signal ended it (or kept it from starting)
    std::string problem;           // what went wrong, for the screen and the log ("" when nothing)
    std::string output;            // the archiver's own words, kept only when something went wrong
    std::string note;              // for the log only: an archive without a description file
    // Why the archive's description could not be taken for a reason of the disk, not of the
    // archive (a description file that came out but cannot be read, no scratch directory): the
    // TIC then waits. "" when none.
    std::string unreadable;
    // The archive was read by its name (by the archiver, or opened here for want of an open
    // archive), which may lead to another file than the one the import holds open.
    bool read_by_name = false;
};

// How extract_description gets at an archive.
struct DescriptionReading {
    ArchiveReading reading = ArchiveReading::in_process;
    DosFile open_archive = kNoFile;  // the archive, open for the import; kNoFile: opened by name
    int timeout_seconds = kArchiverSeconds;
};

// Takes the description of archive (a DOS path) when the host configures an archiver for the
// file's kind (by its extension, else by its first bytes). In process, an archive of a kind
// reads_in_process reads (told by its first bytes) is read here, from how.open_archive when given,
// and a damaged or hostile one gives no description and a problem. Otherwise the first such
// archiver is run on it inside a new private directory made for this archive alone in
// scratch_parent (a DOS path), removed with all it holds before the call returns, and the
// description file the archiver left there is read. Nothing another run or user left in
// scratch_parent can block it or be read as the description.
ArchiveDescription extract_description(const std::vector<ArchiverEntry>& archivers,
                                       const std::string& archive, const std::string& file_name,
                                       const std::string& scratch_parent,
                                       const DescriptionReading& how = {});

// An archiver's words as the screen and the log show them: its lines without their line ends and
// without the empty ones, each cut at kArchiverLineLimit characters, all of them together at room
// bytes (what is left of the run's kArchiverWordsLimit). cut: something was left out; bytes: the
// length of the lines kept.
struct ArchiverWords {
    std::vector<std::string> lines;
    size_t bytes = 0;
    bool cut = false;
};
ArchiverWords archiver_words(const std::string& output, size_t room = kArchiverWordsLimit);

// Makes every C0 control byte in text a blank except CR, LF and TAB, and ESC when keep_escape
// (ANSI art in an extended description): a description reaches listing readers' terminals.
void blank_control_bytes(std::string& text, bool keep_escape);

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
