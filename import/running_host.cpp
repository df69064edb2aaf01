/*
 * Carries the outcomes of one chunk of imports into the data files a running BBS reads. The
 * chunk's names go to ALLOW.DAT in one update, then each import is looked at for a message to the
 * sysop, and last the number carried out is added to STATUS.DAT. The outcomes are matched by index
 * with the chunk's imports and with the pass's area tags, so their order must not change on the
 * way here. A file that cannot be updated gives a warning and the work goes on; the pass remembers
 * only whether STATUS.DAT was already changed in this run.
 */
#include "import/running_host.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "host/allow_list.h"
#include "host/instance_file.h"
#include "host/short_messages.h"
#include "host/status_file.h"
#include "import/area_lookup.h"
#include "platform/dos.h"
#include "platform/names.h"

namespace {

constexpr int kSysopUser = 1;
constexpr size_t kShortMessageLength = kShortMessageTextSize - 1;

// Callers leave out the final point, which only the screen line gets. The log is given the text as
// it is, without console_safe.
void warn(PassState& pass, const std::string& text) {
    console_alert("\003E%s.", console_safe(text).c_str());
    log_line(pass, LogLevel::warning, "", "", "", text);
}

// Carried out by this run, to be counted: one left in the journal is counted by the run that
// completes it.
bool completed_now(const ImportOutcome& outcome) {
    return outcome.completed && !outcome.left_in_journal;
}

// Placed and listed, by this run or by one that stopped before it could tell the BBS.
bool in_place(const ImportOutcome& outcome) {
    return outcome.completed || outcome.done_before;
}

// The directory an import was listed in (by its listing's base name), or null.
const DirectoryRecord* directory_of_import(const PassState& pass, const PlannedImport& import) {
    std::string_view name = file_part(import.listing_path);
    // Cuts at the last dot: FNEWS.DIR gives FNEWS. Without a dot rfind returns npos and the whole
    // name is kept. The copy is needed because a string_view has no terminating NUL for c_str
    // callers.
    const std::string base(name.substr(0, name.rfind('.')));
    return find_directory(pass.directories, base.c_str());
}

// The area the import came in: its TIC's tag, or for a journal left by an earlier run (no tag
// kept) the first area into the import's directory.
const AreaEntry* area_of_import(const PassState& pass, const std::string& tag,
                                const DirectoryRecord& directory) {
    // A tag decides alone: when the lookup finds nothing, the directory is not tried instead.
    if (!tag.empty())
        return find_area_entry(pass.inputs.areas, tag.c_str());
    // Several areas may share one directory; the first in the settings then decides whether a
    // message is sent.
    for (const AreaEntry& area : pass.inputs.areas)
        if (equal_ignoring_case(area.directory_name, directory.file_name))
            return &area;
    return nullptr;
}

void update_allow_list(PassState& pass, const Journal& chunk,
                       const std::vector<ImportOutcome>& outcomes) {
    std::vector<std::string> added;
    std::vector<std::string> removed;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        // An import that is not in place must not touch the list: its own name stays out, and the
        // names it was to replace stay in.
        if (!in_place(outcomes[i]))
            continue;
        added.push_back(chunk.imports[i].file_name);
        for (const std::string& name : chunk.imports[i].replaced)
            removed.push_back(name);
    }
    // Names to remove are gathered only together with a name to add, so nothing is lost by
    // returning here.
    if (added.empty())
        return;
    // WWIV 5.5, the first to keep dirs.json, writes a bare name without its point.
    DosSourceIdentity seen;
    // Only the success of the call matters, as a test that the file is there; the identity itself
    // is not used.
    const bool dirs_json = dos_path_identity(pass.inputs.data_directory + "dirs.json", seen);
    const std::string path = pass.inputs.data_directory + "ALLOW.DAT";
    if (!update_allow_file(path, added, removed, dirs_json))
        warn(pass, "ALLOW.DAT '" + path + "' could not be updated: " + dos_last_error_text());
}

void count_in_status(PassState& pass, int imported) {
    const std::string path = pass.inputs.data_directory + "STATUS.DAT";
    // The last argument is true until one update succeeds. With chunks of 2 and 3 imports the
    // calls are (2, true) and (3, false); had the first failed, the second would pass true again.
    if (!count_imports_in_status_file(path, imported, !pass.status_file_changed))
        warn(pass, "STATUS.DAT '" + path + "' could not be updated: " + dos_last_error_text());
    else
        pass.status_file_changed = true;
}

void tell_sysop(PassState& pass, const PlannedImport& import, const DirectoryRecord& directory) {
    const std::string text = "New file " + import.file_name + " in " + directory.title;
    // Cuts a long title or name so that the text and its terminating NUL fit the message field.
    const ShortMessage message{text.substr(0, kShortMessageLength), 0, kSysopUser};
    const std::string messages = pass.inputs.data_directory + "SMW.DAT";
    if (!send_short_message(messages, message)) {
        warn(pass, "the short message of '" + import.file_name + "' could not be written to '" +
                       messages + "': " + dos_last_error_text());
        // The bit is set only after the message is written, so the sysop is not called to a
        // message that does not exist.
        return;
    }
    const UserRecordLayout& layout = pass.inputs.user_layout;
    const std::string users = pass.inputs.data_directory + "USER.LST";
    // Record size and offset come from the BBS's own configuration. With 1024-byte records and the
    // field at 800, user 1's field starts at byte 1024 + 800 = 1824.
    if (!set_user_status_bit(users, kSysopUser, layout.record_size, layout.sysstatus_offset,
                             kSysstatusShortMessages))
        warn(pass, "the sysop's short-message bit could not be set in '" + users + "'");
}

}  // namespace

void tell_host_of_imports(PassState& pass, const Journal& chunk,
                          const std::vector<ImportOutcome>& outcomes) {
    if (pass.inputs.dry_run)
        return;
    update_allow_list(pass, chunk, outcomes);
    int imported = 0;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (!in_place(outcomes[i]))
            continue;
        // An import finished by an earlier run adds 0 here but still goes through the message step
        // below.
        imported += completed_now(outcomes[i]) ? 1 : 0;
        const DirectoryRecord* directory = directory_of_import(pass, chunk.imports[i]);
        // With fewer tags than outcomes the tag is empty, which makes area_of_import search by
        // directory.
        const std::string tag = i < pass.chunk_areas.size() ? pass.chunk_areas[i] : "";
        // Without a directory no area is looked up, so a non-null area below also means that
        // directory can be dereferenced.
        const AreaEntry* area =
            directory == nullptr ? nullptr : area_of_import(pass, tag, *directory);
        if (area != nullptr && area->send_ssm != 0)
            tell_sysop(pass, chunk.imports[i], *directory);
    }
    if (imported > 0)
        count_in_status(pass, imported);
}

std::string nodes_changing_listings_text(const std::string& data_directory) {
    std::string text;
    for (size_t node : nodes_changing_listings_in(data_directory + "INSTANCE.DAT"))
        text += (text.empty() ? "" : ", ") + std::to_string(node);
    return text;
}
