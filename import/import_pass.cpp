#include "import/import_pass.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/directory.h"
#include "host/listing.h"
#include "import/crc32.h"
#include "import/file_ops.h"
#include "import/tic_reader.h"
#include "platform/dos.h"
#include "run/host_config.h"
#include "run/run_log.h"
#include "run/settings.h"

const char* const kVersionText = KESTRAN_VERSION_TEXT;

namespace {

constexpr int kSummaryPauseSeconds = 3;
constexpr int64_t kHoldSeconds = 14 * 24 * 60 * 60;  // how long a TIC waits for its file
constexpr size_t kBannerRuleLength = 77;

// Code page 437 double-line box characters.
constexpr char kBoxTopLeft = '\xC9';
constexpr char kBoxTopRight = '\xBB';
constexpr char kBoxBottomLeft = '\xC8';
constexpr char kBoxBottomRight = '\xBC';
constexpr char kBoxHorizontal = '\xCD';

PassCounts pass_counts;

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

// The File value becomes a path in the import directory and the download path, and later an
// argument of the archiver: only a plain file name that fitted its field is taken.
bool is_plain_file_name(const char* name) {
    std::string_view value(name);
    if (tic.file_too_long || value.empty() || value == "." || value == ".." || value[0] == '-')
        return false;
    for (char c : value) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || std::strchr("\\/:*?", c) != nullptr)
            return false;
    }
    return true;
}

// The TIC being handled: its name as the search found it and its path.
struct TicFile {
    std::string name;
    std::string path;
};

// Once a TIC is consumed it is gone, whatever becomes of its file. False when it is still there.
bool consume(const TicFile& tic_file) {
    return delete_file(tic_file.path.c_str());
}

// ASCII letters only, as the settings file is upper-cased.
char upper_case(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (upper_case(*a) != upper_case(*b))
            return false;
    return *a == *b;
}

const LinkEntry* link_of(const char* address) {
    for (int i = 0; i < settings.link_count; ++i)
        if (same_ignoring_case(settings.links[i].address, address))
            return &settings.links[i];
    return nullptr;
}

// Why the TIC's sender is not accepted, or nothing. While no link has a password every TIC is
// accepted. The reason never holds a password.
std::optional<std::string> link_refusal() {
    if (settings.link_count == 0)
        return std::nullopt;
    std::string from = "link '" + console_safe(tic.from) + "'";
    const LinkEntry* link = tic.from_too_long ? nullptr : link_of(tic.from);
    if (link == nullptr)
        return "no password set for " + from;
    if (!link->usable)
        return "the password set for " + from + " is unusable";
    if (tic.pw[0] == '\0')
        return "no password from " + from;
    if (tic.pw_too_long || !same_ignoring_case(tic.pw, link->password))
        return "wrong password from " + from;
    return std::nullopt;
}

// Renames the TIC to its base name with the extension (replacing a file of that name), so that
// the search for TICs never finds it again; its file stays where it is.
void set_aside(const TicFile& tic_file, const char* extension, const std::string& reason) {
    std::string base = tic_file.name.substr(0, tic_file.name.rfind('.'));
    std::string aside_name = base + extension;
    std::string aside_path = std::string(settings.import_directory) + aside_name;
    const char* outcome =
        dos_rename(tic_file.path, aside_path) ? "Renamed to" : "Could not rename it to";
    ++pass_counts.set_aside;
    console_alert("\003ETIC '%s' refused: %s. %s '%s', NOT uploaded!\n",
                  console_safe(tic_file.name).c_str(), reason.c_str(), outcome,
                  console_safe(aside_name).c_str());
    log_event(LogLevel::error, tic_file.name, tic.file, tic.area,
              "set aside: " + reason + "; " + outcome + " " + aside_name);
}

// The TIC stays where it is, to be read again by the next run.
void keep(const TicFile& tic_file, const std::string& reason) {
    ++pass_counts.kept;
    console_alert("\003ETIC '%s' kept for a later run: %s.\n", console_safe(tic_file.name).c_str(),
                  reason.c_str());
    log_event(LogLevel::error, tic_file.name, tic.file, tic.area, "kept for a later run: " + reason);
}

// A TIC whose file has not (wholly) arrived waits for a later run, but not for ever.
void hold(const TicFile& tic_file, const std::string& reason) {
    int64_t modified = dos_file_time(tic_file.path);
    if (modified >= 0 && dos_time() - modified > kHoldSeconds) {
        consume(tic_file);
        ++pass_counts.refused;
        console_alert("\003ETIC '%s' waited more than 14 days for its file, deleted.\n",
                      console_safe(tic_file.name).c_str());
        log_event(LogLevel::error, tic_file.name, tic.file, tic.area,
                  "deleted: waited more than 14 days for its file");
        return;
    }
    ++pass_counts.waiting;
    console_print("\003ETIC '%s' kept for a later run: %s.\n", console_safe(tic_file.name).c_str(),
                  reason.c_str());
    log_event(LogLevel::info, tic_file.name, tic.file, tic.area, "waiting: " + reason);
}

// The size of the incoming file, or -1 when there is none (hidden files count, as for
// file_exists).
int64_t incoming_size(const std::string& source) {
    std::vector<DosDirectoryEntry> found = dos_find(source, kDosHidden);
    return found.empty() ? -1 : found.front().size;
}

std::string hex_crc(uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08" PRIX32, crc);
    return text;
}

