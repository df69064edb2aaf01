#include "import/transaction.h"

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "console/console.h"
#include "host/ext_desc.h"
#include "host/in_place.h"
#include "host/listing.h"
#include "host/listing_names.h"
#include "import/crc32.h"
#include "import/file_ops.h"
#include "import/name_keys.h"
#include "platform/dos.h"
#include "platform/names.h"

namespace {

std::string record_name(const UploadRecord& record) {
    return std::string(record.file_name, strnlen(record.file_name, kUploadFileNameSize));
}

// Each import's source as the chunk takes it.
struct ChunkSource {
    DosFile file = kNoFile;  // open as checked: the file placed, and the one deleted at the end
    bool opened_here = false;
    bool placed_before = false;  // its final name holds the recorded file (an earlier attempt)
};

std::string final_path_of(const PlannedImport& import) {
    return import.download_directory + import.file_name;
}

std::string temporary_path_of(const PlannedImport& import) {
    return import.download_directory + placement_temporary_name(import.file_name);
}

// Whether the name holds the file the import recorded: its size and CRC (or, in a journal of the
// version before, the listed size). A copy is another inode, and an inode number can be reused
// by a newer file: only the contents tell.
bool holds_recorded_file(const PlannedImport& import, const std::string& path) {
    DosSourceIdentity identity;
    DosFile file = dos_open_source(path, identity);
    if (file == kNoFile)
        return false;
    bool same = false;
    if (!import.source.known) {
        same = import.record.size == kUnknownUploadSize || identity.size == import.record.size;
    } else if (identity.size == import.source.size) {
        std::optional<uint32_t> crc = crc32_of_open_file(file);
        same = crc && *crc == import.source.crc;
    }
    dos_close(file);
    return same;
}

// Whether the TIC at path is the one the import recorded: its size and CRC (a journal of the
// version before: any file).
bool is_recorded_tic(const PlannedImport& import, DosSourceIdentity& tic) {
    if (!dos_path_identity(import.tic_path, tic) || tic.kind != DosFileKind::regular)
        return false;
    if (!import.tic.known)
        return true;
    std::optional<uint32_t> crc =
        tic.size == import.tic.size ? crc32_of_file(import.tic_path) : std::nullopt;
    return crc && *crc == import.tic.crc;
}

// The source open, when it still holds the file the journal recorded (its size and CRC; an inode
// is no proof: a name a power loss brings back can be a new one with the same bytes), with no name
// beyond the ones the import itself gave it (its final and temporary names).
DosFile open_recorded_source(const PlannedImport& import) {
    DosSourceIdentity identity;
    DosFile file = dos_open_source(import.source_path, identity);
    if (file == kNoFile)
        return kNoFile;
    const uint64_t names = 1 + (dos_same_file(file, final_path_of(import)) ? 1 : 0) +
                           (dos_same_file(file, temporary_path_of(import)) ? 1 : 0);
    bool same = identity.link_count <= names;
    if (same && import.source.known) {
        std::optional<uint32_t> crc = crc32_of_open_file(file);
        same = identity.size == import.source.size && crc && *crc == import.source.crc;
    } else if (same) {
        same = import.record.size == kUnknownUploadSize || identity.size == import.record.size;
    }
    if (!same) {
        dos_close(file);
        return kNoFile;
    }
    return file;
}

// An import of a journal left by an earlier run is completed only while its TIC is still there
// (the same file) and its source is still the recorded file, or its placement was done already:
// a journal restored from a backup, or one whose TIC and file were sent anew since, must not take
// the newer files for its own. False, with the outcome saying why, when nothing is to be done.
bool still_its_own(const PlannedImport& import, ChunkSource& source, ImportOutcome& outcome) {
    source.placed_before = holds_recorded_file(import, final_path_of(import));
    DosSourceIdentity tic;
    if (!is_recorded_tic(import, tic)) {
        // The TIC goes last: with it gone and the file in place, the import was finished.
        const bool gone = tic.kind == DosFileKind::missing;
        outcome.done_before = gone && source.placed_before;
        outcome.dropped = !outcome.done_before;
        outcome.failure =
            gone ? "its TIC '" + import.tic_path + "' is gone and its file not in place"
                 : "its TIC '" + import.tic_path + "' is another file now";
        return false;
    }
    source.file = open_recorded_source(import);
    source.opened_here = source.file != kNoFile;
    if (source.file == kNoFile && !source.placed_before) {
        outcome.dropped = true;
        outcome.failure = "its file '" + import.source_path +
                          "' is no longer the one the journal recorded, nor in place";
        return false;
    }
    return true;
}

// Whether the file open as source is a plain one: no attribute of hidden, system or read-only.
bool plain_file(DosFile source) {
    unsigned attributes = 0;
    return dos_open_file_attributes(source, attributes) && attributes == 0;
}

// Gives the new name the data of the open source: a hard link of that very file when allowed,
// else a flushed copy of the expected size. The link is the source's inode, so it is readable by
// exactly those the source was readable by; the copy's mode is the source's, never wider.
bool place_data(const PlannedImport& import, DosFile source, const std::string& new_name,
                bool may_link, bool& linked) {
    linked = may_link && dos_link_handle(source, new_name);
    if (linked)
        return true;
    const int64_t copied = dos_copy_handle(source, new_name);
    if (copied >= 0 && import.source.known && copied != import.source.size) {
        delete_file(new_name.c_str());
        return false;
    }
    return copied >= 0;
}

// Puts the file open as source in place under its final name: a free name gets the hard link
// itself (a link appears whole); a name taken, or data that must be copied, goes through the
// temporary name (a link or a flushed copy) and a rename. What then has the final name is checked
// to be that file (for a copy: its size). A placement done by an earlier attempt counts as done.
// The directory is flushed by the caller.
bool place_file(const PlannedImport& import, const ChunkSource& source, std::string& failure,
                bool& linked) {
    linked = false;
    if (source.placed_before)
        return true;
    const std::string final_path = final_path_of(import);
    if (source.file == kNoFile) {
        failure = "its file is no longer in the import directory";
        return false;
    }
    // Only for a plain source: a link shares the source's attributes, and the destination must be
    // a normal file.
    const bool may_link = plain_file(source.file);
    if (may_link && dos_link_handle(source.file, final_path)) {
        linked = true;
    } else {
        const std::string temporary = temporary_path_of(import);
        bool data_placed = place_data(import, source.file, temporary, may_link, linked);
        // A temporary left by a run cut short is in the way: cleared, and tried again.
        if (!data_placed) {
            if (!delete_file(temporary.c_str())) {
                failure = "could not clear '" + temporary + "': " + dos_last_error_text();
                return false;
            }
            data_placed = place_data(import, source.file, temporary, may_link, linked);
        }
        if (!data_placed) {
            failure = "could not write it into '" + import.download_directory +
                      "': " + dos_last_error_text();
            return false;
        }
        if (!dos_rename(temporary, final_path)) {
            failure = "could not rename it into place in '" + import.download_directory +
                      "': " + dos_last_error_text();
            delete_file(temporary.c_str());
            return false;
        }
        // A rename between two names of one file changes nothing: the temporary name is still
        // there.
        delete_file(temporary.c_str());
    }
    DosSourceIdentity placed;
    const bool is_its_file =
        linked ? dos_same_file(source.file, final_path)
               : dos_path_identity(final_path, placed) && placed.kind == DosFileKind::regular &&
                     (!import.source.known || placed.size == import.source.size);
    if (!is_its_file)
        failure = "what '" + final_path + "' holds now is not its file";
    return is_its_file;
}

// Whether the source's name still leads to the file open as source.
bool source_still_named(const PlannedImport& import, const ChunkSource& source) {
    return source.file != kNoFile && dos_same_file(source.file, import.source_path);
}

// A file placed for an import that could not be listed goes again, unless it took the place of a
// listed file of its name (that entry still stands and now names it), or the source is no longer
// there to take it from again.
void withdraw_placed_file(const PlannedImport& import, const ChunkSource& source) {
    const std::string own_key = name_key(import.record.file_name);
    for (const std::string& name : import.replaced)
        if (name_key(name.c_str()) == own_key)
            return;
    if (source_still_named(import, source))
        delete_file(final_path_of(import).c_str());
}

// Directories whose new or removed names must be made durable: each is flushed once, however the
// imports spell its path.
struct FlushSet {
    std::map<FoldedKey, std::string> directories;  // the spelling first given for each
};

void add_directory(FlushSet& set, std::string_view directory) {
    set.directories.emplace(folded_key(directory), std::string(directory));
}

// Flushes each directory of the set once; the keys of those that could not be flushed.
std::set<FoldedKey> flush_all(const FlushSet& set) {
    std::set<FoldedKey> failed;
    for (const auto& [key, directory] : set.directories)
        if (!dos_flush_directory(directory))
            failed.insert(key);
    return failed;
}

// How far each import of the chunk got.
struct ChunkProgress {
    std::vector<ImportOutcome> outcomes;
    std::vector<ChunkSource> sources;
    std::vector<bool> taken_on;  // it is carried out (a completion: still its own)
    std::vector<bool>
        placed;  // its file is under its final name, durably once the flushes are done
    std::vector<bool> listed;    // and its listing (and .EXT) updated
    std::vector<bool> finished;  // and the replaced texts taken out of the .EXT file
};

// Takes the import back from placed, for the reason given.
void fail_placement(ChunkProgress& progress, size_t index, const std::string& failure) {
    progress.placed[index] = false;
    progress.outcomes[index].failure = failure;
}

// The imports of one listing, in chunk order.
struct ListingChanges {
    std::vector<size_t> imports;
};

// The listing and its .EXT read consistently at every moment, whatever cut the work short: the new
// texts go in first (a text of a name the chunk lists anew takes its old text's place), then the
// listing changes, and only then do the texts of entries that are gone leave. Damage in either file
// that its rules do not mend changes neither (damage then names it). Texts that could not be taken
// out leave compaction_failure saying why: the listing is right, the .EXT file holds texts no
// entry shows, and doing it all again later takes them out.
bool update_listing_pair(const Journal& journal, const ListingChanges& changes,
                         const std::vector<bool>& placed, const ListingUpdateOptions& options,
                         std::string& damage, std::string& compaction_failure) {
    NameKeys removed_keys;
    NameKeys texts_replaced;
    std::vector<UploadRecord> records;
    std::vector<ExtEntry> texts;
    for (size_t index : changes.imports) {
        if (!placed[index])
            continue;
        const PlannedImport& import = journal.imports[index];
        for (const std::string& name : import.replaced)
            add_name(removed_keys, name);
        add_name(removed_keys, import.record.file_name);
        records.push_back(import.record);
        if (import.has_ext_text) {
            texts.push_back({record_name(import.record), import.ext_text});
            add_name(texts_replaced, import.record.file_name);
        }
    }
    if (records.empty())
        return true;
    const PlannedImport& first = journal.imports[changes.imports.front()];
    auto has_new_text = [&](const char* name12) { return holds_name(texts_replaced, name12); };
    const int wait = options.lock_wait_seconds;
    damage = unmended_listing_damage(first.listing_path, wait);
    if (!damage.empty())
        return false;
    ExtTextsIndex* texts_index =
        options.indexes == nullptr ? nullptr : &ext_index(*options.indexes, first.ext_path);
    if (!update_ext(first.ext_path, has_new_text, texts, &damage, wait, texts_index,
                    &texts_replaced.hashes))
        return false;
    auto listed_anew_or_gone = [&](const char* name12) { return holds_name(removed_keys, name12); };
    std::vector<UploadRecord> taken_out;
    ListingUpdateOptions listing = options;
    if (options.indexes != nullptr) {
        listing.index = &listing_index(*options.indexes, first.listing_path);
        listing.removal_hashes = &removed_keys.hashes;
    }
    if (!update_listing(first.listing_path, listed_anew_or_gone, records, taken_out, &damage,
                        listing))
        return false;
    // A text left behind here belongs to no entry: the host never shows it.
    auto text_of_entry_gone = [&](const char* name12) {
        return holds_name(removed_keys, name12) && !holds_name(texts_replaced, name12);
    };
    if (!update_ext(first.ext_path, text_of_entry_gone, {}, &compaction_failure, wait, texts_index,
                    &removed_keys.hashes) &&
        compaction_failure.empty())
        compaction_failure = dos_last_error_text();
    return true;
}

// The replaced entries' files leave the download directory, unless a new entry of the chunk has
// the same name (the new file took its place).
void remove_replaced_files(const Journal& journal, const std::vector<size_t>& imports,
                           const std::vector<bool>& listed, FlushSet& touched_directories) {
    NameKeys kept;
    for (size_t index : imports)
        if (listed[index])
            add_name(kept, journal.imports[index].record.file_name);
    for (size_t index : imports) {
        if (!listed[index])
            continue;
        const PlannedImport& import = journal.imports[index];
        for (const std::string& name : import.replaced) {
            if (holds_name(kept, name))
                continue;
            std::string file = short_name(name.c_str());
            // The listing form of an extension-less name ends in its point; the file's does not.
            if (file.ends_with('.'))
                file.pop_back();
            if (file.empty())
                continue;
            delete_file((import.download_directory + file).c_str());
            add_directory(touched_directories, import.download_directory);
        }
    }
}

}  // namespace

