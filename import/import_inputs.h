// What the import pass is given by whoever starts it: the directories, the areas, links and own
// addresses of the settings, the host's archivers, the replace setting, dry run, whether it
// pauses, where its log lines go, and how it shares its work. The pass reads nothing else of the
// program's settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_config.h"
#include "import/ftn_address.h"

constexpr int kTagSize = 32;  // 31 characters: the longest key a settings line can carry
constexpr int kDirectoryNameSize = 80;
constexpr int kLinkFieldSize = 32;  // an address or a password: 31 characters and NUL

// Where an area is given: a KESTRAN.INI line, or an area tag the sysop gave a directory in the
// host's own editor (dirs.json).
enum class AreaOrigin { settings_file, host_directory };

// One line of the area table: the TICs of area tag go to the host directory directory_name.
struct AreaEntry {
    char tag[kTagSize];
    char directory_name[kDirectoryNameSize];
    int16_t ok_to_replace;
    int16_t file_or_dir;
    int16_t send_ssm;
    AreaOrigin origin = AreaOrigin::settings_file;
    // A tag that several of the host's directories carry, with no KESTRAN.INI line to choose: it
    // names no directory, and its TICs are kept for the sysop.
    bool in_several_directories = false;
};

// A link whose TICs must carry its password. A line that gave no password, or one that may have
// been cut, still takes its slot but accepts nothing.
struct LinkEntry {
    char address[kLinkFieldSize];
    char password[kLinkFieldSize];
    bool usable;
};

enum class LogLevel { info, warning, error };

// Receives one event for the run's log: the fields present (tic, file, area, "" when absent) and
// the text, what was done and why. Never given a password.
using ImportLog =
    std::function<void(LogLevel level, const std::string& tic, const std::string& file,
                       const std::string& area, const std::string& text)>;

// How the pass shares its work.
struct PassTuning {
    int lock_wait_seconds = 600;
    size_t chunk_size = 100;  // TICs whose imports share one journal and one set of flushes
    // TIC names taken from the import directory at a time: the pass's memory does not grow with
    // a backlog, each batch costing one more read of the directory.
    size_t tic_batch_size = 2000;
};

// What becomes of a TIC for an area that is not carried (NOTCARRIED in the settings): remove
// deletes it and its file (the file only when it matches the TIC's Crc and Size), keep leaves
// both, set_aside renames the TIC .BAD.
enum class NotCarried { remove, keep, set_aside };

// Where descriptions come from (ARCHIVERS in the settings): in_process reads the archive kinds
// this program reads itself and runs the host's archiver for the others; configured always runs
// the host's archiver.
enum class ArchiveReading { in_process, configured };

// Where a user's sysstatus lies in USER.LST (CONFIG.DAT's userreclen and sysstatusoffset); a
// record size of 0 or less: not known, no logon bit is set.
struct UserRecordLayout {
    int record_size = 0;
    int sysstatus_offset = 0;
};

struct ImportInputs {
    std::string import_directory;         // full DOS path ending in a backslash
    std::string import_directory_as_set;  // as the settings give it: the TIC summaries show it
    std::string data_directory;           // the host's, full DOS path ending in a backslash
    std::string main_directory;           // the host's; download paths without drive lie in it
    std::vector<AreaEntry> areas;         // in the settings' order: the first of a tag counts
    std::vector<LinkEntry> links;         // while empty, TICs are not checked
    // This system's addresses (ADDRESS): while empty, To and Path are not checked.
    std::vector<FtnAddress> own_addresses;
    std::vector<ArchiverEntry> archivers;
    UserRecordLayout user_layout;
    bool replace = false;  // REPLACE on: Replaces lines are followed and listed names replaced
    // NEWFIRST on: imported entries go to record 1 of their listing, newest first.
    bool new_first = false;
    bool dry_run = false;  // decide and show what each TIC would do; change nothing
    // Hold each TIC's summary on the screen for a few seconds: only where someone reads it (not
    // with -q or --no-pause, nor off a terminal).
    bool pause_for_reading = true;
    NotCarried not_carried = NotCarried::remove;
    ArchiveReading archive_reading = ArchiveReading::in_process;
    ImportLog log;  // empty: no log
    PassTuning tuning;
};
