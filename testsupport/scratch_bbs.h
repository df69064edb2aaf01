// Shared test helpers: a scratch BBS tree on real temporary directories mapped as DOS drives, and
// builders of the host's records written byte by byte at their documented offsets (independent of
// the program's own codecs, so that a codec fault shows).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"

// A temporary tree: drive C is <root>/c, drive D is <root>/d. The BBS lives in C:\BBS (start
// directory), its data in C:\BBS\DATA\, the import directory is D:\FIDO\IN\. start() points the
// platform layer at it, captures the console, records pauses and fixes the clock.
class ScratchBbs {
  public:
    ScratchBbs();
    ~ScratchBbs();
    ScratchBbs(const ScratchBbs&) = delete;
    ScratchBbs& operator=(const ScratchBbs&) = delete;

    static constexpr int64_t kClock = 1766400000;  // 2025-12-22 10:40:00 UTC
    static constexpr DosDate kToday = {2026, 12, 22};

    // Maps the drives, makes C:\BBS the start directory and installs the hooks.
    void start();
    // The same with another drive map (letter to host directory) and start directory.
    void start_on(const std::map<char, std::string>& drives,
                  const std::filesystem::path& start_directory);

    std::filesystem::path root() const { return root_; }
    std::filesystem::path host(const std::string& relative) const { return root_ / relative; }
    std::filesystem::path bbs() const { return host("c/bbs"); }
    std::filesystem::path data() const { return host("c/bbs/data"); }
    std::filesystem::path import_dir() const { return host("d/fido/in"); }

    // Writes a file (creating its directories), reads one ("" when missing).
    void write(const std::filesystem::path& path, const std::string& bytes) const;
    std::string read(const std::filesystem::path& path) const;
    bool exists(const std::filesystem::path& path) const;

    // The standard files: CONFIG.DAT in the BBS directory with the data directory "C:\BBS\DATA\",
    // DIRS.DAT with the given (file name, download path) records, KESTRAN.INI.
    void write_config(const std::vector<std::pair<std::string, std::string>>& archivers = {},
                      const std::string& data_directory = "C:\\BBS\\DATA\\") const;
    void write_dirs(const std::vector<std::pair<std::string, std::string>>& records) const;
    void write_settings(const std::string& text) const;
    void write_tic(const std::string& name, const std::string& text) const;

    // What the program wrote to the console (the raw DOS stream) and the pauses it asked for.
    std::string console;
    std::vector<int> pauses;

  private:
    std::filesystem::path root_;
};

// ---- Record builders ----------------------------------------------------------------------------

// A CONFIG.DAT image of 5660 bytes: data directory at 204, archiver entries at 4811 (extension at
// 0, command at 36 of each 100-byte entry), every other byte fill.
std::string config_dat(const std::string& data_directory,
                       const std::vector<std::pair<std::string, std::string>>& archivers,
                       unsigned char fill = 0);

// A 141-byte DIRS.DAT record: file name at 41, download path at 50, maxfiles (16 bits) at 135,
// every other byte fill.
std::string directory_record(const std::string& file_name, const std::string& download_path,
                             unsigned char fill = 0, uint16_t max_files = 0);

// One 336-byte ARCHIVER.DAT record: name (32 bytes) at 0, extension (4) at 32, then the add,
// extract, list, delete, comment and test commands (50 each) at 36, 86, 136, 186, 236 and 286.
struct ArchiverDefinition {
    std::string name;
    std::string extension;
    std::string extract;
    std::string add = "";
    std::string list = "";
    std::string remove = "";
    std::string comment = "";
    std::string test = "";
};
std::string archiver_record(const ArchiverDefinition& archiver);
// A whole ARCHIVER.DAT: the records, then empty ones up to slots.
std::string archiver_dat(const std::vector<ArchiverDefinition>& archivers, size_t slots = 15);

// One 144-byte listing record.
struct ListingEntry {
    std::string file_name;  // 12-character listing form
    std::string description;
    std::string date;
    std::string origin;
    uint16_t flags = 0;
    uint32_t upload_time = 0;
    uint32_t size = 0;
};
std::string listing_record(const ListingEntry& entry);
std::string listing_header(uint32_t count, uint32_t upload_time);
// A whole listing file: header with the entries' count, then the entries.
std::string listing_file(const std::vector<ListingEntry>& entries, uint32_t header_time = 0);

// Reads a listing file's bytes back: header count (low 16 bits, signed), header time, entries.
struct ParsedListing {
    int count = 0;
    uint32_t header_time = 0;
    std::vector<ListingEntry> entries;  // every whole record after the header
};
ParsedListing parse_listing(const std::string& bytes);

// One extended-description entry: 13-byte name, 16-bit length, text.
std::string ext_entry(const std::string& name12, const std::string& text);
// The entries of an .EXT file; well_formed is false when the last header or text runs past the end.
struct ParsedExt {
    std::vector<std::pair<std::string, std::string>> entries;
    bool well_formed = true;
};
ParsedExt parse_ext(const std::string& bytes);

// The 12-character listing form written out by hand: base padded to 8, ".", extension to 3.
std::string listing_form(const std::string& base, const std::string& extension);
