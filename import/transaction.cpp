#include "import/transaction.h"

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "console/console.h"
#include "host/ext_desc.h"
#include "host/listing.h"
#include "host/listing_names.h"
#include "import/file_ops.h"
#include "import/name_keys.h"
#include "platform/dos.h"
#include "platform/names.h"

namespace {

std::string record_name(const UploadRecord& record) {
    return std::string(record.file_name, strnlen(record.file_name, kUploadFileNameSize));
}

// Whether the file under its final name is the incoming one placed by an earlier attempt. An
// older file of the name, which the import replaces, is not: taking it for placed would delete
// the source while the listing names the old bytes.
bool placed_before(const PlannedImport& import, const std::string& final_path) {
    std::vector<DosDirectoryEntry> found = dos_find(final_path, kDosHidden);
    if (found.empty())
        return false;
    return import.record.size == kUnknownUploadSize || found.front().size == import.record.size;
}

// Puts the file in place under its final name: a free name gets the hard link itself (a link
// appears whole); a name taken, or data that must be copied, goes through the temporary name (a
// link or a flushed copy) and a rename. A file already placed by an earlier attempt (its source
// gone) counts as placed. The directory is flushed by the caller.
bool place_file(const PlannedImport& import, std::string& failure, bool& linked) {
    linked = false;
    const std::string final_path = import.download_directory + import.file_name;
    if (link_file(import.source_path.c_str(), final_path.c_str())) {
        linked = true;
        return true;
    }
    const std::string temporary =
        import.download_directory + placement_temporary_name(import.file_name);
    bool data_placed = place_file_data(import.source_path.c_str(), temporary.c_str(), linked);
    // A temporary left by a run cut short is in the way: cleared only then, and tried again.
    if (!data_placed && file_exists(import.source_path.c_str())) {
        if (!delete_file(temporary.c_str())) {
            failure = "could not clear '" + temporary + "'";
            return false;
        }
        data_placed = place_file_data(import.source_path.c_str(), temporary.c_str(), linked);
    }
    if (!data_placed) {
        if (!file_exists(import.source_path.c_str())) {
            if (placed_before(import, final_path))
                return true;
            failure = "its file is no longer in the import directory";
            return false;
        }
        failure = "could not write it into '" + import.download_directory + "'";
        return false;
    }
    if (!dos_rename(temporary, final_path)) {
        delete_file(temporary.c_str());
        failure = "could not rename it into place in '" + import.download_directory + "'";
        return false;
    }
    // A rename between two names of one file changes nothing: the temporary name is still there.
    delete_file(temporary.c_str());
    return true;
}

// A file placed for an import that could not be listed goes again, unless it took the place of a
// listed file of its name (that entry still stands and now names it).
void withdraw_placed_file(const PlannedImport& import) {
    const std::string own_key = name_key(import.record.file_name);
    for (const std::string& name : import.replaced)
        if (name_key(name.c_str()) == own_key)
            return;
    if (file_exists(import.source_path.c_str()))
        delete_file((import.download_directory + import.file_name).c_str());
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
    std::vector<bool>
        placed;  // its file is under its final name, durably once the flushes are done
    std::vector<bool> listed;  // and its listing (and .EXT) updated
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
// that its rules do not mend changes neither (damage then names it).
bool update_listing_pair(const Journal& journal, const ListingChanges& changes,
                         const std::vector<bool>& placed, std::string& damage) {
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
    damage = unmended_listing_damage(first.listing_path);
    if (!damage.empty())
        return false;
    if (!update_ext(first.ext_path, has_new_text, texts, &damage))
        return false;
    auto listed_anew_or_gone = [&](const char* name12) { return holds_name(removed_keys, name12); };
    std::vector<UploadRecord> taken_out;
    if (!update_listing(first.listing_path, listed_anew_or_gone, records, taken_out, &damage))
        return false;
    // A text left behind here belongs to no entry: the host never shows it.
    auto text_of_entry_gone = [&](const char* name12) {
        return holds_name(removed_keys, name12) && !holds_name(texts_replaced, name12);
    };
    update_ext(first.ext_path, text_of_entry_gone, {});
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
            const std::string file = short_name(name.c_str());
            if (file.empty() || file == ".")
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

// Every file under its final name. The directories are flushed by the caller: download holds those
// that received a file, linked those that received a hard link, with the path of one such file.
void place_files(const Journal& journal, ChunkProgress& progress, FlushSet& download,
                 std::map<FoldedKey, std::string>& linked) {
    for (size_t i = 0; i < journal.imports.size(); ++i) {
        const PlannedImport& import = journal.imports[i];
        console_print("\n\003hStart file copy");
        bool link = false;
        progress.placed[i] = place_file(import, progress.outcomes[i].failure, link);
        console_print("\003hEnd File copy\n");
        if (!progress.placed[i])
            continue;
        add_directory(download, import.download_directory);
        if (link)
            linked.emplace(folded_key(import.download_directory),
                           import.download_directory + import.file_name);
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
            fail_placement(
                progress, i,
                std::string("could not make its ") + what + " in '" + directory + "' durable");
    }
}

// The linked files' data (which the mailer need not have flushed) in one flush of each file system
// instead of one per file, then one flush per download directory for every new name in it.
void make_placements_durable(const Journal& journal, ChunkProgress& progress,
                             const FlushSet& download,
                             const std::map<FoldedKey, std::string>& linked) {
    const std::vector<bool> placed = progress.placed;
    std::set<FoldedKey> data_not_durable;
    for (const auto& [key, placed_file] : linked)
        if (!dos_flush_file_system(placed_file))
            data_not_durable.insert(key);
    fail_placements_in(journal, placed, data_not_durable, "data", progress);
    fail_placements_in(journal, placed, flush_all(download), "name", progress);
}

// Each listing (and its .EXT) updated once for the imports placed into its directory, in the
// order the chunk first names them. An import whose listing cannot be updated is not listed, and
// its placed file is withdrawn.
void update_listings(const Journal& journal, ChunkProgress& progress,
                     std::vector<std::vector<size_t>>& by_listing) {
    std::map<FoldedKey, size_t> listing_index;
    for (size_t i = 0; i < journal.imports.size(); ++i) {
        auto [found, added] =
            listing_index.emplace(folded_key(journal.imports[i].listing_path), by_listing.size());
        if (added)
            by_listing.emplace_back();
        by_listing[found->second].push_back(i);
    }
    progress.listed = progress.placed;
    for (const std::vector<size_t>& imports : by_listing) {
        std::string damage;
        if (update_listing_pair(journal, ListingChanges{imports}, progress.placed, damage))
            continue;
        for (size_t i : imports) {
            if (!progress.placed[i])
                continue;
            progress.listed[i] = false;
            progress.outcomes[i].failure =
                damage.empty() ? "could not update '" + journal.imports[i].listing_path + "'"
                               : damage;
            withdraw_placed_file(journal.imports[i]);
        }
    }
}

// The source goes before its TIC: a TIC without its file waits, a file without its TIC would be
// imported by no run.
void remove_sources_and_tics(const Journal& journal, ChunkProgress& progress,
                             FlushSet& import_directories) {
    for (size_t i = 0; i < journal.imports.size(); ++i) {
        if (!progress.listed[i])
            continue;
        const PlannedImport& import = journal.imports[i];
        delete_file(import.source_path.c_str());
        progress.outcomes[i].completed = true;
        if (!delete_file(import.tic_path.c_str())) {
            progress.outcomes[i].tic_left = true;
            progress.outcomes[i].failure = "its TIC could not be deleted";
        }
        add_directory(import_directories, directory_part(import.tic_path));
    }
}

}  // namespace

std::vector<ImportOutcome> apply_chunk(const Journal& journal) {
    const size_t count = journal.imports.size();
    ChunkProgress progress{std::vector<ImportOutcome>(count), std::vector<bool>(count, false), {}};

    FlushSet download;
    std::map<FoldedKey, std::string> linked;
    place_files(journal, progress, download, linked);
    make_placements_durable(journal, progress, download, linked);

    std::vector<std::vector<size_t>> by_listing;
    update_listings(journal, progress, by_listing);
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
    return progress.outcomes;
}

void finish_journal(const std::string& path, const Journal& journal,
                    const std::vector<ImportOutcome>& outcomes) {
    Journal left;
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].tic_left)
            left.imports.push_back(journal.imports[i]);
    if (left.imports.empty() || !write_journal(path, left))
        remove_journal(path);
}
