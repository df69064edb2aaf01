/*
 * Adds one incoming file to the current directory's listing and keeps the .EXT texts in step with
 * it. add_to_listing builds the record from the file, the global tic and the settings, lets
 * extract_description complete it, and only then updates the listing. What that update took out
 * decides which texts go, so the listing is written before the .EXT file.
 */
#include "import/listing_update.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/directory.h"
#include "host/ext_desc.h"
#include "host/listing.h"
#include "import/extract.h"
#include "import/listing_names.h"
#include "import/tic_reader.h"
#include "platform/dos.h"
#include "run/host_config.h"
#include "run/settings.h"

namespace {

std::string data_file_path(const char* extension) {
    return std::string(host_config.data_directory) + current_directory_record.file_name + extension;
}

// The listing form of a TIC value, in a name field of the record.
void listing_form_of(const char* value, char* name) {
    // listing_name works in place, so the buffer must hold both the whole value with its NUL and
    // the 13 bytes of the result, whichever is longer.
    std::vector<char> buffer(std::max(std::strlen(value) + 1, static_cast<size_t>(kListingNameSize)));
    std::memcpy(buffer.data(), value, std::strlen(value) + 1);
    listing_name(buffer.data());
    copy_text(name, kUploadFileNameSize, buffer.data());
}

uint32_t incoming_file_size(const char* file) {
    DosFile incoming = dos_open_read(std::string(settings.import_directory) + file);
    // A file that cannot be opened or measured is still listed, with its size marked unknown.
    if (incoming == kNoFile) return kUnknownUploadSize;
    int64_t length = dos_file_length(incoming);
    dos_close(incoming);
    return length < 0 ? kUnknownUploadSize : static_cast<uint32_t>(length);
}

UploadRecord build_upload_record(const char* file, const char* desc) {
    UploadRecord record{};
    listing_form_of(file, record.file_name);
    record.size = incoming_file_size(file);
    copy_text(record.origin, sizeof record.origin, tic.origin);
    copy_text(record.date, sizeof record.date, listing_date());
    copy_text(record.description, sizeof record.description, desc);  // cut to 58 characters
    record.upload_time = static_cast<uint32_t>(dos_time());
    return record;
}

}  // namespace

bool ext_store(const char* name, std::string_view text) {
    const std::string stored(name);
    return update_ext(
        data_file_path(".EXT"), [&](const char* entry) { return stored == entry; },
        {ExtEntry{stored, std::string(text)}});
}

void add_to_listing(const char* file, const char* replaces, const char* desc) {
    // A Replaces value that did not fit its field names some other file: nothing is replaced.
    bool replacing = std::strcmp(replaces, "0") != 0 && settings.replace_setting != 0 &&
                     !tic.replaces_too_long;
    char target[kUploadFileNameSize] = "";
    if (replacing) listing_form_of(replaces, target);

    UploadRecord record = build_upload_record(file, desc);
    // The record starts with no flags, so the extended description flag tested below can only come
    // from this call.
    extract_description(record);

    const std::string new_name(record.file_name);
    // Left empty when nothing is replaced, so the update gets no test for entries to take out.
    std::function<bool(const char*)> remove;
    if (replacing)
        remove = [&](const char* name) { return new_name == name || std::strcmp(target, name) == 0; };
    std::vector<UploadRecord> removed;
    // After a failed update the old entries may still be listed, so their texts must stay.
    if (!update_listing(data_file_path(".DIR"), remove, {record}, removed) || removed.empty()) return;

    // The texts of the entries taken out, but not the new file's own when it brought one.
    bool keeps_own_text = (record.flags & kExtendedDescriptionFlag) != 0;
    // Several entries of one name leave a single name here. If B replaces A and both were listed,
    // A and B are dropped, but only A when B brought its own text.
    std::set<std::string> dropped;
    for (const UploadRecord& entry : removed)
        if (!keeps_own_text || new_name != entry.file_name) dropped.insert(entry.file_name);
    if (!dropped.empty())
        update_ext(data_file_path(".EXT"), [&](const char* name) { return dropped.count(name) != 0; }, {});
}
