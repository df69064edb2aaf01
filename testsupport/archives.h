// Test helpers around archivers: real archives built with the system's zip and arj, a stand-in
// archiver that records the argument vector it was given, and PATH set for one test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One member of an archive to build: a regular file with content, or, when link_target is set, a
// symbolic link pointing there.
struct ArchiveMember {
    std::string name;
    std::string content;
    std::string link_target;
};

// True when an executable of that name is on PATH; otherwise the current test fails with a message
// saying which tool is missing (the tests need the real archivers and CI installs them).
bool require_tool(const std::string& tool);

// True when an executable of that name is on PATH; nothing else happens (for a kind of archive a
// test may skip when its maker is missing).
bool have_tool(const std::string& tool);

// Builds the archive with "zip" (symbolic links stored as links), "arj" or "7z" (p7zip) from the
// members, staged in a fresh directory beside the archive, with the tool's extra options (zip's
// "-P secret", 7z's "-psecret -mhe=on"). False (and a test failure) when the tool fails.
bool make_zip(const std::filesystem::path& archive, const std::vector<ArchiveMember>& members,
              const std::vector<std::string>& options = {});
bool make_arj(const std::filesystem::path& archive, const std::vector<ArchiveMember>& members);
bool make_7z(const std::filesystem::path& archive, const std::vector<ArchiveMember>& members,
             const std::vector<std::string>& options = {});

// Writes an LHA archive of the members (regular files only), stored without compression (-lh0-)
// under level-0 headers, as DOS's LHA writes them. Debian has no LHA maker, only lhasa's reader:
// when lhasa's "lha" is on PATH it must find the archive sound (a test failure otherwise).
bool make_lha(const std::filesystem::path& archive, const std::vector<ArchiveMember>& members);

// The seed corpus of the archive reader's fuzz target (fuzz/corpus/archive_reader/): small
// archives of each kind the program reads, with and without a description file, encrypted, in a
// subdirectory, truncated; the name of each file written and whether a description is read from it.
// Kinds whose maker is missing are left out.
struct ArchiveSeed {
    std::string name;
    bool described;
};
std::vector<ArchiveSeed> write_archive_seeds(const std::filesystem::path& directory);

// Writes an executable shell script that writes each of its arguments on a line of record_file
// (creating it empty when there are none) and exits with exit_status.
void write_recording_program(const std::filesystem::path& program,
                             const std::filesystem::path& record_file, int exit_status = 0);

// The arguments a recording program wrote, or nothing when it never ran.
std::optional<std::vector<std::string>> recorded_arguments(
    const std::filesystem::path& record_file);

// Sets PATH for the lifetime of the object and restores the previous value afterwards.
class ScopedPath {
  public:
    explicit ScopedPath(const std::string& value);
    ~ScopedPath();
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

    // The PATH in force before this object set it.
    const std::string& previous() const { return previous_; }

  private:
    std::string previous_;
    bool had_previous_;
};
