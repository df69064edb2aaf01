// Benchmark trees: a BBS with four file areas whose listings and .EXT files already hold many
// entries, and an import directory with TICs and real zip archives carrying FILE_ID.DIZ.
//
// A tree under root: root/c is drive C, root/d is drive D. The BBS is C:\BBS (root/c/bbs), its
// data directory C:\BBS\DATA\, the download paths C:\BBS\FILES\AREA1\ to AREA4\, the import
// directory D:\INBOUND\ (root/d/inbound).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

constexpr int kBenchAreas = 4;

struct Scenario {
    int tics;                 // TICs (and archives) in the import directory
    int listing_entries;      // entries already in each area's listing and in its .EXT file
    int other_files = 0;      // files of other kinds waiting in the import directory, left alone
    bool configured = false;  // ARCHIVERS = CONFIGURED: every description by the archiver
    bool waiting = false;     // a backlog: the TICs' files have not arrived, every TIC waits
};

// The name of the n-th (1-based) of the other files in the import directory: o0000001.pkt.
std::string other_file_name(int n);

// One incoming file and the TIC that announces it.
struct Incoming {
    std::string tic_name;     // T0000001.TIC
    std::string disk_name;    // the archive's name in the import directory (either case)
    std::string listed_name;  // NEW00001.ZIP, as the TIC names it
    int area = 0;             // 0 .. kBenchAreas - 1
    std::string replaces;     // the older file it replaces, "" for none
};

// The name of the n-th older entry (1-based) already in each listing: OL000001.ZIP.
std::string old_entry_name(int n);

// The incoming files of a scenario: spread round robin over the areas, every tenth replacing an
// older entry of its area (a different one each time, anywhere in the listing), every other one
// stored under a lower-case name as some mailers do.
std::vector<Incoming> plan_incoming(const Scenario& scenario);

// Makes count zip archives new00001.zip ... in directory with the real zip, each holding a
// FILE_ID.DIZ of three lines and a data file of 2 to 40 KiB; archives made earlier are kept.
void make_archives(const std::filesystem::path& directory, int count);

// Writes a whole tree under root (which must not exist yet), the archives copied from archives
// (a backlog's TICs each give the Size and Crc of one of them, which stays away), the other files
// empty.
void write_tree(const std::filesystem::path& root, const Scenario& scenario,
                const std::vector<Incoming>& incoming, const std::filesystem::path& archives);

// Tree paths.
std::filesystem::path bbs_directory(const std::filesystem::path& root);
std::filesystem::path data_directory(const std::filesystem::path& root);
std::filesystem::path import_directory(const std::filesystem::path& root);
std::filesystem::path download_directory(const std::filesystem::path& root, int area);
std::string area_file_name(int area);  // AREA1 .. AREA4

// What a tree holds after an import: entries counted by the listing header, whole entries of the
// .EXT chain (and whether the chain ends cleanly), files in the download path.
struct AreaState {
    int64_t listing_count = -1;
    int64_t listing_records = -1;
    int64_t ext_entries = -1;
    bool ext_well_formed = false;
    int64_t downloads = 0;
};
AreaState read_area_state(const std::filesystem::path& root, int area);

// CRC-32 (the TIC form) of a file's bytes.
uint32_t file_crc32(const std::filesystem::path& path);
