#include "bench/bench_minimum.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/ext_desc.h"
#include "host/listing.h"
#include "platform/names.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 100;
constexpr size_t kDescriptionLimit = 4096;

void copy_text(char* field, size_t size, std::string_view text) {
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

bool read_whole(const fs::path& path, std::string& bytes) {
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char buffer[4096];
    ssize_t count;
    bytes.clear();
    while ((count = read(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(count));
    close(file);
    return count == 0;
}

// The archive's root FILE_ID.DIZ (or DESC.SDI), "" when it has none.
std::string description_of(const fs::path& archive_path) {
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    archive_read_support_filter_none(reader);
    std::string text;
    if (archive_read_open_filename(reader, archive_path.c_str(), 16384) == ARCHIVE_OK) {
        archive_entry* entry;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            const char* name = archive_entry_pathname(entry);
            if (name == nullptr || (!equal_ignoring_case(name, "FILE_ID.DIZ") &&
                                    !equal_ignoring_case(name, "DESC.SDI")))
                continue;
            text.resize(kDescriptionLimit);
            la_ssize_t count = archive_read_data(reader, text.data(), text.size());
            text.resize(count > 0 ? static_cast<size_t>(count) : 0);
            break;
        }
    }
    archive_read_free(reader);
    return text;
}

bool append(const fs::path& path, const void* bytes, size_t size, std::map<fs::path, int>& open) {
    auto [place, added] = open.emplace(path, -1);
    if (added)
        place->second = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return place->second >= 0 && write(place->second, bytes, size) == static_cast<ssize_t>(size);
}

bool flush_directory(const fs::path& directory) {
    int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    bool flushed = fsync(handle) == 0;
    close(handle);
    return flushed;
}

bool flush_chunk(const fs::path& import_directory, std::map<fs::path, int>& listings,
                 std::set<fs::path>& directories) {
    bool flushed = true;
    for (auto& [path, handle] : listings) {
        flushed = handle >= 0 && fsync(handle) == 0 && flushed;
        if (handle >= 0)
            close(handle);
    }
    listings.clear();
    int any = open(import_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    flushed = any >= 0 && syncfs(any) == 0 && flushed;
    if (any >= 0)
        close(any);
    directories.insert(import_directory);
    for (const fs::path& directory : directories)
        flushed = flush_directory(directory) && flushed;
    directories.clear();
    return flushed;
}

}  // namespace

int run_minimum(const fs::path& import_directory, const fs::path& list,
                const fs::path& data_directory) {
    std::ifstream lines(list);
    std::string archive_name, destination, tic_name;
    std::map<fs::path, int> listings;
    std::set<fs::path> directories;
    std::string tic;
    size_t done = 0;
    bool ok = true;
    while (lines >> archive_name >> destination >> tic_name) {
        const fs::path archive = import_directory / archive_name;
        ok = read_whole(import_directory / tic_name, tic) && ok;
        const std::string description = description_of(archive);
        const fs::path download = destination;
        ok = rename(archive.c_str(), (download / ascii_lower(archive_name)).c_str()) == 0 && ok;
        directories.insert(download);

        const std::string area = ascii_upper(download.filename().string());
        UploadRecord record{};
        copy_text(record.file_name, sizeof record.file_name, ascii_upper(archive_name));
        copy_text(record.description, sizeof record.description,
                  description.substr(0, description.find('\r')));
        record.flags = kExtendedDescriptionFlag;
        unsigned char record_bytes[kUploadRecordSize];
        encode_upload_record(record, record_bytes);
        ok =
            append(data_directory / (area + ".DIR"), record_bytes, sizeof record_bytes, listings) &&
            ok;
        ExtDescHeader header{};
        copy_text(header.name, sizeof header.name, record.file_name);
        header.length = static_cast<uint16_t>(description.size());
        unsigned char header_bytes[kExtDescHeaderSize];
        encode_ext_desc_header(header, header_bytes);
        std::string entry(reinterpret_cast<const char*>(header_bytes), sizeof header_bytes);
        entry += description;
        ok = append(data_directory / (area + ".EXT"), entry.data(), entry.size(), listings) && ok;
        ok = unlink((import_directory / tic_name).c_str()) == 0 && ok;
        if (++done % kChunk == 0)
            ok = flush_chunk(import_directory, listings, directories) && ok;
    }
    ok = flush_chunk(import_directory, listings, directories) && ok;
    return ok ? 0 : 1;
}
