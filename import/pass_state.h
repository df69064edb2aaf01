// What the import pass holds while it runs, and what can become of a TIC: shared by the pass's
// loop (import_pass.cpp), the planning of an import and of its chunk (import_plan.cpp), and the
// outcomes with their messages and log lines (pass_outcomes.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/directory.h"
#include "host/listing.h"
#include "import/extract.h"
#include "import/import_inputs.h"
#include "import/import_pass.h"
#include "import/journal.h"
#include "import/name_keys.h"
#include "import/tic_reader.h"
#include "import/transaction.h"
#include "platform/dos.h"
#include "platform/names.h"

// The TIC being handled: its name as the search found it, its path, what it says and which file it
// was when read.
struct TicFile {
    std::string name;
    std::string path;
    TicRecord tic{};
    DosSourceIdentity identity{};
    uint32_t crc = 0;  // of its bytes
};

// One listing as the pass sees it: which names it holds on disk (by a 64-bit hash of each entry's
// key: small enough for listings of any size, or the run's index of it, whose entries are confirmed
// on their records), and what the pass's imports take out of it and add.
// In a real run it is read afresh for each chunk; a dry run carries its changes on.
struct ListingState {
    std::string path;
    int lock_wait_seconds = kDefaultHostLockWaitSeconds;  // for its reads
    int64_t count = 0;                                    // entries on disk
    std::vector<uint64_t> key_hashes;  // of the entries on disk, in listing order until sorted
    // Instead of key_hashes: the names the run's index holds.
    const ListingIndex* index = nullptr;
    bool sorted = false;  // sorted once the lookups make that worth it
    int lookups = 0;
    std::set<std::string> removed;  // keys taken out of the entries on disk
    int64_t removed_entries = 0;
    std::vector<std::string> added;    // 12-character names, in the listing once the chunk is done
    std::set<std::string> chunk_keys;  // the keys the present chunk adds
};

// One pass's record, owned by process_tics and handed to every step of it.
struct PassState {
    const ImportInputs& inputs;
    PassCounts counts{};
    std::string scratch_parent{};      // where each archive's scratch directory is made
    size_t archiver_words_logged = 0;  // bytes of archivers' words the run has shown and logged
    bool directory_table_readable = false;
    std::string directory_table_problem = {};  // the system's reason when it is not readable
    std::vector<DirectoryRecord> directories{};
    ListingIndexes indexes{};  // what the pass knows of each listing and .EXT between chunks
    Journal chunk{};
    std::vector<std::string> chunk_tic_names{};
    std::vector<std::string> chunk_areas{};
    std::vector<std::string> chunk_long_names{};  // what noted_long_name gave, for the log
    std::set<FoldedKey> chunk_sources{};          // source paths
    std::vector<DosFile> chunk_source_files{};    // each open as its import was checked
    // Source path: the TIC of the present batch of TICs that took it (the batch's chunks are
    // carried out before the next batch, so the file has gone or stayed by then).
    std::map<FoldedKey, std::string> file_owners{};
    // The import directory's files, read when a TIC of the batch first looks for a renamed copy.
    bool import_names_read = false;
    std::vector<std::string> import_names{};
    std::map<FoldedKey, ListingState> listings{};  // by listing path
    bool committed_any = false;
    bool status_file_changed = false;  // STATUS.DAT's filechange raised: once a run
    std::set<FoldedKey> download_directories_found{};
    // Each download directory as the log names it (dos_reader_path), found once a run.
    std::map<FoldedKey, std::string> download_reader_paths{};
    // The TIC paths of imports a journal still holds (a dry run: every import of an unfinished
    // journal), which the pass leaves to the journal.
    std::set<FoldedKey> completed_first{};
    std::vector<PlannedImport> carried{};  // imports left in the journal, kept by each one written
};

// How the pass's chunks take the listings: its lock wait, and NEWFIRST.
inline ListingUpdateOptions listing_options(const ImportInputs& inputs) {
    return ListingUpdateOptions{.lock_wait_seconds = inputs.tuning.lock_wait_seconds,
                                .new_first = inputs.new_first};
}

// The entries on disk whose name has that key (not counting those taken out).
int64_t entries_with_key(ListingState& state, const std::string& key);

// A line in the run's log about the TIC (none in a dry run, which changes nothing).
void log_tic(PassState& pass, LogLevel level, const TicFile& tic_file, const std::string& text);
// A line in the run's log, also in a dry run (when the inputs give a log).
void log_line(PassState& pass, LogLevel level, const std::string& tic, const std::string& file,
              const std::string& area, const std::string& text);
// The TIC is gone; its file stays where it is. True also in a dry run.
bool consume_tic(PassState& pass, const TicFile& tic_file);
// Renames the TIC to its base name with the extension (.SEC, .BAD, .DUP; a renamed TIC's number
// kept after it, set_aside_name), so that the search for TICs never finds it again; its file stays.
void set_tic_aside(PassState& pass, const TicFile& tic_file, const char* extension,
                   const std::string& reason, LogLevel level = LogLevel::error);
// The TIC stays where it is, to be read again by the next run.
void keep_tic(PassState& pass, const TicFile& tic_file, const std::string& reason, LogLevel level);
// Kept because the sysop has to act: the settings, the host's files or the disk.
void keep_tic_for_sysop(PassState& pass, const TicFile& tic_file, const std::string& reason);
// A TIC whose file has not (wholly) arrived waits, but not for more than 14 days from its arrival.
void hold_tic(PassState& pass, const TicFile& tic_file, const std::string& reason);
void refuse_file_name(PassState& pass, const TicFile& tic_file);
// An area this BBS does not carry: as NOTCARRIED says, the TIC and its file deleted (the file only
// when it matches the TIC's Size and Crc), both left, or the TIC set aside as .BAD.
void discard_not_carried(PassState& pass, const TicFile& tic_file, const std::string& source);
// What became of the chunk's import at index, shown and logged.
void report_outcome(PassState& pass, size_t index, const ImportOutcome& outcome);
