#include "import/pass_state.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "import/crc32.h"
#include "import/file_ops.h"
#include "import/renamed_copies.h"
#include "platform/dos.h"
#include "platform/names.h"

namespace {

constexpr int64_t kHoldSeconds = 14 * 24 * 60 * 60;  // how long a TIC waits for its file

// The directory's name as DIRS.DAT gives it: the listing's name without its extension.
std::string directory_of_listing(const std::string& listing_path) {
    std::string_view name = file_part(listing_path);
    return std::string(name.substr(0, name.rfind('.')));
}

// The long name the import's TIC gave its file, as the import's log line notes it.
std::string long_name_note(const PassState& pass, size_t index) {
    const std::string& long_name = pass.chunk_long_names[index];
    return long_name.empty() ? "" : "; its long name is " + console_quoted(long_name);
}

// The name a file has on disk, or the one it gets when it is made there (an existing file of the
// name in any case keeps its spelling, a new one is lower-cased), so that a message names the file
// the sysop finds.
std::string spelled_on_disk(const std::string& path) {
    std::string host_path = dos_host_path(path);
    return std::string(file_part(host_path.empty() ? path : host_path));
}

// What the log keeps of an import besides where it went: its size, the description listed and
// every entry it took out of the listing (by its Replaces, or of its own name), so that the sysop
// can tell from the log what a file echo did to the directory.
std::string import_details(const PlannedImport& import) {
    const UploadRecord& record = import.record;
    const int64_t size = import.source.known ? import.source.size : record.size;
    std::string text =
        " (" + std::to_string(size) + (size == 1 ? " byte" : " bytes") + ", description " +
        console_quoted(std::string_view(record.description,
                                        strnlen(record.description, sizeof record.description))) +
        ")";
    for (size_t i = 0; i < import.replaced.size(); ++i)
        text += (i == 0 ? "; took out of the listing: " : ", ") +
                console_quoted(name_key(import.replaced[i]));
    return text;
}

// The entries of the key by the run's index, which keeps half of each hash: an entry it gives is
// counted once its record has that key. When the listing changed since the index was made, its
// names are read as they are now; when it cannot be read at all, the index's count stands (the
// chunk's update then fails on the same listing).
int64_t indexed_entries_with_key(const ListingState& state, const std::string& key, uint64_t hash) {
    const uint32_t indexed = indexed_hash(hash);
    if (!may_list(*state.index, indexed))
        return 0;
    auto has_key = [&key](const char* name12) { return name_key(name12) == key; };
    int64_t count = 0;
    if (count_indexed_entries(state.path, *state.index, indexed, has_key, count,
                              state.lock_wait_seconds))
        return count;
    int64_t entries = 0;
    if (scan_listing_names(
            state.path, [&](const char* name12) { count += has_key(name12) ? 1 : 0; }, entries, {},
            state.lock_wait_seconds))
        return count;
    return std::count(state.index->names.begin(), state.index->names.end(), indexed);
}

}  // namespace

int64_t entries_with_key(ListingState& state, const std::string& key) {
    // A chunk looks up a few names in each listing: a scan of the hashes costs less than sorting
    // them, until the lookups are many. The index is not sorted: its filter answers most lookups,
    // and its order is what points at the records that confirm the rest.
    constexpr int kLookupsBeforeSorting = 64;
    if (state.removed.count(key) != 0)
        return 0;
    const uint64_t hash = name_key_hash(key);
    if (state.index != nullptr)
        return indexed_entries_with_key(state, key, hash);
    if (!state.sorted && ++state.lookups > kLookupsBeforeSorting) {
        std::sort(state.key_hashes.begin(), state.key_hashes.end());
        state.sorted = true;
    }
    if (!state.sorted)
        return std::count(state.key_hashes.begin(), state.key_hashes.end(), hash);
    auto range = std::equal_range(state.key_hashes.begin(), state.key_hashes.end(), hash);
    return range.second - range.first;
}

void log_line(PassState& pass, LogLevel level, const std::string& tic, const std::string& file,
              const std::string& area, const std::string& text) {
    if (pass.inputs.log)
        pass.inputs.log(level, tic, file, area, text);
}

void log_tic(PassState& pass, LogLevel level, const TicFile& tic_file, const std::string& text) {
    if (!pass.inputs.dry_run)
        log_line(pass, level, tic_file.name, tic_file.tic.file, tic_file.tic.area, text);
}

// The TIC is gone; its file stays where it is.
bool consume_tic(PassState& pass, const TicFile& tic_file) {
    return pass.inputs.dry_run || delete_file(tic_file.path.c_str());
}