std::string placement_temporary_name(const std::string& file_name) {
    return "." + file_name + ".kestran";
}

namespace {

// The files placed by a hard link on one file system: one of them, for its flush, and the download
// directories of all of them.
struct LinkedFiles {
    std::string one_file;
    std::set<FoldedKey> directories;
};
// By file system: a link lies on its source's device, as recorded when the import was planned
// (the same device then is the same file system now); a source a journal of version 1 does not
// record counts by its download directory.
using LinkedByFileSystem = std::map<std::string, LinkedFiles>;

std::string file_system_key(const PlannedImport& import) {
    if (import.source.known)
        return "device " + std::to_string(import.source.device);
    return "directory " + folded_key(import.download_directory).folded;
}

// Every file under its final name. The directories are flushed by the caller: download holds those
// that received a file, linked the files that are hard links, by their file system.
void place_files(const Journal& journal, ChunkProgress& progress, FlushSet& download,
                 LinkedByFileSystem& linked) {
    for (size_t i = 0; i < journal.imports.size(); ++i) {
        const PlannedImport& import = journal.imports[i];
        if (!progress.taken_on[i])
            continue;
        console_print("\n\003hStart file copy");
        bool link = false;
        progress.placed[i] =
            place_file(import, progress.sources[i], progress.outcomes[i].failure, link);
        console_print("\003hEnd File copy\n");
        if (!progress.placed[i])
            continue;
        add_directory(download, import.download_directory);
        if (link) {
            LinkedFiles& on_file_system = linked[file_system_key(import)];
            if (on_file_system.one_file.empty())
                on_file_system.one_file = import.download_directory + import.file_name;
            on_file_system.directories.insert(folded_key(import.download_directory));
        }
    }
}

// The imports placed (as placed says) into a directory of the keys, taken back from
// progress.placed.
void fail_placements_in(const Journal& journal, const std::vector<bool>& placed,
                        const std::set<FoldedKey>& directories, const char* what,
                        ChunkProgress& progress) {
    for (size_t i = 0; i < journal.imports.size(); ++i) {
        const std::string& directory = journal.imports[i].download_directory;
        if (placed[i] && directories.count(folded_key(directory)) != 0)
            fail_placement(progress, i,
                           std::string("could not make its ") + what + " in '" + directory +
                               "' durable: " + dos_last_error_text());
    }
}

// The linked files' data (which the mailer need not have flushed) in one flush of each file system
// instead of one per file, then one flush per download directory for every new name in it.
void make_placements_durable(const Journal& journal, ChunkProgress& progress,
                             const FlushSet& download, const LinkedByFileSystem& linked) {
    const std::vector<bool> placed = progress.placed;
    std::set<FoldedKey> data_not_durable;
    for (const auto& [file_system, files] : linked)
        if (!dos_flush_file_system(files.one_file))
            data_not_durable.insert(files.directories.begin(), files.directories.end());
    fail_placements_in(journal, placed, data_not_durable, "data", progress);
    fail_placements_in(journal, placed, flush_all(download), "name", progress);
}

// Each listing (and its .EXT) updated once for the imports placed into its directory, in the
// order the chunk first names them. An import whose listing cannot be updated is not listed, and
// its placed file is withdrawn.
void update_listings(const Journal& journal, const ListingUpdateOptions& options,
                     ChunkProgress& progress, std::vector<std::vector<size_t>>& by_listing) {
    std::map<FoldedKey, size_t> listing_index;
    for (size_t i = 0; i < journal.imports.size(); ++i) {
        auto [found, added] =
            listing_index.emplace(folded_key(journal.imports[i].listing_path), by_listing.size());
        if (added)
            by_listing.emplace_back();
        by_listing[found->second].push_back(i);
    }
    progress.listed = progress.placed;
    progress.finished = progress.placed;
    for (const std::vector<size_t>& imports : by_listing) {
        std::string damage;
        std::string compaction_failure;
        if (update_listing_pair(journal, ListingChanges{imports}, progress.placed, options, damage,
                                compaction_failure)) {
            if (compaction_failure.empty())
                continue;
            for (size_t i : imports) {
                if (!progress.placed[i])
                    continue;
                progress.finished[i] = false;
                progress.outcomes[i].left_in_journal = true;
                progress.outcomes[i].failure = "the replaced texts could not be taken out of '" +
                                               journal.imports[i].ext_path +
                                               "': " + compaction_failure;
            }
            continue;
        }
        // Asked before a withdrawal's own operations come.
        const std::string reason = dos_last_error_text();
        for (size_t i : imports) {
            if (!progress.placed[i])
                continue;
            progress.listed[i] = false;
            progress.finished[i] = false;
            progress.outcomes[i].failure =
                damage.empty()
                    ? "could not update '" + journal.imports[i].listing_path + "': " + reason
                    : damage;
            withdraw_placed_file(journal.imports[i], progress.sources[i]);
        }
    }
}

// The source goes before its TIC: a TIC without its file waits, a file without its TIC would be
// imported by no run. A source or TIC that cannot be deleted stays in the journal. A name that
// leads to another file now (one sent since) is not the source: it stays.
void remove_sources_and_tics(const Journal& journal, ChunkProgress& progress,
                             FlushSet& import_directories) {
    for (size_t i = 0; i < journal.imports.size(); ++i) {
        ImportOutcome& outcome = progress.outcomes[i];
        if (!progress.finished[i])
            continue;
        outcome.completed = true;
        const PlannedImport& import = journal.imports[i];
        add_directory(import_directories, directory_part(import.tic_path));
        if (source_still_named(import, progress.sources[i]) &&
            !delete_file(import.source_path.c_str())) {
            outcome.left_in_journal = true;
            outcome.failure = "its file could not be deleted from the import directory (" +
                              dos_last_error_text() + ")";
            continue;
        }
        if (!delete_file(import.tic_path.c_str())) {
            outcome.left_in_journal = true;
            outcome.failure = "its TIC could not be deleted: " + dos_last_error_text();
        }
    }
}

}  // namespace

