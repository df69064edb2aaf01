#include "host/host_config.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/archiver_table.h"
#include "host/bytes.h"
#include "host/host_json.h"
#include "platform/dos.h"
#include "platform/names.h"

HostConfig decode_host_config(const unsigned char* bytes, size_t size) {
    // A short file reads as if the rest of the record were zero.
    unsigned char image[kHostConfigSize] = {};
    if (size > kHostConfigSize)
        size = kHostConfigSize;
    if (size > 0)
        std::memcpy(image, bytes, size);

    HostConfig config = {};
    get_string_field(image + kDataDirectoryOffset, kDataDirectorySize, config.data_directory,
                     sizeof config.data_directory);
    for (size_t i = 0; i < kArchiverCount; ++i) {
        const unsigned char* entry = image + kArchiverTableOffset + i * kArchiverEntrySize;
        ArchiverEntry& archiver = config.archivers[i];
        get_string_field(entry + kArchiverExtensionOffset, kArchiverExtensionSize,
                         archiver.extension, sizeof archiver.extension);
        // Cut as the host's own field is: the wider buffer is for ARCHIVER.DAT's commands.
        get_string_field(entry + kArchiverCommandOffset, kArchiverCommandSize, archiver.command,
                         kArchiverCommandSize);
    }
    config.archiver_count = kArchiverCount;
    config.user_record_length = static_cast<int16_t>(get_u16le(image + kUserRecordLengthOffset));
    config.sysstatus_offset = static_cast<int16_t>(get_u16le(image + kSysstatusOffsetOffset));
    return config;
}

namespace {

bool has_drive(const std::string& path) {
    char letter = ascii_upper(path[0]);
    return path.size() >= 2 && letter >= 'A' && letter <= 'Z' && path[1] == ':';
}

// The data directory made to start from the main directory. False when the result does not fit
// the field.
bool anchor_data_directory(HostConfig& config) {
    std::string anchored = host_directory_path(config.main_directory, config.data_directory);
    if (anchored.size() >= sizeof config.data_directory)
        return false;
    copy_text(config.data_directory, sizeof config.data_directory, anchored.c_str());
    return true;
}

// Newer hosts keep their archivers in the data directory's ARCHIVER.DAT and may leave CONFIG.DAT's
// table empty; where the file is, it is the host's table.
void take_archiver_table(HostConfig& config) {
    std::vector<ArchiverRecord> records;
    if (!read_archiver_table(std::string(config.data_directory) + "ARCHIVER.DAT", records))
        return;
    config.archiver_count = records.size();
    for (size_t i = 0; i < records.size(); ++i) {
        ArchiverEntry& archiver = config.archivers[i];
        copy_text(archiver.extension, sizeof archiver.extension, records[i].extension);
        copy_text(archiver.command, sizeof archiver.command, records[i].extract);
    }
    for (size_t i = records.size(); i < kMaxArchivers; ++i)
        config.archivers[i] = ArchiverEntry{};
}

}  // namespace

// The host's files hold paths as its sysop typed them or as WWIV 5 on Linux writes them: "/" for
// "\", no trailing separator, relative to the main directory ("data"), or Unix paths, which the
// start drive (drive C is "/" unless a variable maps it) turns back into themselves. The import
// pass runs in the import directory, among files from outside, so a relative path must never be
// taken from there: an empty one is the main directory itself, "\DATA" lies on its drive.
std::string host_directory_path(const std::string& main_directory, const char* stored) {
    std::string path = stored;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    if (path.empty())
        return main_directory;
    if (!has_drive(path)) {
        if (path[0] == '\\')
            path = main_directory.substr(0, 2) + path;
        else
            path = main_directory + path;
    }
    if (path.back() != '\\' && path.back() != ':')
        path += '\\';
    return path;
}

namespace {

// CONFIG.DAT's image in image, its size in size (0 when the file is missing). False when it exists
// and cannot be read whole: a record cut short by a read error is not the host's.
bool read_config_dat(unsigned char (&image)[kHostConfigSize], long& size, bool& found) {
    size = 0;
    DosFile file = dos_open_read("CONFIG.DAT");
    found = file != kNoFile;
    if (!found)
        return true;
    size = dos_read(file, image, kHostConfigSize);
    dos_close(file);
    return size >= 0;
}

// While config.json exists, WWIV reads its values and rewrites CONFIG.DAT only now and then.
void take_config_json(const ConfigJson& json, HostConfig& config) {
    copy_text(config.data_directory, sizeof config.data_directory, json.data_directory.c_str());
    if (json.user_record_length >= 0)
        config.user_record_length = json.user_record_length;
    if (json.sysstatus_offset >= 0)
        config.sysstatus_offset = json.sysstatus_offset;
}

}  // namespace

int load_host_config(HostConfig& loaded) {
    loaded = HostConfig{};
    ConfigJson json;
    const HostJsonRead json_read = read_host_json(
        "config.json", [&](std::string_view text) { return parse_config_json(text, json); });
    if (json_read == HostJsonRead::unusable)
        return kHostConfigJsonUnusable;
    unsigned char image[kHostConfigSize];
    long size = 0;
    bool found = false;
    if (!read_config_dat(image, size, found) || (!found && json_read != HostJsonRead::read))
        return -1;
    HostConfig config = decode_host_config(image, static_cast<size_t>(size));
    if (json_read == HostJsonRead::read)
        take_config_json(json, config);
    config.main_directory = dos_current_path();
    if (!anchor_data_directory(config))
        return -1;
    take_archiver_table(config);
    loaded = config;
    return 0;
}

std::vector<ArchiverEntry> host_archivers(const HostConfig& config) {
    std::vector<ArchiverEntry> archivers;
    for (size_t i = 0; i < config.archiver_count; ++i)
        if (config.archivers[i].extension[0] != '\0')
            archivers.push_back(config.archivers[i]);
    return archivers;
}
