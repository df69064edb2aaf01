#include "import/import_plan.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/bytes.h"
#include "host/host_config.h"
#include "host/listing_names.h"
#include "import/extract.h"
#include "import/file_ops.h"
#include "import/running_host.h"
#include "import/tic_description.h"
#include "import/tic_reader.h"
#include "platform/dos.h"
#include "platform/names.h"

namespace {

constexpr size_t kShortDescriptionLimit = 56;

std::string listing_form_of(const char* value) {
    std::vector<char> buffer(
        std::max(std::strlen(value) + 1, static_cast<size_t>(kListingNameSize)));
    std::memcpy(buffer.data(), value, std::strlen(value) + 1);
    listing_name(buffer.data());
    return std::string(buffer.data(), strnlen(buffer.data(), kUploadFileNameSize - 1));
}

// ": why" for a message, or nothing when there is no reason to give.
std::string reason_after(const std::string& why) {
    return why.empty() ? "" : ": " + console_safe(why);
}

// The listing's state, read once per chunk; nullptr when it cannot be read (why then says why,
// or nothing when the reason is a read error).
ListingState* listing_state(PassState& pass, const std::string& path, std::string& why) {
    const FoldedKey key = folded_key(path);
    auto found = pass.listings.find(key);
    if (found != pass.listings.end())
        return &found->second;
    ListingState state;
    state.path = path;
    state.lock_wait_seconds = pass.inputs.tuning.lock_wait_seconds;
    ListingIndex& index = listing_index(pass.indexes, path);
    if (!index_holds(index)) {
        if (!scan_listing_names(
                path, [](const char*) {}, state.count, {}, state.lock_wait_seconds, &why, &index))
            return nullptr;
    }
    if (index.known) {
        state.count = static_cast<int64_t>(index.names.size());
        state.index = &index;
    } else {
        // Read, but not sound enough to be kept: the names once more for this chunk alone.
        auto note = [&](const char* name12) { state.key_hashes.push_back(name_key_hash(name12)); };
        if (!scan_listing_names(path, note, state.count, {}, state.lock_wait_seconds, &why))
            return nullptr;
    }
    return &pass.listings.emplace(key, std::move(state)).first->second;
}

bool has_wildcards(const char* pattern) {
    return std::strpbrk(pattern, "*?") != nullptr;
}

// The entries a Replaces pattern takes out, in the listing's names: a plain name by its key, a
// pattern with wildcards by a walk of the listing. False when the listing cannot be read.
bool entries_matching_pattern(const TicRecord& tic, ListingState& state, int lock_wait_seconds,
                              std::vector<std::string>& matched) {
    for (const std::string& name : state.added)
        if (listing_name_matches(tic.replaces, name.c_str()))
            matched.push_back(name);
    if (!has_wildcards(tic.replaces)) {
        const std::string name = listing_form_of(tic.replaces);
        if (entries_with_key(state, name_key(name)) != 0)
            matched.push_back(name);
        return true;
    }
    int64_t count = 0;
    return scan_listing_names(
        state.path,
        [&](const char* name12) {
            if (listing_name_matches(tic.replaces, name12) &&
                state.removed.count(name_key(name12)) == 0)
                matched.push_back(name12);
        },
        count, {}, lock_wait_seconds);
}

// REPLACE and the area's ok_to_replace both on: the area's files may be replaced.
bool replace_allowed(const PassState& pass, const AreaEntry& area) {
    return pass.inputs.replace && area.ok_to_replace != 0;
}

// Why an import may not replace a file of its name.
std::string replace_refusal(const PassState& pass) {
    return pass.inputs.replace ? "its area's ok_to_replace is off" : "REPLACE is off";
}

// Which entries the import takes out: every one its Replaces pattern matches (where replacing is
// allowed) and one of its own name. An entry the chunk adds would be taken out of a listing it is
// not in yet: then the chunk goes first. Nothing when the TIC was set aside as a duplicate or kept.
Plan entries_replaced(PassState& pass, const TicFile& tic_file, const AreaEntry& area,
                      ListingState& state, const std::string& new_name,
                      std::vector<std::string>& replaced) {
    const TicRecord& tic = tic_file.tic;
    const bool allowed = replace_allowed(pass, area);
    bool replacing = allowed && std::strcmp(tic.replaces, "0") != 0 && tic.replaces[0] != '\0' &&
                     !tic.replaces_too_long;
    if (replacing && pattern_is_all_wildcards(tic.replaces)) {
        console_print("\003EReplaces '%s' names no file of its own: nothing is replaced.",
                      console_safe(tic.replaces).c_str());
        replacing = false;
    }
    const std::string new_key = name_key(new_name);
    if (state.chunk_keys.count(new_key) != 0)
        return Plan::conflict;
    for (const std::string& name : state.added)
        if (replacing && state.chunk_keys.count(name_key(name)) != 0 &&
            listing_name_matches(tic.replaces, name.c_str()))
            return Plan::conflict;
    if (replacing &&
        !entries_matching_pattern(tic, state, pass.inputs.tuning.lock_wait_seconds, replaced)) {
        keep_tic_for_sysop(pass, tic_file,
                           "its listing '" + console_safe(state.path) +
                               "' could not be read: " + dos_last_error_text());
        return Plan::not_planned;
    }
    bool listed_already = entries_with_key(state, new_key) != 0;
    for (const std::string& name : state.added)
        listed_already |= name_key(name) == new_key;
    // An entry of the new name that the pattern does not take out still goes: one name, one entry.
    for (const std::string& name : replaced)
        listed_already &= name_key(name) != new_key;
    if (listed_already && !allowed) {
        set_tic_aside(pass, tic_file, ".DUP",
                      console_quoted(tic.file) + " is listed already and " + replace_refusal(pass));
        return Plan::not_planned;
    }
    if (listed_already)
        replaced.push_back(new_name);
    return Plan::planned;
}

// A file of that name in the download path that no entry lists (the sysop's own) is overwritten
// only where replacing is allowed.
bool unlisted_file_in_the_way(PassState& pass, const TicFile& tic_file, const AreaEntry& area,
                              const std::string& download, const std::vector<std::string>& replaced,
                              const std::string& new_name, DosFile source) {
    const TicRecord& tic = tic_file.tic;
    if (replace_allowed(pass, area) || !file_exists((download + tic.file).c_str()))
        return false;
    // The incoming file itself, placed by an attempt that could not list it.
    if (dos_same_file(source, download + tic.file))
        return false;
    for (const std::string& name : replaced)
        if (name_key(name) == name_key(new_name))
            return false;
    set_tic_aside(pass, tic_file, ".DUP",
                  console_quoted(tic.file) + " is in " + console_quoted(download) +
                      " already and " + replace_refusal(pass));
    return true;
}

// Directories of DIRS.DAT may share a download path: a name another of them lists is a file there
// already, which this import would overwrite under that listing's entry. It is set aside as a
// duplicate, REPLACE or not (replacing it would take an entry out of a second listing).
Plan listed_beside(PassState& pass, const TicFile& tic_file, const DirectoryRecord& directory,
                   const std::string& download, const std::string& new_name) {
    const std::string key = name_key(new_name);
    for (const DirectoryRecord& other : pass.directories) {
        if (equal_ignoring_case(other.file_name, directory.file_name) ||
            folded_key(host_directory_path(pass.inputs.main_directory, other.download_path)) !=
                folded_key(download))
            continue;
        const std::string listing = pass.inputs.data_directory + other.file_name + ".dir";
        std::string why;
        ListingState* state = listing_state(pass, listing, why);
        if (state == nullptr) {
            keep_tic_for_sysop(pass, tic_file,
                               "the listing '" + console_safe(listing) + "' could not be read" +
                                   reason_after(why));
            return Plan::not_planned;
        }
        if (state->chunk_keys.count(key) != 0)
            return Plan::conflict;
        bool listed = entries_with_key(*state, key) != 0;
        for (const std::string& name : state->added)
            listed |= name_key(name) == key;
        if (listed) {
            set_tic_aside(pass, tic_file, ".DUP",
                          console_quoted(tic_file.tic.file) + " is listed in directory " +
                              console_quoted(other.file_name) + ", which shares its download path");
            return Plan::not_planned;
        }
    }
    return Plan::planned;
}

// Takes the replaced names out of the listing as the pass sees it.
void take_out(ListingState& state, const std::vector<std::string>& replaced) {
    std::set<std::string> keys;
    for (const std::string& name : replaced)
        keys.insert(name_key(name));
    for (const std::string& key : keys) {
        state.removed_entries += entries_with_key(state, key);
        state.removed.insert(key);
        std::erase_if(state.added, [&](const std::string& name) { return name_key(name) == key; });
    }
}

// The archiver's words, a screen line for each of its lines; one log line with " | " between. A
// flood (one line of 64 KiB, a listing of every member) is cut, and the log says so.
void show_archiver_words(PassState& pass, const TicFile& tic_file, const std::string& output) {
    const ArchiverWords words =
        archiver_words(output, kArchiverWordsLimit - pass.archiver_words_logged);
    pass.archiver_words_logged += words.bytes;
    std::string logged;
    for (const std::string& line : words.lines) {
        console_alert("%s", console_safe(line).c_str());
        logged += (logged.empty() ? "" : " | ") + line;
    }
    if (words.cut) {
        console_alert("(the archiver's output is cut here)");
        logged += (logged.empty() ? "[cut: " : " [cut: ") + std::to_string(output.size()) +
                  " bytes; a run logs at most " + std::to_string(kArchiverWordsLimit) +
                  " bytes of archivers' words, " + std::to_string(kArchiverLineLimit) +
                  " characters a line]";
    }
    if (!logged.empty())
        log_tic(pass, LogLevel::warning, tic_file, "archiver output: " + logged);
}

void show_description(PassState& pass, const TicFile& tic_file,
                      const ArchiveDescription& description) {
    const TicRecord& tic = tic_file.tic;
    if (description.trouble) {
        ++pass.counts.archiver_trouble;
        console_alert("\003E'%s': %s; the TIC's own description is used.",
                      console_safe(tic.file).c_str(), description.problem.c_str());
        log_tic(pass, LogLevel::error, tic_file,
                description.problem + "; the TIC's own description is used");
    } else if (!description.problem.empty()) {
        console_alert("\003E'%s': %s.", console_safe(tic.file).c_str(),
                      description.problem.c_str());
        log_tic(pass, LogLevel::warning, tic_file, description.problem);
    }
    if (!description.note.empty())
        log_tic(pass, LogLevel::info, tic_file, description.note);
    show_archiver_words(pass, tic_file, description.output);
    if (!description.trouble && !description.rest.empty())
        console_print("\003gRead in \003D%s \003gas extended description.", description.member);
}

UploadRecord build_record(const TicRecord& tic, const std::string& name12, int64_t size,
                          const ArchiveDescription& description, bool extended) {
    UploadRecord record{};
    copy_text(record.file_name, sizeof record.file_name, name12.c_str());
    // The field's all-ones means unknown: a file that does not fit it is listed at the largest size
    // it holds.
    record.size = size < 0 ? kUnknownUploadSize
                           : static_cast<uint32_t>(std::min<int64_t>(size, kUnknownUploadSize - 1));
    // Listed beside the description, the origin is read on callers' terminals too.
    std::string origin = tic.origin;
    blank_control_bytes(origin, false);
    copy_text(record.origin, sizeof record.origin, origin.c_str());
    copy_text(record.date, sizeof record.date, listing_date());
    if (!description.trouble && description.member != nullptr && !description.first_line.empty())
        copy_text(record.description, kShortDescriptionLimit + 1, description.first_line.c_str());
    else
        copy_text(record.description, sizeof record.description, tic.desc);  // cut to 58 characters
    // Callers read it on their terminals: a bell or an escape from the TIC or the DIZ is a blank.
    std::string description_text = record.description;
    blank_control_bytes(description_text, false);
    copy_text(record.description, sizeof record.description, description_text.c_str());
    record.upload_time = static_cast<uint32_t>(dos_time());
    if (extended)
        record.flags |= kExtendedDescriptionFlag;
    return record;
}

void show_planned(const PlannedImport& import, const AreaEntry& area) {
    std::string replaced;
    for (const std::string& name : import.replaced)
        replaced += (replaced.empty() ? "" : ", ") + console_safe(name_key(name));
    console_print("\003GWould import '%s' into area %s (directory %s, '%s') as \"%s\"%s%s.\n",
                  console_safe(import.file_name).c_str(), console_safe(area.tag).c_str(),
                  console_safe(area.directory_name).c_str(),
                  console_safe(import.download_directory).c_str(),
                  console_safe(import.record.description).c_str(),
                  replaced.empty() ? "" : ", replacing ", replaced.c_str());
}

}  // namespace

