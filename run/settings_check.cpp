/*
 * Looks over the settings and the host files they lead to, and words what it finds as lines for
 * the sysop. settings_problems reads in a fixed order: the host configuration, KESTRAN.INI into
 * the process-wide settings record, then the directory table. The check functions append to one
 * problems vector, so the order of the calls is the order of the lines. A host configuration or
 * settings file that cannot be loaded ends the check at once, because the later steps need both; a
 * missing directory or unreadable table skips just the checks that depend on it. The run_
 * functions print the findings and return an exit code.
 */
#include "run/settings_check.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "console/console.h"
#include "host/directory.h"
#include "host/host_config.h"
#include "host/host_json.h"
#include "import/area_lookup.h"
#include "import/extract.h"
#include "import/ftn_address.h"
#include "import/journal.h"
#include "platform/dos.h"
#include "platform/names.h"
#include "run/settings.h"
#include "run/start_files.h"
#include "view/listing_view.h"

namespace {

// Reads a character array that may be filled to its last byte without a NUL. Size comes from the
// array itself, so a bare pointer does not compile here. An 8-byte field holding DOSUTIL and a NUL
// gives 7 characters; one with 8 other characters gives all 8.
template <size_t Size>
std::string field_text(const char (&field)[Size]) {
    size_t length = 0;
    // The length test has to come first: on a full field the other order would read one byte past
    // the array.
    while (length < Size && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

// What failed, with the system's reason when the failure was the system's.
std::string with_reason(const std::string& text) {
    const std::string reason = dos_last_error_text();
    // Without a system reason the text stands alone, with no trailing colon.
    return reason.empty() ? text : text + ": " + reason;
}

// Gives the path as the sysop's messages show it, for example the host path followed by
// [C:\FILES\NEWS\], with console_safe applied last so that it covers both spellings.
std::string shown_path(const std::string& path) {
    return console_safe(reader_path(path));
}

// The import updates a listing and its .EXT file in place; one that does not exist yet is created
// in the data directory (checked on its own).
void check_writable_file(const std::string& path, const char* what,
                         std::vector<std::string>& problems) {
    const std::string reason = dos_file_access_problem(path, DosAccess::read_write);
    // An empty reason means there is nothing to report; the functions below use the same
    // convention.
    if (!reason.empty())
        problems.push_back(std::string(what) + " " + shown_path(path) +
                           " cannot be read and written: " + reason);
}

// A listing that does not exist yet is no problem: the first import creates it.
void check_listing(const std::string& data_directory, const std::string& name,
                   std::vector<std::string>& problems) {
    const std::string base = data_directory + ascii_upper(name);
    const std::string listing_path = base + ".DIR";
    // Checked before the early return below, so an .EXT file is looked at even when its listing
    // does not exist.
    check_writable_file(base + ".EXT", "the .EXT file", problems);
    if (dos_find(listing_path, kDosHidden).empty())
        return;
    if (const std::string reason = dos_file_access_problem(listing_path, DosAccess::read_write);
        !reason.empty()) {
        problems.push_back("the listing " + shown_path(listing_path) +
                           " cannot be read and written: " + reason);
        // Stops here so that a listing that cannot be opened is not reported a second time by the
        // viewer below.
        return;
    }
    std::string report;
    // The viewer hands over its text in pieces, which are gathered instead of shown. The search
    // for damage waits for the whole report, as a line may be spread over several pieces.
    int result = view_listing_file(listing_path, [&](std::string_view text) { report += text; });
    if (result == kViewUnusable) {
        problems.push_back(with_reason(shown_path(listing_path) + " cannot be read"));
        return;
    }
    size_t position = 0;
    // Damage is recognised by the viewer's own wording, so a change of that prefix in the viewer
    // must be made here too. One listing can give several lines.
    while ((position = report.find("Damage: ", position)) != std::string::npos) {
        size_t end = report.find('\n', position);
        // The prefix is 8 characters long. With the prefix at 0 and the newline at 11, the text
        // taken starts at 8 and is 11 - 0 - 8 = 3 characters long.
        problems.push_back(shown_path(listing_path) + " or its .EXT file is damaged: " +
                           report.substr(position + 8, end - position - 8));
        // If the last line has no newline, end is npos: the text runs to the end of the report,
        // and the next find starts at npos, finds nothing and ends the loop.
        position = end;
    }
}

// A directory the run must list and change: what stands in the way, as this user.
void check_writable_directory(const std::string& path, const std::string& what,
                              const char* written_there, std::vector<std::string>& problems) {
    const std::string reason = dos_directory_access_problem(path);
    // The caller's words in parentheses tell the sysop why the run needs to write there.
    if (!reason.empty())
        problems.push_back(what + " " + shown_path(path) + " is not writable: " + reason + " (" +
                           written_there + ")");
}

// The area's directory as the import pass finds it: the first DIRS.DAT record of its name.
void check_area(const AreaEntry& area, const std::vector<DirectoryRecord>& records,
                const HostConfig& host, std::vector<std::string>& problems) {
    std::string tag = console_safe(field_text(area.tag));
    std::string name = field_text(area.directory_name);
    const DirectoryRecord* record = directory_of_area(area, records);
    // Without a record there is neither a download path nor a listing name, so this one line is
    // all that can be said about the area.
    if (record == nullptr) {
        problems.push_back("area " + tag + ": directory '" + console_safe(name) +
                           "' is not in DIRS.DAT");
        return;
    }
    std::string download = field_text(record->download_path);
    // The record's path is resolved against the BBS's main directory, the same way
    // download_path_error does it, so both judge the same directory.
    std::string host_download = host_directory_path(host.main_directory, download.c_str());
    // Existence is tested first, so a missing directory gives one line and not a second one about
    // access.
    if (!dos_directory_exists(host_download))
        problems.push_back("area " + tag + ": download path " + shown_path(host_download) +
                           " does not exist");
    else
        check_writable_directory(host_download, "area " + tag + ": download path",
                                 "its files are placed there", problems);
    // Done even when the download path is missing, since the listing lies in the data directory.
    // The listing's name comes from the record, not from the area line.
    check_listing(host.data_directory, field_text(record->file_name), problems);
}

// Each archiver's program as the import would start it.
void check_archivers(const HostConfig& host, std::vector<std::string>& problems) {
    for (const ArchiverEntry& archiver : host_archivers(host)) {
        std::string extension = field_text(archiver.extension);
        std::string command = field_text(archiver.command);
        // Passes over entries that define no archiver: no extension, or a command that is empty or
        // only blanks, for both of which find_first_not_of returns npos.
        if (extension.empty() || command.find_first_not_of(' ') == std::string::npos)
            continue;
        // No real archive is at hand, so a made-up name with the right extension stands for it:
        // ARCHIVE.ZIP for the ZIP entry.
        std::optional<std::string> found = archiver_program(archiver, "ARCHIVE." + extension);
        if (!found) {
            // No program could be taken from the command, so the whole command is quoted; the
            // message further down can name just the program.
            problems.push_back("archiver command '" + console_safe(command) + "' for ." +
                               console_safe(extension) + " files cannot be run");
            continue;
        }
        const std::string& program = *found;
        // With no PATH at all the search has a default, which the sysop may not know.
        if (!dos_program_found(program))
            problems.push_back("archiver '" + console_safe(program) + "' for ." +
                               console_safe(extension) + " files is not found along PATH" +
                               (dos_program_search_path_given()
                                    ? ""
                                    : std::string(" (unset: ") + kDefaultProgramSearchPath + ")"));
    }
}

// Reports links without a usable password, but only when some other link has one. With 2:280/1
// usable and 2:280/2 not, 2:280/2 gets a line; with 2:280/2 alone, nothing is reported here.
void check_links(std::vector<std::string>& problems) {
    bool any_usable = false;
    for (int i = 0; i < settings.link_count; ++i)
        any_usable = any_usable || settings.links[i].usable;
    if (!any_usable)
        return;
    // A link whose address does not parse is left out. Its line is already among
    // settings.warnings, and after a line such as PASSWORD=SECRET the text in the address field
    // could be the password itself, which must not be shown.
    for (int i = 0; i < settings.link_count; ++i)
        if (!settings.links[i].usable && parse_ftn_address(settings.links[i].address))
            problems.push_back("link " + console_safe(settings.links[i].address) +
                               " has no usable password: its TICs are all refused");
}

// Both DOS paths end in a backslash.
bool is_same_or_inside(const std::string& path, const std::string& directory) {
    return !directory.empty() && starts_with_ignoring_case(path, directory);
}

// What is wrong with the download path the area's record gives, or "".
std::string download_path_error(const ImportInputs& inputs, const DirectoryRecord& record) {
    // Tested on the raw field, before the path is resolved, so that the sysop reads that the path
    // is empty instead of seeing a directory that appears nowhere in the record.
    if (record.download_path[0] == '\0')
        return "its download path is empty (the BBS's main directory)";
    const std::string download = host_directory_path(inputs.main_directory, record.download_path);
    if (equal_ignoring_case(download, inputs.main_directory))
        return "its download path '" + console_safe(download) + "' is the BBS's main directory";
    if (is_same_or_inside(download, inputs.import_directory))
        return "its download path '" + console_safe(download) +
               "' is or lies in the import directory";
    if (is_same_or_inside(download, inputs.data_directory))
        return "its download path '" + console_safe(download) +
               "' is or lies in the data directory";
    return "";
}

// What the journal an earlier run left in the data directory means for the next run, or "".
std::string journal_problem(const std::string& data_directory) {
    const std::string path = journal_path(data_directory);
    Journal journal;
    std::string damage;
    switch (read_journal(path, journal, &damage)) {
        case JournalState::absent:
            return "";
        // A readable journal counts as a problem too, although the next run deals with it, so
        // --check returns 1 while one is there.
        case JournalState::present:
            return "an earlier run left " + std::to_string(journal.imports.size()) +
                   " unfinished import(s) in " + shown_path(path) +
                   ": the next run completes them first (kestran --journal shows them)";
        case JournalState::damaged:
            break;
    }
    return "the journal " + shown_path(path) +
           " of an earlier run cannot be read: no run imports until it is deleted (" +
           console_safe(damage) + ")";
}

// The places a run writes besides the areas: the log, the import directory, the data directory
// with its journal and the archivers' scratch directories.
void check_run_places(const std::string& import_directory, const std::string& data_directory,
                      std::vector<std::string>& problems) {
    // An empty name means that no log is kept, so there is nothing to check.
    if (!settings.log_file.empty()) {
        if (const std::string reason = dos_log_problem(settings.log_file); !reason.empty())
            problems.push_back("the log " + shown_path(settings.log_file) +
                               " cannot be written: " + reason);
    }
    // A missing import or data directory is passed over in silence here, because settings_problems
    // reports it itself; otherwise the sysop would get two lines for one cause.
    if (dos_directory_exists(import_directory))
        check_writable_directory(import_directory, "the import directory",
                                 "TICs and their files are taken out of it", problems);
    if (dos_directory_exists(data_directory))
        check_writable_directory(
            data_directory, "the data directory",
            "the listings, the journal KESTRAN.JNL and the archivers' scratch directories are "
            "written there",
            problems);
}

}  // namespace

int run_journal_report() {
    // Only the defaults are set and load_settings is not called: the data directory comes from the
    // host configuration, so the journal can be shown even when KESTRAN.INI is missing.
    reset_settings();
    HostConfig host;
    if (int loaded = load_host_config(host); loaded != 0) {
        // The string made by console_safe is a temporary that lives until the end of this whole
        // call, so its c_str() stays valid while the text is printed.
        console_alert("%s", loaded == kHostConfigJsonUnusable
                                ? kUnusableConfigJsonText
                                : console_safe(config_dat_problem()).c_str());
        return 1;
    }
    const std::string path = journal_path(host.data_directory);
    Journal journal;
    switch (read_journal(path, journal)) {
        case JournalState::absent:
            console_print("No journal in '%s': every earlier run finished.",
                          console_safe(path).c_str());
            return 0;
        case JournalState::damaged:
            console_alert(
                "The journal '%s' cannot be read; no run imports while it is there. Delete it to "
                "discard it.",
                console_safe(path).c_str());
            return 1;
        case JournalState::present:
            break;
    }
    console_print(
        "The journal '%s' holds %zu unfinished import(s); the next run completes them first. "
        "Delete it to discard them.",
        console_safe(path).c_str(), journal.imports.size());
    for (const PlannedImport& import : journal.imports) {
        std::string replaced;
        // The first name brings the words and later ones just a blank: A.ZIP and B.ZIP give ",
        // replacing A.ZIP B.ZIP". With no names the string stays empty and the line ends after the
        // listing.
        for (const std::string& name : import.replaced)
            replaced += (replaced.empty() ? ", replacing " : " ") + console_safe(name);
        console_print("TIC %s, file %s, into %s, listing %s%s",
                      console_safe(import.tic_path).c_str(), console_safe(import.file_name).c_str(),
                      console_safe(import.download_directory).c_str(),
                      console_safe(import.listing_path).c_str(), replaced.c_str());
    }
    // Unfinished imports are no failure for this report, unlike in settings_problems; 1 is
    // returned only when something could not be read.
    return 0;
}

// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be visible in this file alone.
const char* const kUnusableConfigJsonText =
    "config.json cannot be used (it cannot be read, does not parse, or holds a value of the wrong "
    "kind or size)";

std::string unusable_dirs_json_text(const std::string& data_directory) {
    return console_quoted(dos_found_spelling(data_directory + "dirs.json")) +
           " cannot be used (it cannot be read, does not parse, or holds a value of the wrong "
           "kind or size)";
}

std::string area_tag_conflict_text(const AreaTagConflict& conflict) {
    std::string names;
    const size_t count = conflict.directory_names.size();
    for (size_t i = 0; i < count; ++i) {
        // The last name is joined with "and", the ones between with a comma: A, B and C for three
        // names, A and B for two.
        if (i > 0)
            names += i + 1 == count ? " and " : ", ";
        names += console_safe(conflict.directory_names[i]);
    }
    return "area " + console_safe(conflict.tag) + " is tagged in the directories " + names +
           " of dirs.json, and no KESTRAN.INI line for it says which one takes it";
}

// The lines are built for all areas and dropped at the end if none came from dirs.json, because
// that is known only once the whole table has been walked.
std::vector<std::string> area_origin_lines(const std::vector<AreaEntry>& areas) {
    std::vector<std::string> lines;
    bool any_from_host = false;
    for (const AreaEntry& area : areas) {
        any_from_host = any_from_host || area.origin == AreaOrigin::host_directory;
        const std::string from =
            area.origin == AreaOrigin::host_directory ? "dirs.json" : "KESTRAN.INI";
        lines.push_back("area " + console_safe(field_text(area.tag)) + ": " +
                        (area.in_several_directories
                             ? std::string("several directories (its TICs are kept)")
                             : "directory " + console_safe(field_text(area.directory_name))) +
                        ", from " + from);
    }
    if (!any_from_host)
        lines.clear();
    return lines;
}

std::vector<std::string> area_directory_errors(const ImportInputs& inputs,
                                               const std::vector<DirectoryRecord>& records) {
    std::vector<std::string> errors;
    // Directories already judged, by folded name. Two areas that share one directory give its
    // errors once, under the tag of the area that comes first.
    std::set<FoldedKey> seen;
    for (const AreaEntry& area : inputs.areas) {
        const DirectoryRecord* record = directory_of_area(area, records);
        // The null test must stay on the left, as the insert reads the record. An area without a
        // record is no error here; check_area reports it for --check.
        if (record == nullptr || !seen.insert(folded_key(record->file_name)).second)
            continue;
        const std::string where = "area " + console_safe(field_text(area.tag)) + ", directory '" +
                                  console_safe(field_text(record->file_name)) + "': ";
        std::string error = download_path_error(inputs, *record);
        if (!error.empty())
            errors.push_back(where + error);
        // The record in use is counted as well, so 1 is the normal result. Case is ignored: fnews
        // and FNEWS make 2.
        long same_name = std::count_if(records.begin(), records.end(), [&](const auto& other) {
            return equal_ignoring_case(other.file_name, record->file_name);
        });
        if (same_name > 1)
            errors.push_back(where + "DIRS.DAT holds " + std::to_string(same_name) +
                             " records of that name (the first is used)");
    }
    return errors;
}

std::vector<std::string> settings_problems(std::vector<AreaEntry>* areas_taken) {
    std::vector<std::string> problems;
    // The record is process-wide, so values from an earlier call are cleared before anything can
    // fail and return.
    reset_settings();
    HostConfig host;
    if (int loaded = load_host_config(host); loaded != 0) {
        problems.push_back(loaded == kHostConfigJsonUnusable ? kUnusableConfigJsonText
                                                             : config_dat_problem());
        // Returns with this single line: without the host configuration neither the main nor the
        // data directory is known. areas_taken is left as the caller passed it.
        return problems;
    }
    if (!load_settings()) {
        problems.push_back(settings_file_problem());
        return problems;
    }
    problems.insert(problems.end(), settings.errors.begin(), settings.errors.end());
    // Warnings do not stop a run, but they are listed as problems here, so --check returns 1 for
    // them.
    problems.insert(problems.end(), settings.warnings.begin(), settings.warnings.end());
    const std::string import_directory =
        host_directory_path(host.main_directory, settings.import_directory);
    if (!dos_directory_exists(import_directory))
        problems.push_back("import directory " + shown_path(import_directory) + " does not exist");

    std::string data_directory = std::string(host.data_directory);
    std::vector<DirectoryRecord> records;
    const bool data_directory_found = dos_directory_exists(data_directory);
    check_run_places(import_directory, data_directory, problems);
    // The journal is looked for only when the data directory exists, so a missing directory is not
    // followed by a line about a journal inside it.
    if (!data_directory_found)
        problems.push_back("the data directory '" + console_safe(data_directory) +
                           "' CONFIG.DAT names does not exist");
    else if (std::string journal = journal_problem(data_directory); !journal.empty())
        problems.push_back(journal);
    // The table is loaded in the condition of the next branch, so only when the data directory
    // exists. The variable read declared there stays in scope for the branches that follow.
    if (!data_directory_found) {
        // Nothing more to find there.
    } else if (DirectoryTableRead read = load_directory_table(data_directory, records);
               read == DirectoryTableRead::json_unusable) {
        problems.push_back(unusable_dirs_json_text(data_directory));
    } else if (read == DirectoryTableRead::unreadable) {
        problems.push_back(
            with_reason(shown_path(data_directory + "DIRS.DAT") + " cannot be read"));
    } else {
        // Only the four fields that area_directory_errors and the loop below use are filled in;
        // nothing is imported with these inputs.
        ImportInputs inputs;
        inputs.import_directory =
            host_directory_path(host.main_directory, settings.import_directory);
        inputs.data_directory = data_directory;
        inputs.main_directory = host.main_directory;
        std::vector<AreaTagConflict> conflicts;
        // Copies just the slots in use, the first area_count of the fixed table. The call also
        // fills conflicts, which are reported next.
        inputs.areas = areas_with_host_tags(
            std::vector<AreaEntry>(settings.areas, settings.areas + settings.area_count), records,
            conflicts);
        for (const AreaTagConflict& conflict : conflicts)
            problems.push_back(area_tag_conflict_text(conflict));
        std::vector<std::string> errors = area_directory_errors(inputs, records);
        problems.insert(problems.end(), errors.begin(), errors.end());
        // An area tagged in several directories has no single one to check; the conflict lines
        // above speak for it.
        for (const AreaEntry& area : inputs.areas)
            if (!area.in_several_directories)
                check_area(area, records, host, problems);
        // Reached only when the table was read, so after a failure the caller's vector is
        // unchanged and run_settings_check, which passes an empty one, prints no origin lines.
        if (areas_taken != nullptr)
            *areas_taken = inputs.areas;
    }
    // The archivers and links need only the host configuration and the settings, so they are
    // checked even when the data directory or its table could not be used.
    check_archivers(host, problems);
    check_links(problems);
    return problems;
}

std::vector<std::string> settings_notes(const Settings& loaded) {
    std::vector<std::string> notes;
    if (loaded.own_addresses.empty())
        notes.push_back(
            "no ADDRESS line in KESTRAN.INI: TICs are not checked for whom they are addressed to "
            "(To) or for loops (Path)");
    return notes;
}

int run_settings_check() {
    std::vector<AreaEntry> areas;
    // Has to come first: it fills areas and loads the settings record that settings_notes reads
    // below.
    std::vector<std::string> problems = settings_problems(&areas);
    for (const std::string& line : area_origin_lines(areas))
        console_print("%s", line.c_str());
    // The text goes in as an argument, not as the format, because a problem may quote an archiver
    // command with %1 in it.
    for (const std::string& problem : problems)
        console_alert("%s", problem.c_str());
    for (const std::string& note : settings_notes(settings))
        console_print("Note: %s", note.c_str());
    if (problems.empty())
        console_print("Settings checked: no problems found.");
    return problems.empty() ? 0 : 1;
}