// Renames the TIC to its base name with the extension (replacing a file of that name: an older
// TIC's of the same name), so that the search for TICs never finds it again; its file stays where
// it is.
void set_tic_aside(PassState& pass, const TicFile& tic_file, const char* extension,
                   const std::string& reason, LogLevel level) {
    ++pass.counts.set_aside;
    std::string aside_name = set_aside_name(tic_file.name, extension);
    std::string aside_path = pass.inputs.import_directory + aside_name;
    if (pass.inputs.dry_run) {
        console_alert("\003EWould set TIC '%s' aside as '%s': %s.\n",
                      console_safe(tic_file.name).c_str(),
                      console_safe(spelled_on_disk(aside_path)).c_str(), reason.c_str());
        return;
    }
    bool renamed = dos_rename(tic_file.path, aside_path);
    aside_name = spelled_on_disk(aside_path);
    const char* outcome = renamed ? "Renamed to" : "Could not rename it to";
    console_alert("\003ETIC '%s' refused: %s. %s '%s', NOT uploaded!\n",
                  console_safe(tic_file.name).c_str(), reason.c_str(), outcome,
                  console_safe(aside_name).c_str());
    log_tic(pass, level, tic_file, "set aside as " + aside_name + ": " + reason);
}

// The TIC stays where it is, to be read again by the next run.
void keep_tic(PassState& pass, const TicFile& tic_file, const std::string& reason, LogLevel level) {
    if (pass.inputs.dry_run)
        console_print("\003EWould keep TIC '%s' for a later run: %s.\n",
                      console_safe(tic_file.name).c_str(), reason.c_str());
    else if (level == LogLevel::error)
        console_alert("\003ETIC '%s' kept for a later run: %s.\n",
                      console_safe(tic_file.name).c_str(), reason.c_str());
    else
        console_print("\003ETIC '%s' kept for a later run: %s.\n",
                      console_safe(tic_file.name).c_str(), reason.c_str());
    log_tic(pass, level, tic_file, "kept for a later run: " + reason);
}

// Kept because the sysop has to act: the settings, the host's files or the disk.
void keep_tic_for_sysop(PassState& pass, const TicFile& tic_file, const std::string& reason) {
    ++pass.counts.kept;
    keep_tic(pass, tic_file, reason, LogLevel::error);
}

// A TIC whose file has not (wholly) arrived waits for a later run, but not for ever: 14 days from
// its arrival here (its inode change time; mailers set the modification time to the sender's).
void hold_tic(PassState& pass, const TicFile& tic_file, const std::string& reason) {
    int64_t arrived = dos_file_change_time(tic_file.path);
    if (arrived >= 0 && dos_time() - arrived > kHoldSeconds) {
        ++pass.counts.refused;
        if (pass.inputs.dry_run) {
            console_print("\003EWould delete TIC '%s': it waited more than 14 days for its file.\n",
                          console_safe(tic_file.name).c_str());
            return;
        }
        consume_tic(pass, tic_file);
        console_alert("\003ETIC '%s' waited more than 14 days for its file, deleted.\n",
                      console_safe(tic_file.name).c_str());
        log_tic(pass, LogLevel::warning, tic_file,
                "deleted: waited more than 14 days for its file");
        return;
    }
    ++pass.counts.waiting;
    keep_tic(pass, tic_file, reason, LogLevel::info);
}

void refuse_file_name(PassState& pass, const TicFile& tic_file) {
    ++pass.counts.refused;
    std::string file = console_safe(tic_file.tic.file);
    if (pass.inputs.dry_run) {
        console_print("\003EWould delete TIC '%s': its file name '%s' is refused.\n",
                      console_safe(tic_file.name).c_str(), file.c_str());
        return;
    }
    consume_tic(pass, tic_file);
    console_alert("\003EFile name '%s' refused, NOT uploaded!\n", file.c_str());
    log_tic(pass, LogLevel::error, tic_file, "deleted: the file name is refused");
}

// What the incoming file is to its TIC: not there, the file the TIC describes (its Size and Crc,
// where given, match), or some other file. Looked at through one open that follows no link, as an
// import checks its file: a link or anything that is no plain file is some other file.
enum class IncomingFile { absent, described, other };

IncomingFile incoming_file_of(const TicRecord& tic, const std::string& source) {
    DosSourceIdentity identity;
    DosFile file = dos_open_source(source, identity);
    if (file == kNoFile)
        return identity.kind == DosFileKind::missing ? IncomingFile::absent : IncomingFile::other;
    bool described = !tic.has_size || identity.size == tic.size;
    if (described && tic.has_crc) {
        std::optional<uint32_t> crc = crc32_of_open_file(file);
        described = tic.crc_valid && crc && *crc == tic.crc;
    }
    dos_close(file);
    return described ? IncomingFile::described : IncomingFile::other;
}