void clear_chunk(PassState& pass) {
    for (DosFile file : pass.chunk_source_files)
        dos_close(file);
    pass.chunk_source_files.clear();
    pass.chunk.imports.clear();
    pass.chunk_tic_names.clear();
    pass.chunk_areas.clear();
    pass.chunk_long_names.clear();
    pass.chunk_sources.clear();
}

void carry_left_imports(PassState& pass, const Journal& journal,
                        const std::vector<ImportOutcome>& outcomes) {
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i].left_in_journal)
            continue;
        pass.carried.push_back(journal.imports[i]);
        pass.completed_first.insert(folded_key(journal.imports[i].tic_path));
    }
}

void commit_chunk(PassState& pass) {
    if (pass.chunk.imports.empty())
        return;
    if (pass.inputs.dry_run) {
        // Nothing is carried out: the listings as the pass sees them go on with the chunk's
        // changes.
        for (auto& [path, state] : pass.listings)
            state.chunk_keys.clear();
        clear_chunk(pass);
        return;
    }
    const std::string journal = journal_path(pass.inputs.data_directory);
    // The imports an earlier chunk left in the journal stay in every one written after it.
    Journal written = pass.chunk;
    written.imports.insert(written.imports.end(), pass.carried.begin(), pass.carried.end());
    if (!write_journal(journal, written)) {
        const std::string failure =
            "the journal '" + journal + "' could not be written: " + dos_last_error_text();
        for (size_t i = 0; i < pass.chunk.imports.size(); ++i)
            report_outcome(pass, i, ImportOutcome{.failure = failure});
    } else {
        pass.committed_any = true;
        ListingUpdateOptions options = listing_options(pass.inputs);
        options.indexes = &pass.indexes;
        std::vector<ImportOutcome> outcomes =
            apply_chunk(pass.chunk, pass.chunk_source_files, options);
        tell_host_of_imports(pass, pass.chunk, outcomes);
        for (size_t i = 0; i < outcomes.size(); ++i)
            report_outcome(pass, i, outcomes[i]);
        finish_journal(journal, pass.chunk, outcomes, pass.carried);
        carry_left_imports(pass, pass.chunk, outcomes);
    }
    pass.listings.clear();
    clear_chunk(pass);
}

