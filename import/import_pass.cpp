#include "import/import_pass.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/directory.h"
#include "host/listing.h"
#include "import/file_ops.h"
#include "import/tic_reader.h"
#include "platform/dos.h"
#include "run/settings.h"

const char* const kVersionText = KESTRAN_VERSION_TEXT;

namespace {

constexpr int kSummaryPauseSeconds = 3;
constexpr size_t kBannerRuleLength = 77;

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

// The file goes into the listing first, while it is still in the import directory for the
// archiver, and is deleted there only after a complete copy.
void import_file(const std::string& source) {
    std::string destination = std::string(current_directory_record.download_path) + tic.file;
    std::string file = console_safe(tic.file);
    if (!file_exists(source.c_str())) {
        console_print("\003EFile '%s' Doesn't exist NOT uploaded!\n", file.c_str());
        return;
    }
    add_to_listing(tic.file, tic.replaces, tic.desc);
    if (copy_file(source.c_str(), destination.c_str())) {
        delete_file(source.c_str());
        console_print("\003GFile '%s' Uploaded.\n", file.c_str());
    } else {
        console_print("File '%s' NOT uploaded!\n", file.c_str());
    }
}

void act_on_tic() {
    std::string file = console_safe(tic.file);
    if (!is_plain_file_name(tic.file)) {
        console_print("\003EFile name '%s' refused, NOT uploaded!\n", file.c_str());
        return;
    }
    std::string source = std::string(settings.import_directory) + tic.file;
    // An Area value cut to fit its field could name some other area.
    AreaResolution resolution =
        tic.area_too_long ? AreaResolution::no_directory : resolve_area(tic.area);
    if (resolution == AreaResolution::found) {
        import_file(source);
        return;
    }
    // When the directory table could not be read the area may well have a directory: the file
    // waits for the sysop.
    if (resolution == AreaResolution::no_directory)
        delete_file(source.c_str());
    console_print("\003ENo WWIV directory specified for '%s' Area!",
                  console_safe(tic.area).c_str());
    console_print("File '%s' NOT uploaded!\n", file.c_str());
}

// Reads the TIC, deletes it and acts on what it said. A TIC that cannot be opened or read whole is
// left alone for a later run: acted on, half a TIC could send its file to the wrong place or
// nowhere.
void process_tic(const std::string& tic_name) {
    std::string tic_path = std::string(settings.import_directory) + tic_name;
    DosTextStream stream;
    stream.file = dos_open_read(tic_path);
    if (stream.file == kNoFile)
        return;
    read_tic(stream);
    dos_close(stream.file);
    if (stream.failed)
        return;
    delete_file(tic_path.c_str());

    show_summary(tic_name);
    dos_pause(kSummaryPauseSeconds);
    act_on_tic();
}

}  // namespace

void process_tics() {
    std::vector<DosDirectoryEntry> tics =
        dos_find(std::string(settings.import_directory) + "*.TIC", 0);
    if (tics.empty())
        show_banner();
    for (const DosDirectoryEntry& entry : tics) {
        show_banner();
        process_tic(entry.name);
    }
    console_print("\n\003hNo more TIC's to process.\n");
}
