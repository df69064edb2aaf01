#include "import/import_pass.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/directory.h"
#include "host/host_config.h"
#include "host/host_json.h"
#include "import/area_lookup.h"
#include "import/crc32.h"
#include "import/import_plan.h"
#include "import/journal.h"
#include "import/pass_state.h"
#include "import/renamed_copies.h"
#include "import/running_host.h"
#include "import/tic_checks.h"
#include "import/tic_reader.h"
#include "import/transaction.h"
#include "platform/dos.h"
#include "platform/names.h"

const char* const kVersionText = KESTRAN_VERSION_TEXT;

namespace {

constexpr int kSummaryPauseSeconds = 3;
constexpr size_t kBannerRuleLength = 77;
constexpr int64_t kNodeWaitWarningSeconds = 24 * 60 * 60;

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

void show_summary(const PassState& pass, const std::string& tic_name, const TicRecord& tic) {
    std::string replaces = tic.replaces[0] == '0' ? "None." : console_safe(tic.replaces);
    console_print(
        "\n\003cArea    \003H: \003C%-8.8s                     Import Dir \003H: "
        "\003c'\003C%s\003c'",
        console_safe(tic.area).c_str(), pass.inputs.import_directory_as_set.c_str());
    console_print(
        "\003cOrigin  \003H: \003C%-15.15s              Processing \003H: "
        "\003c'\003C%-13.13s\003c'",
        console_safe(tic.origin).c_str(), console_safe(tic_name).c_str());
    console_print("\003cFrom    \003H: \003C%-15.15s", console_safe(tic.from).c_str());
    console_print("\003cReplaces\003H: \003C%-13.13s", replaces.c_str());
    console_print("\003cFile    \003H: \003C%-13.13s", console_safe(tic.file).c_str());
    console_print("\003cDesc    \003H: \003C%-56.56s\003h\n", console_safe(tic.desc).c_str());
}

std::string hex_crc(uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08" PRIX32, crc);
    return text;
}

// How many of the names an import gives the file in the download path (its final and temporary
// names) lead to the file open as file: an attempt cut short or failed may have left them.
uint64_t names_in_download_path(DosFile file, const std::string& download, const char* name) {
    uint64_t names = 0;
    for (const std::string& path : {download + name, download + placement_temporary_name(name)})
        names += dos_same_file(file, path) ? 1 : 0;
    return names;
}

// Whether the file open as file has no name but its own and those an import of file_name gives
// it in the download path.
bool has_one_name(DosFile file, const DosSourceIdentity& identity, const std::string& download,
                  const char* file_name) {
    return identity.link_count <= 1 ||
           identity.link_count <= 1 + names_in_download_path(file, download, file_name);
}

// The incoming file opened once, for every check and the placement; source becomes its path as
// the mailer spelled it on disk, where it is there. Not opened: it has not arrived (missing set,
// the TIC left to the caller), or the TIC handled here: it is no plain file of one name, or it
// cannot be opened.
DosFile open_incoming_file(PassState& pass, const TicFile& tic_file, std::string& source,
                           const std::string& download, DosSourceIdentity& identity,
                           bool& missing) {
    std::string found_path;
    DosFile opened = dos_open_source(source, identity, found_path);
    source = found_path;
    const std::string file = console_quoted(file_part(source));
    const std::string reason = dos_last_error_text();
    missing = false;
    if (opened == kNoFile) {
        DosSourceIdentity seen;
        if (identity.kind == DosFileKind::missing && !dos_path_identity(source, seen)) {
            missing = true;
        } else if (identity.kind == DosFileKind::link) {
            set_tic_aside(pass, tic_file, ".BAD", file + " is a symbolic link, not a file");
        } else if (identity.kind == DosFileKind::directory || identity.kind == DosFileKind::other) {
            set_tic_aside(pass, tic_file, ".BAD", file + " is not a regular file");
        } else {
            keep_tic_for_sysop(pass, tic_file, file + " could not be opened: " + reason);
        }
        return kNoFile;
    }
    // Another name of the file lies elsewhere, out of this run's sight: what it holds is not only
    // what the link sent. Its own names in the download path (a placement that an earlier attempt
    // could not finish) are no other names.
    if (!has_one_name(opened, identity, download, tic_file.tic.file)) {
        dos_close(opened);
        set_tic_aside(pass, tic_file, ".BAD",
                      file + " has " + std::to_string(identity.link_count) +
                          " names (hard links); only a file of one name is taken");
        return kNoFile;
    }
    return opened;
}

// Its file named as the mailer spelled it on disk.
void set_aside_as_taken(PassState& pass, const TicFile& tic_file, const std::string& source,
                        const std::string& owner) {
    set_tic_aside(pass, tic_file, ".DUP",
                  "its file " + console_quoted(file_part(dos_found_spelling(source))) +
                      " is taken by TIC '" + console_safe(owner) + "' in this run");
}

bool is_tic_name(const std::string& name) {
    return ends_with_ignoring_case(name, ".TIC") || is_renamed_tic_name(name);
}

// The import directory's names among which a renamed copy of file_name may be, read after the TIC
// (so every file that came before it is there). The TICs, however many wait, are left out of the
// names kept for the batch: no copy of a file whose extension does not begin with "TI" can have a
// TIC's name; for one whose does, the directory is read whole into every_name for that TIC alone.
const std::vector<std::string>& import_names_for(PassState& pass, std::string_view file_name,
                                                 std::vector<std::string>& every_name) {
    std::vector<DosDirectoryEntry> files;
    const size_t point = file_name.find_last_of('.');
    if (point != std::string_view::npos &&
        starts_with_ignoring_case(file_name.substr(point + 1), "TI")) {
        dos_list_files(pass.inputs.import_directory, kDosHidden, files);
        for (DosDirectoryEntry& entry : files)
            every_name.push_back(std::move(entry.name));
        return every_name;
    }
    if (!pass.import_names_read) {
        dos_list_files(
            pass.inputs.import_directory, kDosHidden,
            [](const std::string& name) { return !is_tic_name(name); }, files);
        for (DosDirectoryEntry& entry : files)
            pass.import_names.push_back(std::move(entry.name));
        pass.import_names_read = true;
    }
    return pass.import_names;
}

// The first renamed copy of the TIC's file (renamed_copy_candidates) that no TIC of this run took,
// opened and checked as the TIC's own file is, that is a plain file of one name with the TIC's
// size (when it gives one) and CRC, planned as the import in the TIC's name: the plan, or nothing
// when no copy is the TIC's file. Only a TIC with a valid Crc is matched so: by its name and size
// alone any file could pass for its copy.
std::optional<Plan> import_renamed_copy(PassState& pass, const TicFile& tic_file,
                                        Placement placement, const std::string& download) {
    const TicRecord& tic = tic_file.tic;
    if (!tic.has_crc || !tic.crc_valid)
        return std::nullopt;
    std::vector<std::string> every_name;  // when a copy may have a TIC's name
    const std::vector<std::string>& names = import_names_for(pass, tic.file, every_name);
    for (const std::string& name : renamed_copy_candidates(tic.file, names)) {
        const std::string path = pass.inputs.import_directory + name;
        if (pass.file_owners.count(folded_key(path)) != 0)
            continue;
        DosSourceIdentity identity;
        DosFile copy = dos_open_source(path, identity);
        if (copy == kNoFile)
            continue;
        std::optional<uint32_t> crc;
        if (!has_one_name(copy, identity, download, tic.file) ||
            (tic.has_size && identity.size != tic.size) || !(crc = crc32_of_rest(0, copy)) ||
            *crc != tic.crc) {
            dos_close(copy);
            continue;
        }
        console_print("\003gIts file arrived as '%s' (renamed by the mailer).",
                      console_safe(name).c_str());
        placement.source = path;
        placement.file = copy;
        placement.size = identity.size;
        placement.recorded = {true, identity.size, *crc, identity.device, identity.inode};
        Plan plan = plan_import(pass, tic_file, placement);
        if (plan != Plan::planned)
            dos_close(copy);
        return plan;
    }
    return std::nullopt;
}

// The area has a directory: the file is imported once it is complete and sound, from a renamed
// copy when the file of its name is not its file (taken_by: another TIC of this run took that
// file). The size and CRC are those of the file open as it will be placed, whatever its name
// leads to meanwhile.
Plan import_when_complete(PassState& pass, const TicFile& tic_file, Placement placement,
                          const std::optional<std::string>& taken_by) {
    const TicRecord& tic = tic_file.tic;
    const std::string download =
        host_directory_path(pass.inputs.main_directory, placement.directory->download_path);
    // What becomes of the TIC when its own name holds no file of its: a renamed copy is imported
    // in its place, else the TIC is dealt with as act says.
    auto renamed_copy_or = [&](auto act) {
        if (std::optional<Plan> plan = import_renamed_copy(pass, tic_file, placement, download))
            return *plan;
        act();
        return Plan::not_planned;
    };
    std::string file;  // as the open found it on disk
    auto hold_for_file = [&](const std::string& reason) {
        return [&pass, &tic_file, &file, reason] {
            console_print("\003EFile '%s' Doesn't exist NOT uploaded!\n", file.c_str());
            hold_tic(pass, tic_file, reason);
        };
    };
    if (taken_by)
        return renamed_copy_or(
            [&] { set_aside_as_taken(pass, tic_file, placement.source, *taken_by); });
    DosSourceIdentity identity;
    bool missing = false;
    placement.file =
        open_incoming_file(pass, tic_file, placement.source, download, identity, missing);
    file = console_safe(file_part(placement.source));
    if (missing)
        return renamed_copy_or(hold_for_file("its file is not there yet"));
    if (placement.file == kNoFile)
        return Plan::not_planned;
    auto not_planned = [&] {
        dos_close(placement.file);
        return Plan::not_planned;
    };
    // Not the TIC's file: closed before a copy is looked for, which may take its place.
    auto not_this_file = [&](auto act) {
        dos_close(placement.file);
        placement.file = kNoFile;
        return renamed_copy_or(act);
    };
    int64_t size = placement.size = identity.size;
    if (tic.has_size && size < tic.size)
        return not_this_file(hold_for_file("its file has " + std::to_string(size) + " of " +
                                           std::to_string(tic.size) + " bytes"));
    if (tic.has_size && size > tic.size)
        return not_this_file([&] {
            set_tic_aside(pass, tic_file, ".BAD",
                          "'" + file + "' has " + std::to_string(size) + " bytes, the TIC says " +
                              std::to_string(tic.size));
        });
    // Taken also when the TIC gives none: it tells a later completion this file from another of
    // its name. Just opened, the file is read from its start as it is.
    std::optional<uint32_t> crc = crc32_of_rest(0, placement.file);
    if (!crc) {
        keep_tic_for_sysop(pass, tic_file, "its file could not be read: " + dos_last_error_text());
        return not_planned();
    }
    if (tic.has_crc && !tic.crc_valid) {
        set_tic_aside(pass, tic_file, ".BAD", "its Crc value is no CRC-32");
        return not_planned();
    }
    if (tic.has_crc && *crc != tic.crc)
        return not_this_file([&] {
            set_tic_aside(
                pass, tic_file, ".BAD",
                "CRC of '" + file + "' is " + hex_crc(*crc) + ", the TIC says " + hex_crc(tic.crc));
        });
    placement.recorded = {true, size, *crc, identity.device, identity.inode};
    Plan plan = plan_import(pass, tic_file, placement);
    if (plan != Plan::planned)
        dos_close(placement.file);
    return plan;
}

Plan act_on_tic(PassState& pass, const TicFile& tic_file) {
    const TicRecord& tic = tic_file.tic;
    if (std::optional<std::string> refusal = link_refusal(tic, pass.inputs.links)) {
        set_tic_aside(pass, tic_file, ".SEC", *refusal);
        return Plan::not_planned;
    }
    if (std::optional<std::string> refusal = addressing_refusal(tic, pass.inputs.own_addresses)) {
        set_tic_aside(pass, tic_file, ".BAD", *refusal);
        return Plan::not_planned;
    }
    if (!is_acceptable_file_name(tic)) {
        refuse_file_name(pass, tic_file);
        return Plan::not_planned;
    }
    if (std::optional<std::string> reason = mail_or_device_name(tic)) {
        set_tic_aside(pass, tic_file, ".BAD", *reason + ", which no TIC may bring",
                      LogLevel::warning);
        return Plan::not_planned;
    }
    // As the TIC spells it: its open finds the spelling on disk (the file's owners are kept by
    // names of any spelling).
    const std::string source = pass.inputs.import_directory + tic.file;
    // One file, one owner a run: the first TIC that could import it decided it. A TIC with a Crc
    // may still find its own under a renamed name (binkd stores a second file of one name so).
    std::optional<std::string> taken_by;
    if (auto owner = pass.file_owners.find(folded_key(source)); owner != pass.file_owners.end())
        taken_by = owner->second;
    if (taken_by && !(tic.has_crc && tic.crc_valid)) {
        set_aside_as_taken(pass, tic_file, source, *taken_by);
        return Plan::not_planned;
    }
    // An Area value cut to fit its field could name some other area.
    const AreaEntry* area =
        tic.area_too_long ? nullptr : find_area_entry(pass.inputs.areas, tic.area);
    if (area == nullptr && taken_by) {
        set_aside_as_taken(pass, tic_file, source, *taken_by);
        return Plan::not_planned;
    }
    if (area == nullptr) {
        discard_not_carried(pass, tic_file, dos_found_spelling(source));
        return Plan::not_planned;
    }
    if (area->in_several_directories) {
        keep_tic_for_sysop(pass, tic_file,
                           "area '" + console_safe(area->tag) +
                               "' is tagged in several directories of dirs.json and no "
                               "KESTRAN.INI line says which one takes it");
        return Plan::not_planned;
    }
    // Carried, the file waits for the sysop to give it a name the BBS lists; not carried, it goes
    // as NOTCARRIED says.
    if (std::optional<std::string> reason = unlistable_file_name(tic)) {
        set_tic_aside(pass, tic_file, ".BAD", *reason);
        return Plan::not_planned;
    }
    if (!pass.directory_table_readable) {
        console_alert("Cannot open '%sDIRS.DAT'", console_safe(pass.inputs.data_directory).c_str());
        keep_tic_for_sysop(pass, tic_file,
                           "DIRS.DAT could not be read: " + pass.directory_table_problem);
        return Plan::not_planned;
    }
    const DirectoryRecord* directory = directory_of_area(*area, pass.directories);
    if (directory == nullptr) {
        keep_tic_for_sysop(pass, tic_file,
                           "area '" + console_safe(area->tag) + "' names directory '" +
                               console_safe(area->directory_name) +
                               "', which DIRS.DAT does not hold");
        return Plan::not_planned;
    }
    return import_when_complete(pass, tic_file, {area, directory, source, -1}, taken_by);
}

// The CRC of the whole TIC from that of the blocks its reader parsed: a byte 26 ends the text, not
// the file, so the bytes after it count too (and so into size, the bytes read before). Nothing
// when the TIC could not be read.
std::optional<uint32_t> whole_tic_crc(uint32_t parsed_crc, DosTextStream& stream, int64_t& size) {
    if (stream.failed)
        return std::nullopt;
    if (stream.file_read_whole)
        return parsed_crc;
    return crc32_of_rest(parsed_crc, stream.file, size);
}

// Reads the TIC, shows it and acts on what it said. A TIC that cannot be opened or read whole is
// left alone for a later run (acted on, half a TIC could send its file to the wrong place or
// nowhere).
void process_tic(PassState& pass, const std::string& tic_name) {
    const std::string given_path = pass.inputs.import_directory + tic_name;
    if (pass.completed_first.count(folded_key(given_path)) != 0)
        return;
    // What a later completion of its import knows the TIC by: the CRC and the count of the very
    // bytes parsed, and the file they were read from (its identity as opened, not what its name
    // leads to by then).
    uint32_t tic_crc = 0;
    int64_t tic_size = 0;
    DosTextStream stream;
    stream.on_read = [&tic_crc, &tic_size](const char* bytes, size_t count) {
        tic_crc = crc32_update(tic_crc, bytes, count);
        tic_size += static_cast<int64_t>(count);
    };
    // Named in every message and log line as the mailer spelled it on disk.
    std::string tic_path;
    DosSourceIdentity opened;
    stream.file = dos_open_read(given_path, tic_path, opened);
    TicFile tic_file{std::string(file_part(tic_path)), tic_path};
    if (stream.file == kNoFile) {
        const std::string reason = dos_last_error_text();
        // Gone since the search (another process took it): nothing to say.
        DosSourceIdentity seen;
        if (dos_path_identity(tic_file.path, seen))
            keep_tic_for_sysop(pass, tic_file, "it cannot be read: " + reason);
        return;
    }
    tic_file.tic = read_tic(stream);
    std::optional<uint32_t> whole_crc = whole_tic_crc(tic_crc, stream, tic_size);
    dos_close(stream.file);
    if (stream.failed) {
        keep_tic_for_sysop(pass, tic_file, "it cannot be read: " + dos_last_error_text());
        return;
    }
    if (!whole_crc)
        return;
    tic_file.crc = *whole_crc;
    tic_file.identity = opened;
    tic_file.identity.size = tic_size;

    ++pass.counts.tics;
    show_summary(pass, tic_file.name, tic_file.tic);
    if (pass.inputs.pause_for_reading)
        dos_pause(kSummaryPauseSeconds);
    if (dos_termination_signal() != 0)
        return;  // the run ends: the TIC stays for the next one
    // A TIC in conflict with the chunk (the same file, or a name the chunk adds) waits for the
    // chunk to be carried out and is then decided afresh.
    if (act_on_tic(pass, tic_file) == Plan::conflict && dos_termination_signal() == 0) {
        commit_chunk(pass);
        act_on_tic(pass, tic_file);
    }
    if (pass.chunk.imports.size() >= pass.inputs.tuning.chunk_size && dos_termination_signal() == 0)
        commit_chunk(pass);
}

// A journal left by a run that did not finish: its imports are completed before anything else.
bool complete_unfinished_imports(PassState& pass) {
    const std::string path = journal_path(pass.inputs.data_directory);
    Journal journal;
    std::string damage;
    switch (read_journal(path, journal, &damage)) {
        case JournalState::absent:
            return true;
        case JournalState::damaged:
            ++pass.counts.kept;
            console_alert(
                "\003EThe journal '%s' of an earlier run cannot be read (%s); nothing is done "
                "until it is looked at.\n",
                console_safe(path).c_str(), console_safe(damage).c_str());
            if (!pass.inputs.dry_run)
                log_line(pass, LogLevel::error, "", "", "",
                         "the journal " + dos_reader_path(path) + " cannot be read (" + damage +
                             "); nothing done");
            return false;
        case JournalState::present:
            break;
    }
    if (pass.inputs.dry_run) {
        console_print(
            "\003EAn earlier run left %zu import(s) unfinished; a real run completes them first.\n",
            journal.imports.size());
        // A real run completes them before it looks for TICs, so their TICs are gone by then.
        for (const PlannedImport& import : journal.imports) {
            console_print("\003GWould complete the import of '%s' (TIC '%s').\n",
                          console_safe(import.file_name).c_str(),
                          console_safe(std::string(file_part(import.tic_path))).c_str());
            pass.completed_first.insert(folded_key(import.tic_path));
        }
        return true;
    }
    console_print("\003hCompleting %zu import(s) an earlier run left unfinished.",
                  journal.imports.size());
    pass.chunk = journal;
    for (const PlannedImport& import : journal.imports) {
        pass.chunk_tic_names.push_back(std::string(file_part(import.tic_path)));
        pass.chunk_areas.push_back("");
        pass.chunk_long_names.push_back("");
    }
    std::vector<ImportOutcome> outcomes = apply_chunk(journal, {}, listing_options(pass.inputs));
    tell_host_of_imports(pass, journal, outcomes);
    for (size_t i = 0; i < outcomes.size(); ++i)
        report_outcome(pass, i, outcomes[i]);
    finish_journal(path, journal, outcomes);
    carry_left_imports(pass, journal, outcomes);
    pass.committed_any = true;
    clear_chunk(pass);
    return true;
}

// A termination signal ends the pass between two TICs: the imports planned but not begun are given
// up, their TICs and files left as they are for the next run (a chunk already journaled has been
// carried out to its end).
void stop_by_signal(PassState& pass) {
    console_alert(
        "\n\003EStopped by %s: %zu planned import(s) not begun; they and the TICs not "
        "read wait for the next run.\n",
        dos_signal_name(dos_termination_signal()).c_str(), pass.chunk.imports.size());
    clear_chunk(pass);
}

void start_pass(PassState& pass) {
    // A dry run leaves no trace in the BBS's tree, not even for a moment.
    pass.scratch_parent =
        pass.inputs.dry_run ? dos_temporary_directory() : pass.inputs.data_directory;
    const DirectoryTableRead table =
        load_directory_table(pass.inputs.data_directory, pass.directories);
    pass.directory_table_readable =
        table == DirectoryTableRead::dirs_json || table == DirectoryTableRead::dirs_dat;
    if (!pass.directory_table_readable)
        pass.directory_table_problem = dos_last_error_text();
}

std::vector<std::string> names_of(std::vector<DosDirectoryEntry>& entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (DosDirectoryEntry& entry : entries)
        names.push_back(std::move(entry.name));
    return names;
}

// The TICs a mailer renamed (their names no 8.3 search sees), in the order they are read.
std::vector<std::string> renamed_tics(const std::string& import_directory) {
    std::vector<DosDirectoryEntry> files;
    dos_list_files(
        import_directory, 0, [](const std::string& name) { return is_renamed_tic_name(name); },
        files);
    return renamed_tic_names(names_of(files));
}

// Every TIC of the import directory, the renamed ones last.
std::vector<std::string> every_tic(const std::string& import_directory) {
    std::vector<std::string> tics;
    for (const DosDirectoryEntry& entry : dos_find(import_directory + "*.TIC", 0))
        tics.push_back(entry.name);
    for (std::string& name : renamed_tics(import_directory))
        tics.push_back(std::move(name));
    return tics;
}

// While a node uploads or edits directories it holds a copy of a listing that it saves over the
// live one: whatever is listed meanwhile would be lost. Every TIC then waits for a later run (an
// unfinished journal too); one that has waited more than a day since it arrived is a warning for
// the sysop. True when the pass waits.
bool wait_for_nodes(PassState& pass) {
    const std::string nodes = nodes_changing_listings_text(pass.inputs.data_directory);
    if (nodes.empty())
        return false;
    const std::vector<std::string> tics = every_tic(pass.inputs.import_directory);
    console_print("\003ENode(s) %s of the BBS are uploading or editing directories: imports wait.",
                  nodes.c_str());
    const std::string reason =
        "node(s) " + nodes + " of the BBS are uploading or editing directories";
    for (const std::string& name : tics) {
        const std::string path = dos_found_spelling(pass.inputs.import_directory + name);
        TicFile tic_file{std::string(file_part(path)), path};
        const int64_t arrived = dos_file_change_time(path);
        if (arrived >= 0 && dos_time() - arrived > kNodeWaitWarningSeconds) {
            ++pass.counts.kept;
            keep_tic(pass, tic_file, reason + " (it has waited more than a day)",
                     LogLevel::warning);
        } else {
            ++pass.counts.waiting;
            keep_tic(pass, tic_file, reason, LogLevel::info);
        }
    }
    if (tics.empty())
        log_line(pass, LogLevel::info, "", "", "", reason + ": imports wait");
    return true;
}

// The batch's TICs read and acted on, its last chunk carried out: false when a termination
// signal ended the pass.
bool visit_batch(PassState& pass, const std::vector<std::string>& tics) {
    for (const std::string& tic_name : tics) {
        if (dos_termination_signal() != 0)
            break;
        show_banner();
        process_tic(pass, tic_name);
    }
    if (dos_termination_signal() != 0) {
        stop_by_signal(pass);
        return false;
    }
    commit_chunk(pass);
    pass.file_owners.clear();
    pass.import_names.clear();
    pass.import_names.shrink_to_fit();
    pass.import_names_read = false;
    return true;
}

// The TICs in name order, a bounded batch at a time, each batch taken after the last name of the
// one before (so a TIC kept is not read twice); then those a mailer renamed (their names no 8.3
// search sees), which are few, as the search that found the last batch saw them. Every TIC's file
// came before it, so each search finds it. The import directory is read once for each batch and
// no more (a crowded one costs a read of all its names each time): a TIC that arrives after the
// last batch was taken is left to the next run, as the mailer starts one after each session.
void visit_tics(PassState& pass) {
    if (!pass.inputs.dry_run) {
        dos_remove_stale_scratch_directories(pass.inputs.data_directory);
        dos_remove_stale_replacements(pass.inputs.data_directory);
    }
    if (wait_for_nodes(pass))
        return;
    if (!complete_unfinished_imports(pass))
        return;
    const std::string& import_directory = pass.inputs.import_directory;
    const size_t batch_size = std::max<size_t>(1, pass.inputs.tuning.tic_batch_size);
    bool any = false;
    bool going = true;
    bool more = true;
    std::string after;
    std::vector<std::string> renamed;
    while (going && more) {
        DosSearchBatch batch =
            dos_find_batch(import_directory + "*.TIC", 0, after, batch_size,
                           [](const std::string& name) { return is_renamed_tic_name(name); });
        more = !batch.complete;
        if (batch.complete)
            renamed = renamed_tic_names(names_of(batch.long_names));
        std::vector<std::string> tics = names_of(batch.found);
        if (tics.empty())
            break;
        after = tics.back();
        any = true;
        going = visit_batch(pass, tics);
    }
    if (going) {
        for (size_t start = 0; going && start < renamed.size(); start += batch_size) {
            const size_t end = std::min(renamed.size(), start + batch_size);
            any = true;
            going = visit_batch(pass, {renamed.begin() + start, renamed.begin() + end});
        }
    }
    if (!any)
        show_banner();
    // The last journal's removal, made durable once for the run.
    if (pass.committed_any)
        dos_flush_directory_of(journal_path(pass.inputs.data_directory));
}

}  // namespace