// An area this BBS does not carry, done with as NOTCARRIED says. Deleted, the file goes only when
// it is the one the TIC describes: any link may send such a TIC, naming another link's file.
void discard_not_carried(PassState& pass, const TicFile& tic_file, const std::string& source) {
    const TicRecord& tic = tic_file.tic;
    const std::string area = console_safe(tic.area);
    const std::string file = console_safe(tic.file);
    const std::string reason = "area '" + area + "' is not carried here";
    if (pass.inputs.not_carried == NotCarried::set_aside) {
        set_tic_aside(pass, tic_file, ".BAD", reason, LogLevel::warning);
        return;
    }
    ++pass.counts.not_carried;
    if (pass.inputs.not_carried == NotCarried::keep) {
        console_alert("\003ETIC '%s' left as it is with its file '%s': %s.\n",
                      console_safe(tic_file.name).c_str(), file.c_str(), reason.c_str());
        log_tic(pass, LogLevel::warning, tic_file, "area not carried here: TIC and file left");
        return;
    }
    const IncomingFile incoming = incoming_file_of(tic, source);
    const bool matches = incoming == IncomingFile::described;
    if (pass.inputs.dry_run) {
        if (matches)
            console_print(
                "Would delete TIC '%s' and file '%s': no directory is set for area '%s'.\n",
                console_safe(tic_file.name).c_str(), file.c_str(), area.c_str());
        else
            console_print(
                "Would delete TIC '%s', not file '%s': no directory is set for area "
                "'%s'.\n",
                console_safe(tic_file.name).c_str(), file.c_str(), area.c_str());
        return;
    }
    // The file goes before its TIC: cut short in between, the next run finds the TIC and deletes
    // again what is left; the other way round the file would stay for good.
    if ((matches && delete_file(source.c_str())) || !matches)
        consume_tic(pass, tic_file);
    console_print("\003ENo WWIV directory specified for '%s' Area!", area.c_str());
    console_print("File '%s' NOT uploaded!\n", file.c_str());
    if (matches) {
        log_tic(pass, LogLevel::warning, tic_file, "area not carried here: TIC and file deleted");
    } else if (incoming == IncomingFile::absent) {
        log_tic(pass, LogLevel::warning, tic_file,
                "area not carried here: TIC deleted, its file is not there");
    } else {
        console_alert("\003EFile '%s' does not match the Size or Crc of TIC '%s': it stays.\n",
                      file.c_str(), console_safe(tic_file.name).c_str());
        log_tic(pass, LogLevel::warning, tic_file,
                "area not carried here: TIC deleted; its file does not match the TIC's Size or "
                "Crc and stays");
    }
}

namespace {

// The download directory as the log names it: the real path is looked up once a run, not for
// every file the directory receives.
const std::string& download_reader_path(PassState& pass, const std::string& download) {
    auto [found, added] = pass.download_reader_paths.try_emplace(folded_key(download));
    if (added)
        found->second = dos_reader_path(download);
    return found->second;
}

}  // namespace

void report_outcome(PassState& pass, size_t index, const ImportOutcome& outcome) {
    const PlannedImport& import = pass.chunk.imports[index];
    TicFile tic_file{pass.chunk_tic_names[index], import.tic_path};
    std::string file = console_safe(import.file_name);
    if (outcome.done_before)
        return;
    if (outcome.dropped) {
        console_alert("\003EThe journal's import of '%s' (TIC '%s') is not completed: %s.\n",
                      file.c_str(), console_safe(tic_file.name).c_str(),
                      console_safe(outcome.failure).c_str());
        log_line(pass, LogLevel::warning, tic_file.name, import.file_name, pass.chunk_areas[index],
                 "the journal's import is not completed: " + outcome.failure);
        return;
    }
    if (outcome.completed) {
        ++pass.counts.imported;
        console_print("\003GFile '%s' Uploaded.\n", file.c_str());
        const std::string arrived_as(file_part(import.source_path));
        if (!equal_ignoring_case(arrived_as, import.file_name))
            log_line(pass, LogLevel::info, tic_file.name, import.file_name, pass.chunk_areas[index],
                     "its file arrived as '" + arrived_as +
                         "' (renamed by the mailer); imported as '" + import.file_name + "'");
        log_line(pass, LogLevel::info, tic_file.name, import.file_name, pass.chunk_areas[index],
                 "imported into " + directory_of_listing(import.listing_path) + ", " +
                     download_reader_path(pass, import.download_directory) +
                     import_details(import) + long_name_note(pass, index));
        if (!outcome.failure.empty()) {
            // The sysop has to see to the import directory: what stays there is in the way.
            ++pass.counts.kept;
            console_alert("\003ETIC '%s': %s; its file was imported (the next run deletes it).\n",
                          console_safe(tic_file.name).c_str(), outcome.failure.c_str());
            log_line(pass, LogLevel::warning, tic_file.name, import.file_name,
                     pass.chunk_areas[index], outcome.failure);
        }
        return;
    }
    ++pass.counts.kept;
    console_alert("\003ETIC '%s' kept for a later run: %s.\n", console_safe(tic_file.name).c_str(),
                  outcome.failure.c_str());
    log_line(pass, LogLevel::error, tic_file.name, import.file_name, pass.chunk_areas[index],
             "kept for a later run: " + outcome.failure);
}
