// A scratch BBS in the form WWIV 5 on Linux leaves it, beside ScratchBbs's DOS form: no drive
// variables, so drive C is the scratch root standing for "/"; the BBS in /home/bbs, whose
// CONFIG.DAT names the data directory "data" and has an empty archiver table; ARCHIVER.DAT in
// /home/bbs/data; DIRS.DAT with lower-case names and Unix download paths; the inbound in
// /home/bbs/inbound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/scratch_bbs.h"

// One DIRS.DAT record of the tree.
struct Wwiv5Directory {
    std::string file_name;      // as stored: WWIV 5 writes lower case
    std::string download_path;  // a Unix path
    uint16_t max_files = 0;
};

class Wwiv5Bbs {
  public:
    // Maps drive C to the scratch root, makes /home/bbs the start directory, installs the hooks.
    void start();

    std::filesystem::path root() const { return scratch_.root(); }
    std::filesystem::path host(const std::string& unix_path) const;  // "/home/bbs" in the tree
    std::filesystem::path bbs() const { return host("/home/bbs"); }
    std::filesystem::path data() const { return host("/home/bbs/data"); }
    std::filesystem::path import_dir() const { return host("/home/bbs/inbound"); }

    void write(const std::filesystem::path& path, const std::string& bytes) const;
    std::string read(const std::filesystem::path& path) const { return scratch_.read(path); }
    bool exists(const std::filesystem::path& path) const { return scratch_.exists(path); }

    // CONFIG.DAT with that data directory (as WWIV 5.4 and later store it) and no archivers.
    void write_config(const std::string& data_directory = "data") const;
    void write_archivers(const std::vector<ArchiverDefinition>& archivers) const;
    // DIRS.DAT; every download directory is created.
    void write_dirs(const std::vector<Wwiv5Directory>& directories) const;
    void write_settings(const std::string& text) const;
    void write_tic(const std::string& name, const std::string& text) const;

    // The whole standard tree: CONFIG.DAT, ARCHIVER.DAT with ZIP (unzip, given the member names
    // through %2) and ARJ, DIRS.DAT with "fnews" in /home/bbs/files/fnews/ and "UTILS" in
    // /home/bbs/files/utils (no trailing separator), KESTRAN.INI with the inbound and the areas
    // FIDONEWS=FNEWS and DOSUTILS=utils.
    void write_standard_tree() const;

    std::string& console() { return scratch_.console; }
    const std::vector<int>& pauses() const { return scratch_.pauses; }

  private:
    ScratchBbs scratch_;
};

// The extraction command of the standard tree's ZIP archiver.
extern const std::string kWwiv5Unzip;
