#include "import/import_pass.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/bytes.h"
#include "host/directory.h"
#include "host/listing.h"
#include "host/listing_names.h"
#include "import/area_lookup.h"
#include "import/crc32.h"
#include "import/extract.h"
#include "import/file_ops.h"
#include "import/journal.h"
#include "import/tic_checks.h"
#include "import/tic_reader.h"
#include "import/transaction.h"
#include "platform/dos.h"
#include "run/command_line.h"
#include "run/host_config.h"
#include "run/run_log.h"
#include "run/settings.h"

const char* const kVersionText = KESTRAN_VERSION_TEXT;
PassTuning pass_tuning;

namespace {

constexpr int kSummaryPauseSeconds = 3;
constexpr int64_t kHoldSeconds = 14 * 24 * 60 * 60;  // how long a TIC waits for its file
constexpr size_t kBannerRuleLength = 77;
constexpr size_t kShortDescriptionLimit = 56;

// Code page 437 double-line box characters.
constexpr char kBoxTopLeft = '\xC9';
constexpr char kBoxTopRight = '\xBB';
constexpr char kBoxBottomLeft = '\xC8';
constexpr char kBoxBottomRight = '\xBC';
constexpr char kBoxHorizontal = '\xCD';

void show_banner() {
    std::string rule(kBannerRuleLength, kBoxHorizontal);
    console_print("\003h%c%s%c", kBoxTopLeft, rule.c_str(), kBoxTopRight);
    console_print(
        "\272       \003CKESTRAN Fidonet File Import Utility V%6.6s for WWIV BBS "
        "Systems\003h      \272",
        kVersionText);
    console_print("%c%s%c", kBoxBottomLeft, rule.c_str(), kBoxBottomRight);
}

void show_summary(const std::string& tic_name) {
    std::string replaces = tic.replaces[0] == '0' ? "None." : console_safe(tic.replaces);
    console_print(
        "\n\003cArea    \003H: \003C%-8.8s                     Import Dir \003H: "
        "\003c'\003C%s\003c'",
        console_safe(tic.area).c_str(), settings.import_directory);
    console_print(
        "\003cOrigin  \003H: \003C%-15.15s              Processing \003H: "
        "\003c'\003C%-13.13s\003c'",
        console_safe(tic.origin).c_str(), console_safe(tic_name).c_str());
    console_print("\003cFrom    \003H: \003C%-15.15s", console_safe(tic.from).c_str());
    console_print("\003cReplaces\003H: \003C%-13.13s", replaces.c_str());
    console_print("\003cFile    \003H: \003C%-13.13s", console_safe(tic.file).c_str());
    console_print("\003cDesc    \003H: \003C%-56.56s\003h\n", console_safe(tic.desc).c_str());
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_case(std::string text) {
    for (char& c : text) c = ascii_upper(c);
    return text;
}

// Listing names compared as the host's lister shows them: padding and case do not matter.
std::string name_key(const std::string& name12) {
    std::string key;
    for (char c : name12)
        if (c != ' ' && c != '\0') key += ascii_upper(c);
    return key;
}

// The TIC being handled: its name as the search found it and its path.
struct TicFile {
    std::string name;
    std::string path;
};

// One listing as the chunk sees it: the names on disk, and what the chunk's imports take out and add.
struct ListingState {
    ListingIndex index;
    std::set<std::string> removed;   // name keys
    int64_t removed_entries = 0;
    std::vector<std::string> added;  // 12-character names
};

struct PassState {
    PassCounts counts;
    std::string import_directory;
    std::string data_directory;
    std::string scratch;
    bool directory_table_readable = false;
    std::vector<DirectoryRecord> directories;
    Journal chunk;
    std::vector<std::string> chunk_tic_names;
    std::vector<std::string> chunk_areas;
    std::set<std::string> chunk_sources;  // upper-cased source paths
    std::map<std::string, ListingState> listings;  // by upper-cased listing path
    bool committed_any = false;
};

PassState pass;

bool dry_run() { return run_options.dry_run; }

void log_tic(LogLevel level, const TicFile& tic_file, const std::string& text) {
    if (!dry_run()) log_event(level, tic_file.name, tic.file, tic.area, text);
}

// The TIC is gone; its file stays where it is.
bool consume(const TicFile& tic_file) { return dry_run() || delete_file(tic_file.path.c_str()); }

// Renames the TIC to its base name with the extension (replacing a file of that name), so that
// the search for TICs never finds it again; its file stays where it is.
void set_aside(const TicFile& tic_file, const char* extension, const std::string& reason) {
    ++pass.counts.set_aside;
    std::string base = tic_file.name.substr(0, tic_file.name.rfind('.'));
    std::string aside_name = base + extension;
    if (dry_run()) {
        console_alert("\003EWould set TIC '%s' aside as '%s': %s.\n", console_safe(tic_file.name).c_str(),
                      console_safe(aside_name).c_str(), reason.c_str());
        return;
    }
    std::string aside_path = pass.import_directory + aside_name;
    bool renamed = dos_rename(tic_file.path, aside_path);
    const char* outcome = renamed ? "Renamed to" : "Could not rename it to";
    console_alert("\003ETIC '%s' refused: %s. %s '%s', NOT uploaded!\n", console_safe(tic_file.name).c_str(),
                  reason.c_str(), outcome, console_safe(aside_name).c_str());
    log_tic(LogLevel::error, tic_file, "set aside as " + aside_name + ": " + reason);
}

// The TIC stays where it is, to be read again by the next run.
void keep(const TicFile& tic_file, const std::string& reason, LogLevel level) {
    if (dry_run())
        console_print("\003EWould keep TIC '%s' for a later run: %s.\n", console_safe(tic_file.name).c_str(),
                      reason.c_str());
    else if (level == LogLevel::error)
        console_alert("\003ETIC '%s' kept for a later run: %s.\n", console_safe(tic_file.name).c_str(),
                      reason.c_str());
    else
        console_print("\003ETIC '%s' kept for a later run: %s.\n", console_safe(tic_file.name).c_str(),
                      reason.c_str());
    log_tic(level, tic_file, "kept for a later run: " + reason);
}

// Kept because the sysop has to act: the settings, the host's files or the disk.
void keep_for_sysop(const TicFile& tic_file, const std::string& reason) {
    ++pass.counts.kept;
    keep(tic_file, reason, LogLevel::error);
}

// A TIC whose file has not (wholly) arrived waits for a later run, but not for ever: 14 days from
// its arrival here (its inode change time; mailers set the modification time to the sender's).
void hold(const TicFile& tic_file, const std::string& reason) {
    int64_t arrived = dos_file_change_time(tic_file.path);
    if (arrived >= 0 && dos_time() - arrived > kHoldSeconds) {
        ++pass.counts.refused;
        if (dry_run()) {
            console_print("\003EWould delete TIC '%s': it waited more than 14 days for its file.\n",
                          console_safe(tic_file.name).c_str());
            return;
        }
        consume(tic_file);
        console_alert("\003ETIC '%s' waited more than 14 days for its file, deleted.\n",
                      console_safe(tic_file.name).c_str());
        log_tic(LogLevel::warning, tic_file, "deleted: waited more than 14 days for its file");
        return;
    }
    ++pass.counts.waiting;
    keep(tic_file, reason, LogLevel::info);
}

// The size of the incoming file, or -1 when there is none (hidden files count).
int64_t incoming_size(const std::string& source) {
    std::vector<DosDirectoryEntry> found = dos_find(source, kDosHidden);
    return found.empty() ? -1 : found.front().size;
}

// A directory given as a DOS path ending in a backslash: every component of it is there.
bool directory_exists(const std::string& directory) { return !dos_host_path(directory + "KESTRAN.$$$").empty(); }

std::string hex_crc(uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08" PRIX32, crc);
    return text;
}

void refuse_file_name(const TicFile& tic_file) {
    ++pass.counts.refused;
    std::string file = console_safe(tic.file);
    if (dry_run()) {
        console_print("\003EWould delete TIC '%s': its file name '%s' is refused.\n",
                      console_safe(tic_file.name).c_str(), file.c_str());
        return;
    }
    consume(tic_file);
    console_alert("\003EFile name '%s' refused, NOT uploaded!\n", file.c_str());
    log_tic(LogLevel::error, tic_file, "deleted: the file name is refused");
}

// An area this BBS does not carry: the TIC and its file are deleted.
void discard_not_carried(const TicFile& tic_file, const std::string& source) {
    ++pass.counts.not_carried;
    std::string area = console_safe(tic.area);
    if (dry_run()) {
        console_print("Would delete TIC '%s' and file '%s': no directory is set for area '%s'.\n",
                      console_safe(tic_file.name).c_str(), console_safe(tic.file).c_str(), area.c_str());
        return;
    }
    if (consume(tic_file)) delete_file(source.c_str());
    console_print("\003ENo WWIV directory specified for '%s' Area!", area.c_str());
    console_print("File '%s' NOT uploaded!\n", console_safe(tic.file).c_str());
    log_tic(LogLevel::info, tic_file, "area not carried here: TIC and file deleted");
}

// ---- the chunk --------------------------------------------------------------------------------

// The directory's name as DIRS.DAT gives it: the listing's name without its extension.
std::string directory_of_listing(const std::string& listing_path) {
    size_t start = listing_path.find_last_of("\\/") + 1;
    return listing_path.substr(start, listing_path.rfind('.') - start);
}

void report_outcome(size_t index, const ImportOutcome& outcome) {
    const PlannedImport& import = pass.chunk.imports[index];
    TicFile tic_file{pass.chunk_tic_names[index], import.tic_path};
    std::string file = console_safe(import.file_name);
    if (outcome.completed) {
        ++pass.counts.imported;
        console_print("\003GFile '%s' Uploaded.\n", file.c_str());
        log_event(LogLevel::info, tic_file.name, import.file_name, pass.chunk_areas[index],
                  "imported into " + directory_of_listing(import.listing_path) + ", " + import.download_directory);
        if (!outcome.failure.empty()) {
            console_alert("\003ETIC '%s': %s; its file was imported (the next run deletes it).\n",
                          console_safe(tic_file.name).c_str(), outcome.failure.c_str());
            log_event(LogLevel::warning, tic_file.name, import.file_name, pass.chunk_areas[index], outcome.failure);
        }
        return;
    }
    ++pass.counts.kept;
    console_alert("\003ETIC '%s' kept for a later run: %s.\n", console_safe(tic_file.name).c_str(),
                  outcome.failure.c_str());
    log_event(LogLevel::error, tic_file.name, import.file_name, pass.chunk_areas[index],
              "kept for a later run: " + outcome.failure);
}

void clear_chunk() {
    pass.chunk.imports.clear();
    pass.chunk_tic_names.clear();
    pass.chunk_areas.clear();
    pass.chunk_sources.clear();
}

// The chunk's imports as one transaction: journaled, carried out, the journal removed. The
// listings are read afresh for the next chunk.
void commit_chunk() {
    if (pass.chunk.imports.empty()) return;
    if (dry_run()) {
        for (auto& [path, state] : pass.listings) {
            std::vector<std::string> names;
            for (const std::string& name : state.index.names)
                if (state.removed.count(name_key(name)) == 0) names.push_back(name);
            names.insert(names.end(), state.added.begin(), state.added.end());
            state.index.count = static_cast<int64_t>(names.size());
            state.index.names = names;
            state.removed.clear();
            state.removed_entries = 0;
            state.added.clear();
        }
        clear_chunk();
        return;
    }
    const std::string journal = journal_path(pass.data_directory);
    if (!write_journal(journal, pass.chunk)) {
        for (size_t i = 0; i < pass.chunk.imports.size(); ++i)
            report_outcome(i, ImportOutcome{false, false, "the journal '" + journal + "' could not be written"});
    } else {
        pass.committed_any = true;
        std::vector<ImportOutcome> outcomes = apply_chunk(pass.chunk);
        for (size_t i = 0; i < outcomes.size(); ++i) report_outcome(i, outcomes[i]);
        finish_journal(journal, pass.chunk, outcomes);
    }
    pass.listings.clear();
    clear_chunk();
}

// ---- one import --------------------------------------------------------------------------------

std::string listing_form_of(const char* value) {
    std::vector<char> buffer(std::max(std::strlen(value) + 1, static_cast<size_t>(kListingNameSize)));
    std::memcpy(buffer.data(), value, std::strlen(value) + 1);
    listing_name(buffer.data());
    return std::string(buffer.data(), strnlen(buffer.data(), kUploadFileNameSize - 1));
}

ListingState* listing_state(const std::string& path) {
    const std::string key = upper_case(path);
    auto found = pass.listings.find(key);
    if (found != pass.listings.end()) return &found->second;
    ListingState state;
    if (!read_listing_index(path, state.index)) return nullptr;
    return &pass.listings.emplace(key, std::move(state)).first->second;
}

enum class Plan { planned, conflict, not_planned };

struct Placement {
    const AreaEntry* area;
    const DirectoryRecord* directory;
    std::string source;
};

// Which entries the import takes out: every one its Replaces pattern matches (with REPLACE on)
// and one of its own name. An entry the chunk added already would be taken out of a listing it is
// not in yet: then the chunk goes first. Nothing when the TIC was set aside as a duplicate.
Plan entries_replaced(const TicFile& tic_file, ListingState& state, const std::string& new_name,
                      std::vector<std::string>& replaced) {
    bool replacing = settings.replace_setting != 0 && std::strcmp(tic.replaces, "0") != 0 &&
                     tic.replaces[0] != '\0' && !tic.replaces_too_long;
    if (replacing && pattern_is_all_wildcards(tic.replaces)) {
        console_print("\003EReplaces '%s' names no file of its own: nothing is replaced.",
                      console_safe(tic.replaces).c_str());
        replacing = false;
    }
    const std::string new_key = name_key(new_name);
    for (const std::string& added : state.added)
        if (name_key(added) == new_key || (replacing && listing_name_matches(tic.replaces, added.c_str())))
            return Plan::conflict;
    bool same_name = false;
    for (const std::string& name : state.index.names) {
        const std::string key = name_key(name);
        if (state.removed.count(key) != 0) continue;
        if (replacing && listing_name_matches(tic.replaces, name.c_str()))
            replaced.push_back(name);
        else if (key == new_key)
            same_name = true;
    }
    if (same_name && settings.replace_setting == 0) {
        set_aside(tic_file, ".DUP", "'" + console_safe(tic.file) + "' is listed already and REPLACE is off");
        return Plan::not_planned;
    }
    if (same_name) replaced.push_back(new_name);
    return Plan::planned;
}

// A file of that name in the download path that no entry lists (the sysop's own) is overwritten
// only with REPLACE on.
bool unlisted_file_in_the_way(const TicFile& tic_file, const std::string& download,
                              const std::vector<std::string>& replaced, const std::string& new_name) {
    if (settings.replace_setting != 0 || !file_exists((download + tic.file).c_str())) return false;
    for (const std::string& name : replaced)
        if (name_key(name) == name_key(new_name)) return false;
    set_aside(tic_file, ".DUP",
              "'" + console_safe(tic.file) + "' is in '" + console_safe(download) + "' already and REPLACE is off");
    return true;
}

int64_t entries_matching(const ListingState& state, const std::vector<std::string>& replaced) {
    std::set<std::string> keys;
    for (const std::string& name : replaced) keys.insert(name_key(name));
    int64_t count = 0;
    for (const std::string& name : state.index.names)
        if (keys.count(name_key(name)) != 0 && state.removed.count(name_key(name)) == 0) ++count;
    return count;
}

void show_description(const TicFile& tic_file, const ArchiveDescription& description) {
    if (description.trouble) {
        ++pass.counts.archiver_trouble;
        console_alert("\003E'%s': %s; the TIC's own description is used.", console_safe(tic.file).c_str(),
                      description.problem.c_str());
        log_tic(LogLevel::error, tic_file, description.problem + "; the TIC's own description is used");
    } else if (!description.problem.empty()) {
        console_alert("\003E'%s': %s.", console_safe(tic.file).c_str(), description.problem.c_str());
        log_tic(LogLevel::warning, tic_file, description.problem);
    }
    if (!description.output.empty()) {
        console_alert("%s", console_safe(description.output).c_str());
        log_tic(LogLevel::warning, tic_file, "archiver output: " + description.output);
    }
    if (!description.trouble && !description.rest.empty())
        console_print("\003gRead in \003D%s \003gas extended description.", description.member);
}

UploadRecord build_record(const std::string& name12, const std::string& source,
                          const ArchiveDescription& description, bool extended) {
    UploadRecord record{};
    copy_text(record.file_name, sizeof record.file_name, name12.c_str());
    int64_t size = incoming_size(source);
    record.size = size < 0 ? kUnknownUploadSize : static_cast<uint32_t>(size);
    copy_text(record.origin, sizeof record.origin, tic.origin);
    copy_text(record.date, sizeof record.date, listing_date());
    if (!description.trouble && description.member != nullptr && !description.first_line.empty())
        copy_text(record.description, kShortDescriptionLimit + 1, description.first_line.c_str());
    else
        copy_text(record.description, sizeof record.description, tic.desc);  // cut to 58 characters
    record.upload_time = static_cast<uint32_t>(dos_time());
    if (extended) record.flags |= kExtendedDescriptionFlag;
    return record;
}

void show_planned(const PlannedImport& import, const AreaEntry& area) {
    std::string replaced;
    for (const std::string& name : import.replaced) replaced += (replaced.empty() ? "" : ", ") + console_safe(name);
    console_print("\003GWould import '%s' into area %s (directory %s, '%s') as \"%s\"%s%s.\n",
                  console_safe(import.file_name).c_str(), console_safe(area.tag).c_str(),
                  console_safe(area.directory_name).c_str(), console_safe(import.download_directory).c_str(),
                  console_safe(import.record.description).c_str(), replaced.empty() ? "" : ", replacing ",
                  replaced.c_str());
}

Plan plan_import(const TicFile& tic_file, const Placement& placement) {
    const DirectoryRecord& directory = *placement.directory;
    if (pass.chunk_sources.count(upper_case(placement.source)) != 0) return Plan::conflict;
    const std::string download = host_directory_path(directory.download_path);
    if (download.empty() || !directory_exists(download)) {
        keep_for_sysop(tic_file, "its download path '" + console_safe(download.empty() ? directory.download_path : download) +
                                     "' does not exist");
        return Plan::not_planned;
    }
    const std::string base = pass.data_directory + directory.file_name;
    const std::string listing_path = base + ".dir";
    ListingState* state = listing_state(listing_path);
    if (state == nullptr) {
        keep_for_sysop(tic_file, "its listing '" + console_safe(listing_path) + "' could not be read");
        return Plan::not_planned;
    }
    const std::string new_name = listing_form_of(tic.file);
    std::vector<std::string> replaced;
    Plan plan = entries_replaced(tic_file, *state, new_name, replaced);
    if (plan != Plan::planned) return plan;
    if (unlisted_file_in_the_way(tic_file, download, replaced, new_name)) return Plan::not_planned;
    int64_t listed = state->index.count - state->removed_entries + static_cast<int64_t>(state->added.size());
    if (directory.max_files != 0 && replaced.empty() && listed >= directory.max_files) {
        ++pass.counts.waiting;
        keep(tic_file, "directory '" + console_safe(directory.file_name) + "' is full (" + std::to_string(listed) +
                           " of " + std::to_string(directory.max_files) + " files)",
             LogLevel::warning);
        return Plan::not_planned;
    }

    ArchiveDescription description = extract_description(placement.source, tic.file, pass.scratch);
    show_description(tic_file, description);
    const bool extended = !description.trouble && !description.rest.empty();
    PlannedImport import;
    import.tic_path = tic_file.path;
    import.source_path = placement.source;
    import.download_directory = download;
    import.file_name = tic.file;
    import.listing_path = listing_path;
    import.ext_path = base + ".ext";
    import.record = build_record(new_name, placement.source, description, extended);
    import.has_ext_text = extended;
    if (extended) import.ext_text = description.rest;
    import.replaced = replaced;

    state->removed_entries += entries_matching(*state, replaced);
    for (const std::string& name : replaced) state->removed.insert(name_key(name));
    state->added.push_back(new_name);
    pass.chunk_sources.insert(upper_case(placement.source));
    if (dry_run()) show_planned(import, *placement.area);
    pass.chunk.imports.push_back(std::move(import));
    pass.chunk_tic_names.push_back(tic_file.name);
    pass.chunk_areas.push_back(tic.area);
    return Plan::planned;
}

// The area has a directory: the file is imported once it is complete and sound.
Plan import_when_complete(const TicFile& tic_file, const Placement& placement) {
    std::string file = console_safe(tic.file);
    int64_t size = incoming_size(placement.source);
    if (size < 0 || (tic.has_size && size < tic.size)) {
        console_print("\003EFile '%s' Doesn't exist NOT uploaded!\n", file.c_str());
        if (size < 0)
            hold(tic_file, "its file is not there yet");
        else
            hold(tic_file, "its file has " + std::to_string(size) + " of " + std::to_string(tic.size) + " bytes");
        return Plan::not_planned;
    }
    if (tic.has_crc) {
        std::optional<uint32_t> crc = crc32_of_file(placement.source);
        if (!crc) {
            keep_for_sysop(tic_file, "its file could not be read");
            return Plan::not_planned;
        }
        if (!tic.crc_valid) {
            set_aside(tic_file, ".BAD", "its Crc value is no CRC-32");
            return Plan::not_planned;
        }
        if (*crc != tic.crc) {
            set_aside(tic_file, ".BAD",
                      "CRC of '" + file + "' is " + hex_crc(*crc) + ", the TIC says " + hex_crc(tic.crc));
            return Plan::not_planned;
        }
    }
    return plan_import(tic_file, placement);
}

Plan act_on_tic(const TicFile& tic_file) {
    if (std::optional<std::string> refusal = link_refusal()) {
        set_aside(tic_file, ".SEC", *refusal);
        return Plan::not_planned;
    }
    if (!is_acceptable_file_name(tic.file)) {
        refuse_file_name(tic_file);
        return Plan::not_planned;
    }
    const std::string source = pass.import_directory + tic.file;
    // An Area value cut to fit its field could name some other area.
    const AreaEntry* area = tic.area_too_long ? nullptr : find_area_entry(tic.area);
    if (area == nullptr) {
        discard_not_carried(tic_file, source);
        return Plan::not_planned;
    }
    if (!pass.directory_table_readable) {
        console_alert("Cannot open '%sDIRS.DAT'", console_safe(pass.data_directory).c_str());
        keep_for_sysop(tic_file, "DIRS.DAT could not be read");
        return Plan::not_planned;
    }
    const DirectoryRecord* directory =
        area->directory_name[0] == '\0' ? nullptr : find_directory(pass.directories, area->directory_name);
    if (directory == nullptr) {
        keep_for_sysop(tic_file, "area '" + console_safe(area->tag) + "' names directory '" +
                                     console_safe(area->directory_name) + "', which DIRS.DAT does not hold");
        return Plan::not_planned;
    }
    return import_when_complete(tic_file, {area, directory, source});
}

// Reads the TIC, shows it and acts on what it said. A TIC that cannot be opened or read whole is
// left alone for a later run (acted on, half a TIC could send its file to the wrong place or
// nowhere).
void process_tic(const std::string& tic_name) {
    TicFile tic_file{tic_name, pass.import_directory + tic_name};
    DosTextStream stream;
    stream.file = dos_open_read(tic_file.path);
    if (stream.file == kNoFile) return;
    read_tic(stream);
    dos_close(stream.file);
    if (stream.failed) return;

    ++pass.counts.tics;
    show_summary(tic_name);
    dos_pause(kSummaryPauseSeconds);
    // A TIC in conflict with the chunk (the same file, or a name the chunk adds) waits for the
    // chunk to be carried out and is then decided afresh.
    if (act_on_tic(tic_file) == Plan::conflict) {
        commit_chunk();
        act_on_tic(tic_file);
    }
    if (pass.chunk.imports.size() >= pass_tuning.chunk_size) commit_chunk();
}

// A journal left by a run that did not finish: its imports are completed before anything else.
bool complete_unfinished_imports() {
    const std::string path = journal_path(pass.data_directory);
    Journal journal;
    switch (read_journal(path, journal)) {
    case JournalState::absent:
        return true;
    case JournalState::damaged:
        ++pass.counts.kept;
        console_alert("\003EThe journal '%s' of an earlier run cannot be read; nothing is done until it is "
                      "looked at.\n",
                      console_safe(path).c_str());
        if (!dry_run()) log_event(LogLevel::error, "", "", "", "the journal " + path + " cannot be read; nothing done");
        return false;
    case JournalState::present:
        break;
    }
    if (dry_run()) {
        console_print("\003EAn earlier run left %zu import(s) unfinished; a real run completes them first.\n",
                      journal.imports.size());
        return true;
    }
    console_print("\003hCompleting %zu import(s) an earlier run left unfinished.", journal.imports.size());
    pass.chunk = journal;
    for (const PlannedImport& import : journal.imports) {
        std::string tic_name = import.tic_path.substr(import.tic_path.find_last_of("\\/") + 1);
        pass.chunk_tic_names.push_back(tic_name);
        pass.chunk_areas.push_back("");
    }
    std::vector<ImportOutcome> outcomes = apply_chunk(journal);
    for (size_t i = 0; i < outcomes.size(); ++i) report_outcome(i, outcomes[i]);
    finish_journal(path, journal, outcomes);
    pass.committed_any = true;
    clear_chunk();
    return true;
}

void start_pass() {
    pass = PassState{};
    // A relative import directory starts from the BBS's main directory, as the host's own paths do.
    pass.import_directory = host_directory_path(settings.import_directory);
    pass.data_directory = host_config.data_directory;
    pass.scratch = pass.data_directory + "KESTRAN.TMP\\";
    pass.directory_table_readable = read_directory_table(pass.data_directory + "DIRS.DAT", pass.directories);
}

void visit_tics() {
    if (!dry_run()) {
        dos_remove_directory_tree(pass.scratch);
        dos_remove_stale_replacements(pass.data_directory);
    }
    if (!complete_unfinished_imports()) return;
    std::vector<DosDirectoryEntry> tics = dos_find(pass.import_directory + "*.TIC", 0);
    if (tics.empty()) show_banner();
    for (const DosDirectoryEntry& entry : tics) {
        show_banner();
        process_tic(entry.name);
    }
    commit_chunk();
    // The last journal's removal, made durable once for the run.
    if (pass.committed_any) dos_flush_directory(journal_path(pass.data_directory));
}

}  // namespace

PassCounts process_tics() {
    start_pass();
    if (!directory_exists(pass.import_directory)) {
        ++pass.counts.kept;
        console_alert("\003EThe import directory '%s' does not exist; nothing was done.\n",
                      console_safe(pass.import_directory).c_str());
        log_event(LogLevel::error, "", "", "", "the import directory " + pass.import_directory + " does not exist");
        return pass.counts;
    }
    DosDirectoryLock lock;
    DosLockResult locked = dos_lock_directories(
        {pass.import_directory, pass.data_directory}, pass_tuning.lock_wait_seconds, [] {
            console_alert("\003EAnother KESTRAN run is working on these directories; waiting for it "
                          "(at most %d minutes).",
                          pass_tuning.lock_wait_seconds / 60);
        },
        lock);
    if (locked != DosLockResult::locked) {
        pass.counts.lock_timed_out = locked == DosLockResult::timed_out;
        if (!pass.counts.lock_timed_out) ++pass.counts.kept;
        console_alert(locked == DosLockResult::timed_out
                          ? "\003EThe other run did not finish in time; nothing was done.\n"
                          : "\003EThe import and data directories could not be locked; nothing was done.\n");
        return pass.counts;
    }
    visit_tics();
    dos_unlock_directories(lock);
    console_print("\n\003hNo more TIC's to process.\n");
    return pass.counts;
}