namespace {

// A journal left by an earlier run may come with rewrites of its listings and .EXT files that the
// end of that run cut short: they are finished first, also for the imports that are not completed,
// so that the host never goes on reading a half rewritten file. A failure is left to the update
// that meets it.
void finish_cut_short_rewrites(const Journal& journal, int lock_wait_seconds) {
    std::set<FoldedKey> seen;
    std::string failure;
    for (const PlannedImport& import : journal.imports)
        for (const std::string* path : {&import.listing_path, &import.ext_path})
            if (seen.insert(folded_key(*path)).second)
                finish_rewrite_if_cut_short(*path, lock_wait_seconds, failure);
}

}  // namespace

std::vector<ImportOutcome> apply_chunk(const Journal& journal,
                                       const std::vector<DosFile>& checked_sources,
                                       const ListingUpdateOptions& listing_options) {
    const size_t count = journal.imports.size();
    if (checked_sources.empty())
        finish_cut_short_rewrites(journal, listing_options.lock_wait_seconds);
    ChunkProgress progress;
    progress.outcomes.resize(count);
    progress.sources.resize(count);
    progress.taken_on.assign(count, true);
    progress.placed.assign(count, false);
    for (size_t i = 0; i < count; ++i) {
        ChunkSource& source = progress.sources[i];
        source.file = i < checked_sources.size() ? checked_sources[i] : kNoFile;
        if (source.file == kNoFile)
            progress.taken_on[i] = still_its_own(journal.imports[i], source, progress.outcomes[i]);
    }

    FlushSet download;
    LinkedByFileSystem linked;
    place_files(journal, progress, download, linked);
    make_placements_durable(journal, progress, download, linked);

    std::vector<std::vector<size_t>> by_listing;
    update_listings(journal, listing_options, progress, by_listing);
    // New listing and .EXT names must be durable before the sources go.
    FlushSet listing_directories;
    for (size_t i = 0; i < count; ++i)
        if (progress.listed[i])
            add_directory(listing_directories, directory_part(journal.imports[i].listing_path));
    flush_all(listing_directories);

    FlushSet touched;
    for (const std::vector<size_t>& imports : by_listing)
        remove_replaced_files(journal, imports, progress.listed, touched);
    flush_all(touched);

    FlushSet import_directories;
    remove_sources_and_tics(journal, progress, import_directories);
    flush_all(import_directories);
    for (const ChunkSource& source : progress.sources)
        if (source.opened_here)
            dos_close(source.file);
    return progress.outcomes;
}

void finish_journal(const std::string& path, const Journal& journal,
                    const std::vector<ImportOutcome>& outcomes,
                    const std::vector<PlannedImport>& carried) {
    Journal left;
    left.imports = carried;
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].left_in_journal)
            left.imports.push_back(journal.imports[i]);
    if (left.imports.empty() || !write_journal(path, left))
        remove_journal(path);
}
