#include "run/settings_check.h"

#include <optional>

#include "console/console.h"
#include "host/directory.h"
#include "platform/dos.h"
#include "run/host_config.h"
#include "run/settings.h"
#include "view/listing_view.h"

namespace {

std::optional<std::string> read_whole_file(const std::string& path) {
    DosFile file = dos_open_read(path);
    if (file == kNoFile)
        return std::nullopt;
    std::string bytes;
    char buffer[16384];
    long count = 0;
    while ((count = dos_read(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(count));
    bool whole = count == 0;
    dos_close(file);
    if (!whole)
        return std::nullopt;
    return bytes;
}

template <size_t Size>
std::string field_text(const char (&field)[Size]) {
    size_t length = 0;
    while (length < Size && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::vector<DirectoryRecord> directory_records(const std::string& table) {
    std::vector<DirectoryRecord> records;
    for (size_t offset = 0; table.size() - offset >= kDirectoryRecordSize;
         offset += kDirectoryRecordSize)
        records.push_back(
            decode_directory_record(reinterpret_cast<const unsigned char*>(table.data()) + offset));
    return records;
}

// A listing that does not exist yet is no problem: the first import creates it.
void check_listing(const std::string& data_directory, const std::string& name,
                   std::vector<std::string>& problems) {
    std::string listing_path = data_directory + upper(name) + ".DIR";
    if (dos_find(listing_path, kDosHidden).empty())
        return;
    std::string report;
    int result = view_listing_file(listing_path, [&](std::string_view text) { report += text; });
    if (result == kViewUnusable) {
        problems.push_back(console_safe(listing_path) + " cannot be read");
        return;
    }
    size_t position = 0;
    while ((position = report.find("Damage: ", position)) != std::string::npos) {
        size_t end = report.find('\n', position);
        problems.push_back(console_safe(listing_path) + " or its .EXT file is damaged: " +
                           report.substr(position + 8, end - position - 8));
        position = end;
    }
}

void check_area(const AreaEntry& area, const std::vector<DirectoryRecord>& records,
                const std::string& data_directory, std::vector<std::string>& problems) {
    std::string tag = console_safe(field_text(area.tag));
    std::string name = field_text(area.directory_name);
    const DirectoryRecord* record = nullptr;
    for (const DirectoryRecord& candidate : records)
        if (same_ignoring_case(field_text(candidate.file_name), name))
            record = &candidate;
    if (record == nullptr) {
        problems.push_back("area " + tag + ": directory '" + console_safe(name) +
                           "' is not in DIRS.DAT");
        return;
    }
    std::string download = field_text(record->download_path);
    std::string host_download = host_directory_path(download.c_str());
    if (!dos_directory_exists(host_download))
        problems.push_back("area " + tag + ": download path '" + console_safe(download) +
                           "' does not exist");
    else if (!dos_directory_writable(host_download))
        problems.push_back("area " + tag + ": download path '" + console_safe(download) +
                           "' is not writable");
    check_listing(data_directory, field_text(record->file_name), problems);
}

void check_archivers(std::vector<std::string>& problems) {
    for (const ArchiverEntry& archiver : host_config.archivers) {
        std::string extension = field_text(archiver.extension);
        std::string command = field_text(archiver.command);
        size_t start = command.find_first_not_of(' ');
        if (extension.empty() || start == std::string::npos)
            continue;
        std::string program = command.substr(start, command.find(' ', start) - start);
        if (!dos_program_found(program))
            problems.push_back("archiver '" + console_safe(program) + "' for ." +
                               console_safe(extension) + " files is not found along PATH");
    }
}

void check_links(std::vector<std::string>& problems) {
    bool any_usable = false;
    for (int i = 0; i < settings.link_count; ++i)
        any_usable = any_usable || settings.links[i].usable;
    if (!any_usable)
        return;
    for (int i = 0; i < settings.link_count; ++i)
        if (!settings.links[i].usable)
            problems.push_back("link " + console_safe(settings.links[i].address) +
                               " has no usable password: its TICs are all refused");
}

}  // namespace

std::vector<std::string> settings_problems() {
    std::vector<std::string> problems;
    reset_settings();
    if (load_host_config() != 0) {
        problems.push_back("CONFIG.DAT cannot be read");
        return problems;
    }
    if (!load_settings(false)) {
        problems.push_back("KESTRAN.INI cannot be read");
        return problems;
    }
    problems.insert(problems.end(), settings.errors.begin(), settings.errors.end());
    std::string import_directory = settings.import_directory;
    if (!dos_directory_exists(import_directory))
        problems.push_back("import directory '" + console_safe(import_directory) +
                           "' does not exist");

    std::string data_directory = std::string(host_config.data_directory);
    std::optional<std::string> table = read_whole_file(data_directory + "DIRS.DAT");
    if (!table) {
        problems.push_back(console_safe(data_directory) + "DIRS.DAT cannot be read");
    } else {
        std::vector<DirectoryRecord> records = directory_records(*table);
        for (int i = 0; i < settings.area_count; ++i)
            check_area(settings.areas[i], records, data_directory, problems);
    }
    check_archivers(problems);
    check_links(problems);
    return problems;
}

int run_settings_check() {
    std::vector<std::string> problems = settings_problems();
    for (const std::string& problem : problems)
        console_alert("%s", problem.c_str());
    if (problems.empty())
        console_print("Settings checked: no problems found.");
    return problems.empty() ? 0 : 1;
}
