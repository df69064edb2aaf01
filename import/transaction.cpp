#include "import/transaction.h"

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "host/ext_desc.h"
#include "host/listing.h"
#include "console/console.h"
#include "host/listing_names.h"
#include "import/file_ops.h"
#include "import/name_keys.h"
#include "platform/dos.h"

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_case(std::string text) {
    for (char& c : text) c = ascii_upper(c);
    return text;
}

// Flushes a directory given as a DOS path ending in a backslash.
bool flush_directory(const std::string& directory) { return dos_flush_directory(directory + "KESTRAN.$$$"); }

std::string record_name(const UploadRecord& record) {
    return std::string(record.file_name, strnlen(record.file_name, kUploadFileNameSize));
}

// Whether the file under its final name is the incoming one placed by an earlier attempt. An
// older file of the name, which the import replaces, is not: taking it for placed would delete
// the source while the listing names the old bytes.
bool placed_before(const PlannedImport& import, const std::string& final_path) {
    std::vector<DosDirectoryEntry> found = dos_find(final_path, kDosHidden);
    if (found.empty()) return false;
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
    const std::string temporary = import.download_directory + placement_temporary_name(import.file_name);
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
            if (placed_before(import, final_path)) return true;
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
        if (name_key(name.c_str()) == own_key) return;
    if (file_exists(import.source_path.c_str())) delete_file((import.download_directory + import.file_name).c_str());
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
        if (!placed[index]) continue;
        const PlannedImport& import = journal.imports[index];
        for (const std::string& name : import.replaced) add_name(removed_keys, name);
        add_name(removed_keys, import.record.file_name);
        records.push_back(import.record);
        if (import.has_ext_text) {
            texts.push_back({record_name(import.record), import.ext_text});
            add_name(texts_replaced, import.record.file_name);
        }
    }
    if (records.empty()) return true;
    const PlannedImport& first = journal.imports[changes.imports.front()];
    auto has_new_text = [&](const char* name12) { return holds_name(texts_replaced, name12); };
    damage = unmended_listing_damage(first.listing_path);
    if (!damage.empty()) return false;
    if (!update_ext(first.ext_path, has_new_text, texts, &damage)) return false;
    auto listed_anew_or_gone = [&](const char* name12) { return holds_name(removed_keys, name12); };
    std::vector<UploadRecord> taken_out;
    if (!update_listing(first.listing_path, listed_anew_or_gone, records, taken_out, &damage)) return false;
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
                           const std::vector<bool>& listed, std::set<std::string>& touched_directories) {
    NameKeys kept;
    for (size_t index : imports)
        if (listed[index]) add_name(kept, journal.imports[index].record.file_name);
    for (size_t index : imports) {
        if (!listed[index]) continue;
        const PlannedImport& import = journal.imports[index];
        for (const std::string& name : import.replaced) {
            if (holds_name(kept, name)) continue;
            const std::string file = short_name(name.c_str());
            if (file.empty() || file == ".") continue;
            delete_file((import.download_directory + file).c_str());
            touched_directories.insert(import.download_directory);
        }
    }
}

}  // namespace

std::string placement_temporary_name(const std::string& file_name) {
    return "." + file_name + ".kestran";
}

std::vector<ImportOutcome> apply_chunk(const Journal& journal) {
    const size_t count = journal.imports.size();
    std::vector<ImportOutcome> outcomes(count);
    std::vector<bool> placed(count, false);

    std::map<std::string, std::vector<size_t>> by_directory;
    std::set<std::string> linked_into;
    for (size_t i = 0; i < count; ++i) {
        const PlannedImport& import = journal.imports[i];
        console_print("\n\003hStart file copy");
        bool linked = false;
        placed[i] = place_file(import, outcomes[i].failure, linked);
        console_print("\003hEnd File copy\n");
        if (placed[i]) by_directory[import.download_directory].push_back(i);
        if (placed[i] && linked) linked_into.insert(import.download_directory);
    }
    // The linked files' data (which the mailer need not have flushed) in one flush of each file
    // system instead of one per file.
    for (const std::string& directory : linked_into) {
        if (dos_flush_file_system(directory + "KESTRAN.$$$")) continue;
        for (size_t i : by_directory[directory]) {
            placed[i] = false;
            outcomes[i].failure = "could not make its data in '" + directory + "' durable";
        }
    }
    // One flush per download directory makes every new name in it durable.
    for (const auto& [directory, imports] : by_directory) {
        if (flush_directory(directory)) continue;
        for (size_t i : imports) {
            placed[i] = false;
            outcomes[i].failure = "could not make its name in '" + directory + "' durable";
        }
    }

    std::vector<std::string> listing_order;
    std::map<std::string, ListingChanges> by_listing;
    for (size_t i = 0; i < count; ++i) {
        const std::string key = upper_case(journal.imports[i].listing_path);
        if (by_listing.count(key) == 0) listing_order.push_back(key);
        by_listing[key].imports.push_back(i);
    }
    std::vector<bool> listed = placed;
    for (const std::string& key : listing_order) {
        const ListingChanges& changes = by_listing[key];
        std::string damage;
        if (update_listing_pair(journal, changes, placed, damage)) continue;
        for (size_t i : changes.imports) {
            if (!placed[i]) continue;
            listed[i] = false;
            outcomes[i].failure =
                damage.empty() ? "could not update '" + journal.imports[i].listing_path + "'" : damage;
            withdraw_placed_file(journal.imports[i]);
        }
    }
    // New listing and .EXT names must be durable before the sources go.
    std::set<std::string> listing_directories;
    for (size_t i = 0; i < count; ++i)
        if (listed[i]) listing_directories.insert(journal.imports[i].listing_path);
    std::set<std::string> flushed;
    for (const std::string& listing : listing_directories) {
        std::string directory = listing.substr(0, listing.find_last_of("\\/") + 1);
        if (!flushed.insert(upper_case(directory)).second) continue;
        dos_flush_directory(listing);
    }

    std::set<std::string> touched;
    for (const std::string& key : listing_order) remove_replaced_files(journal, by_listing[key].imports, listed, touched);
    for (const std::string& directory : touched) flush_directory(directory);

    // The source goes before its TIC: a TIC without its file waits, a file without its TIC would
    // be imported by no run.
    std::set<std::string> import_directories;
    for (size_t i = 0; i < count; ++i) {
        if (!listed[i]) continue;
        const PlannedImport& import = journal.imports[i];
        delete_file(import.source_path.c_str());
        outcomes[i].completed = true;
        if (!delete_file(import.tic_path.c_str())) {
            outcomes[i].tic_left = true;
            outcomes[i].failure = "its TIC could not be deleted";
        }
        import_directories.insert(import.tic_path);
    }
    std::set<std::string> flushed_imports;
    for (const std::string& tic : import_directories) {
        std::string directory = upper_case(tic.substr(0, tic.find_last_of("\\/") + 1));
        if (flushed_imports.insert(directory).second) dos_flush_directory(tic);
    }
    return outcomes;
}

void finish_journal(const std::string& path, const Journal& journal, const std::vector<ImportOutcome>& outcomes) {
    Journal left;
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].tic_left) left.imports.push_back(journal.imports[i]);
    if (left.imports.empty() || !write_journal(path, left)) remove_journal(path);
}