PassCounts process_tics(const ImportInputs& inputs) {
    PassState pass{.inputs = inputs};
    start_pass(pass);
    const std::string& import_directory = inputs.import_directory;
    if (!dos_directory_exists(inputs.data_directory)) {
        ++pass.counts.kept;
        console_alert("\003EThe data directory '%s' does not exist; nothing was done.\n",
                      console_safe(inputs.data_directory).c_str());
        log_line(pass, LogLevel::error, "", "", "",
                 "the data directory " + inputs.data_directory + " does not exist");
        return pass.counts;
    }
    if (!dos_directory_exists(import_directory)) {
        ++pass.counts.kept;
        console_alert("\003EThe import directory '%s' does not exist; nothing was done.\n",
                      console_safe(import_directory).c_str());
        log_line(pass, LogLevel::error, "", "", "",
                 "the import directory " + import_directory + " does not exist");
        return pass.counts;
    }
    DosDirectoryLock lock;
    DosLockResult locked = dos_lock_directories(
        {import_directory, inputs.data_directory}, inputs.tuning.lock_wait_seconds,
        [&] {
            const int limit = inputs.tuning.lock_wait_seconds;
            const std::string wait = limit % 60 == 0 ? std::to_string(limit / 60) + " minutes"
                                                     : std::to_string(limit) + " seconds";
            console_alert(
                "\003EAnother KESTRAN run is working on these directories; waiting for it "
                "(at most %s).",
                wait.c_str());
        },
        lock);
    if (locked == DosLockResult::interrupted) {
        console_alert("\003EStopped by %s while waiting; nothing was done.\n",
                      dos_signal_name(dos_termination_signal()).c_str());
        return pass.counts;
    }
    if (locked != DosLockResult::locked) {
        pass.counts.lock_timed_out = locked == DosLockResult::timed_out;
        if (locked == DosLockResult::timed_out) {
            console_alert("\003EThe other run did not finish in time; nothing was done.\n");
            return pass.counts;
        }
        ++pass.counts.kept;
        const std::string reason = dos_last_error_text();
        console_alert(
            "\003EThe import and data directories could not be locked: %s; nothing was done.\n",
            reason.c_str());
        log_line(pass, LogLevel::error, "", "", "",
                 "the import directory " + dos_reader_path(import_directory) +
                     " and the data directory " + dos_reader_path(inputs.data_directory) +
                     " could not be locked: " + reason + "; nothing done");
        return pass.counts;
    }
    visit_tics(pass);
    dos_unlock_directories(lock);
    if (dos_termination_signal() == 0)
        console_print("\n\003hNo more TIC's to process.\n");
    return pass.counts;
}