Plan plan_import(PassState& pass, const TicFile& tic_file, const Placement& placement) {
    const TicRecord& tic = tic_file.tic;
    const DirectoryRecord& directory = *placement.directory;
    if (pass.chunk_sources.count(folded_key(placement.source)) != 0)
        return Plan::conflict;
    const std::string download =
        host_directory_path(pass.inputs.main_directory, directory.download_path);
    // A download path is looked for once a run; one that goes later fails its placement instead.
    const bool known = pass.download_directories_found.count(folded_key(download)) != 0;
    if (!known && !download.empty() && dos_directory_exists(download))
        pass.download_directories_found.insert(folded_key(download));
    else if (!known) {
        keep_tic_for_sysop(pass, tic_file,
                           "its download path '" +
                               console_safe(download.empty() ? directory.download_path : download) +
                               "' does not exist");
        return Plan::not_planned;
    }
    const std::string base = pass.inputs.data_directory + directory.file_name;
    const std::string listing_path = base + ".dir";
    std::string why;
    ListingState* state = listing_state(pass, listing_path, why);
    if (state == nullptr) {
        keep_tic_for_sysop(pass, tic_file,
                           "its listing '" + console_safe(listing_path) + "' could not be read" +
                               reason_after(why));
        return Plan::not_planned;
    }
    const std::string new_name = listing_form_of(tic.file);
    std::vector<std::string> replaced;
    Plan plan = entries_replaced(pass, tic_file, *placement.area, *state, new_name, replaced);
    if (plan == Plan::planned)
        plan = listed_beside(pass, tic_file, directory, download, new_name);
    if (plan != Plan::planned)
        return plan;
    if (unlisted_file_in_the_way(pass, tic_file, *placement.area, download, replaced, new_name,
                                 placement.file))
        return Plan::not_planned;
    int64_t listed =
        state->count - state->removed_entries + static_cast<int64_t>(state->added.size());
    if (directory.max_files != 0 && replaced.empty() && listed >= directory.max_files) {
        ++pass.counts.full;
        keep_tic(pass, tic_file,
                 "directory '" + console_safe(directory.file_name) + "' is full (" +
                     std::to_string(listed) + " of " + std::to_string(directory.max_files) +
                     " files)",
                 LogLevel::warning);
        return Plan::not_planned;
    }

    DescriptionReading how;
    how.reading = pass.inputs.archive_reading;
    how.open_archive = placement.file;
    ArchiveDescription description = extract_description(pass.inputs.archivers, placement.source,
                                                         tic.file, pass.scratch_parent, how);
    if (description.interrupted)
        return Plan::not_planned;  // the run ends: the TIC and its file wait for the next one
    if (!description.unreadable.empty()) {
        keep_tic_for_sysop(pass, tic_file, description.unreadable);
        return Plan::not_planned;
    }
    show_description(pass, tic_file, description);
    // An archiver reads the archive by its name: a description of whatever else was put there
    // meanwhile is no description of this file. One read from the open file is its own.
    if (description.read_by_name && !dos_same_file(placement.file, placement.source)) {
        ++pass.counts.waiting;
        keep_tic(pass, tic_file, "its file was replaced while its description was read",
                 LogLevel::warning);
        return Plan::not_planned;
    }
    const std::string ext_text = extended_description(tic, description);
    const bool extended = !ext_text.empty();
    PlannedImport import;
    import.tic_path = tic_file.path;
    import.source_path = placement.source;
    import.download_directory = download;
    import.file_name = tic.file;
    import.listing_path = listing_path;
    import.ext_path = base + ".ext";
    import.record = build_record(tic, new_name, placement.size, description, extended);
    import.has_ext_text = extended;
    if (extended)
        import.ext_text = ext_text;
    import.replaced = replaced;
    import.source = placement.recorded;
    import.tic = {true, tic_file.identity.size, tic_file.crc, tic_file.identity.device,
                  tic_file.identity.inode};

    take_out(*state, replaced);
    state->added.push_back(new_name);
    state->chunk_keys.insert(name_key(new_name));
    pass.chunk_sources.insert(folded_key(placement.source));
    pass.chunk_source_files.push_back(placement.file);
    pass.file_owners.emplace(folded_key(placement.source), tic_file.name);
    if (pass.inputs.dry_run)
        show_planned(import, *placement.area);
    pass.chunk.imports.push_back(std::move(import));
    pass.chunk_tic_names.push_back(tic_file.name);
    pass.chunk_areas.push_back(tic.area);
    pass.chunk_long_names.push_back(noted_long_name(tic));
    return Plan::planned;
}