// The file goes into the listing first, while it is still in the import directory for the
// archiver, and is deleted there only after a complete copy.
void import_file(const std::string& source) {
    std::string destination =
        host_path_from_main_directory(current_directory_record.download_path) + tic.file;
    std::string file = console_safe(tic.file);
    add_to_listing(tic.file, tic.replaces, tic.desc);
    if (copy_file(source.c_str(), destination.c_str())) {
        delete_file(source.c_str());
        ++pass_counts.imported;
        console_print("\003GFile '%s' Uploaded.\n", file.c_str());
        log_event(LogLevel::info, "", tic.file, tic.area,
                  std::string("imported into ") + current_directory_record.file_name + ", " +
                      current_directory_record.download_path);
    } else {
        ++pass_counts.kept;
        console_alert("File '%s' NOT uploaded!\n", file.c_str());
        log_event(LogLevel::error, "", tic.file, tic.area,
                  std::string("could not be copied to ") + current_directory_record.download_path);
    }
}

// The area has a directory: the file is imported once it is complete and sound.
void import_when_complete(const TicFile& tic_file, const std::string& source) {
    std::string file = console_safe(tic.file);
    int64_t size = incoming_size(source);
    if (size < 0 || (tic.has_size && size < tic.size)) {
        console_print("\003EFile '%s' Doesn't exist NOT uploaded!\n", file.c_str());
        if (size < 0)
            hold(tic_file, "its file is not there yet");
        else
            hold(tic_file, "its file has " + std::to_string(size) + " of " +
                               std::to_string(tic.size) + " bytes");
        return;
    }
    if (tic.has_crc) {
        std::optional<uint32_t> crc = crc32_of_file(source);
        if (!crc) {
            keep(tic_file, "its file could not be read");
            return;
        }
        if (!tic.crc_valid) {
            set_aside(tic_file, ".BAD", "its Crc value is no CRC-32");
            return;
        }
        if (*crc != tic.crc) {
            set_aside(
                tic_file, ".BAD",
                "CRC of '" + file + "' is " + hex_crc(*crc) + ", the TIC says " + hex_crc(tic.crc));
            return;
        }
    }
    // A TIC left behind after its import would be read again by the next run.
    if (!consume(tic_file)) {
        keep(tic_file, "it could not be deleted");
        return;
    }
    import_file(source);
}

void act_on_tic(const TicFile& tic_file) {
    if (std::optional<std::string> refusal = link_refusal()) {
        set_aside(tic_file, ".SEC", *refusal);
        return;
    }
    std::string file = console_safe(tic.file);
    if (!is_plain_file_name(tic.file)) {
        consume(tic_file);
        ++pass_counts.refused;
        console_alert("\003EFile name '%s' refused, NOT uploaded!\n", file.c_str());
        log_event(LogLevel::error, tic_file.name, tic.file, tic.area,
                  "refused: the File value is no plain file name; TIC deleted");
        return;
    }
    std::string source = std::string(settings.import_directory) + tic.file;
    // An Area value cut to fit its field could name some other area.
    AreaResolution resolution =
        tic.area_too_long ? AreaResolution::no_directory : resolve_area(tic.area);
    if (resolution == AreaResolution::found) {
        import_when_complete(tic_file, source);
        return;
    }
    consume(tic_file);
    // When the directory table could not be read the area may well have a directory: the file
    // waits for the sysop.
    if (resolution == AreaResolution::no_directory) {
        delete_file(source.c_str());
        ++pass_counts.not_carried;
        log_event(LogLevel::info, tic_file.name, tic.file, tic.area,
                  "area not carried here: TIC and file deleted");
    } else {
        ++pass_counts.kept;
        log_event(LogLevel::error, tic_file.name, tic.file, tic.area,
                  "DIRS.DAT could not be read: TIC deleted, file left in the import directory");
    }
    // An area not carried here is routine; a directory table that cannot be read needs the sysop.
    auto show = resolution == AreaResolution::no_directory ? console_print : console_alert;
    show("\003ENo WWIV directory specified for '%s' Area!", console_safe(tic.area).c_str());
    show("File '%s' NOT uploaded!\n", file.c_str());
}

// Reads the TIC, shows it and acts on what it said. A TIC that cannot be opened or read whole is
// left alone for a later run (acted on, half a TIC could send its file to the wrong place or
// nowhere); one that was read is consumed unless it waits for its file or is set aside as refused.
void process_tic(const std::string& tic_name) {
    TicFile tic_file{tic_name, std::string(settings.import_directory) + tic_name};
    DosTextStream stream;
    stream.file = dos_open_read(tic_file.path);
    if (stream.file == kNoFile)
        return;
    read_tic(stream);
    dos_close(stream.file);
    if (stream.failed) {
        ++pass_counts.kept;
        log_event(LogLevel::error, tic_name, "", "", "kept for a later run: it could not be read");
        return;
    }
    ++pass_counts.tics;

    show_summary(tic_name);
    dos_pause(kSummaryPauseSeconds);
    act_on_tic(tic_file);
}

}  // namespace

PassCounts process_tics() {
    pass_counts = PassCounts{};
    std::vector<DosDirectoryEntry> tics =
        dos_find(std::string(settings.import_directory) + "*.TIC", 0);
    if (tics.empty())
        show_banner();
    for (const DosDirectoryEntry& entry : tics) {
        show_banner();
        process_tic(entry.name);
    }
    console_print("\n\003hNo more TIC's to process.\n");
    return pass_counts;
}
