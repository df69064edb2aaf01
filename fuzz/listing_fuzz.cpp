// The listing scan: add_to_listing in replace mode over a listing file holding the input, once for
// a new file replacing another and once for a file replacing itself. The file afterwards must be
// exactly what the rules give: the first entry of the replaced name taken out unless an entry of
// the new name comes first, the new record added unless an entry of its name is listed, every
// other byte where it belongs. Each input is tried twice: as it is, and with filler entries after
// its header that put its first entry across the boundary of the scan's 64 KiB blocks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "host/listing.h"
#include "import/area_lookup.h"
#include "import/tic_reader.h"
#include "run/host_config.h"
#include "run/settings.h"

namespace {

constexpr size_t kRecord = 144;
constexpr size_t kNameSize = 13;
constexpr size_t kCountOffset = 140;
constexpr size_t kTimeOffset = 136;
constexpr char kDescription[] = "A file from the fuzzer";
constexpr char kOrigin[] = "2:280/1";
constexpr size_t kFillerEntries = 454;  // entry 455 spans the 64 KiB boundary

constexpr char kZeroHeader[kRecord] = {};

// Views into the bytes of a listing file.
struct Listing {
    std::string_view header;                // record 0, all zero for a file shorter than a record
    std::vector<std::string_view> entries;  // the counted entries that are present
    std::string_view tail;                  // the bytes after them
};

Listing parse(std::string_view bytes) {
    Listing listing;
    if (bytes.size() < kRecord) {
        listing.header = std::string_view(kZeroHeader, kRecord);
        return listing;
    }
    listing.header = bytes.substr(0, kRecord);
    size_t present = bytes.size() / kRecord - 1;
    size_t counted = std::min<size_t>(fuzz::get_u32(bytes, kCountOffset), present);
    listing.entries.reserve(counted);
    for (size_t i = 1; i <= counted; ++i) listing.entries.push_back(bytes.substr(i * kRecord, kRecord));
    listing.tail = bytes.substr((counted + 1) * kRecord);
    return listing;
}

bool named(std::string_view entry, const char* name) {
    return std::strncmp(entry.data(), name, kNameSize) == 0;
}

void put_u32(std::string& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_text(std::string& bytes, size_t offset, const char* text) {
    std::memcpy(&bytes[offset], text, std::strlen(text));
}

// The record add_to_listing builds for a file that is not in the import directory.
std::string new_record(const char* listed_name) {
    std::string record(kRecord, '\0');
    put_text(record, 0, listed_name);
    put_text(record, 13, kDescription);
    put_text(record, 72, "12/22/26");
    put_text(record, 81, kOrigin);
    put_u32(record, kTimeOffset, static_cast<uint32_t>(fuzz::kClock));
    put_u32(record, kCountOffset, 0xFFFFFFFF);
    return record;
}

std::string expected_listing(const std::string& before_bytes, const char* new_name, const char* target) {
    Listing before = parse(before_bytes);
    size_t first_new = before.entries.size();
    size_t first_target = before.entries.size();
    for (size_t i = 0; i < before.entries.size(); ++i) {
        if (first_new == before.entries.size() && named(before.entries[i], new_name) &&
            !named(before.entries[i], target))
            first_new = i;
        if (first_target == before.entries.size() && named(before.entries[i], target)) first_target = i;
    }
    bool removes = first_target < first_new;
    bool adds = first_new == before.entries.size();
    if (!removes && !adds) return before_bytes;

    std::string bytes(before.header);
    bytes.reserve(before_bytes.size() + kRecord);
    for (size_t i = 0; i < before.entries.size(); ++i)
        if (!removes || i != first_target) bytes += before.entries[i];
    std::string_view tail = before.tail;
    if (adds) {
        bytes += new_record(new_name);
        put_u32(bytes, kTimeOffset, static_cast<uint32_t>(fuzz::kClock));
        if (!removes) tail.remove_prefix(std::min(kRecord, tail.size()));
    }
    put_u32(bytes, kCountOffset, static_cast<uint32_t>(bytes.size() / kRecord - 1));
    return bytes += tail;
}

// A listing whose count matches its whole records.
bool is_whole(const std::string& bytes) {
    return bytes.size() % kRecord == 0 && fuzz::get_u32(bytes, kCountOffset) == bytes.size() / kRecord - 1;
}

template <size_t N>
void copy_text_field(char (&field)[N], const char* text) {
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

void set_up_import() {
    reset_settings();
    copy_text_field(settings.import_directory, "C:\\IN\\");
    settings.replace_setting = 1;
    host_config = HostConfig{};
    copy_text_field(host_config.data_directory, "C:\\");
    current_directory_record = DirectoryRecord{};
    copy_text_field(current_directory_record.file_name, "FUZZ");
    tic = TicRecord{};
    copy_text_field(tic.origin, kOrigin);
}

void run_replacement(std::string_view input, const char* file, const char* replaces, const char* new_name,
                     const char* target) {
    const auto path = fuzz::scratch_path("FUZZ.DIR");
    fuzz::write_file(path, input);
    set_up_import();
    add_to_listing(file, replaces, kDescription);
    const std::string after = fuzz::read_file(path);
    const std::string before(input);
    // A file shorter than a record counts as an empty listing.
    if (before.size() < kRecord || is_whole(before)) {
        fuzz::check(after.size() % kRecord == 0, "a whole listing stays a whole number of records");
        fuzz::check(fuzz::get_u32(after, kCountOffset) == after.size() / kRecord - 1,
                    "the count equals the entries present");
    }
    fuzz::check(after == expected_listing(before, new_name, target), "the listing is as the rules give it");
}

// The listing with the filler entries inserted before its first entry and counted in its header.
std::string shifted(const std::string& input) {
    static const std::string fillers = [] {
        std::string bytes;
        for (size_t i = 0; i < kFillerEntries; ++i) bytes += new_record("FILLER  .TXT");
        return bytes;
    }();
    std::string header = input.substr(0, kRecord);
    put_u32(header, kCountOffset, fuzz::get_u32(header, kCountOffset) + static_cast<uint32_t>(kFillerEntries));
    return header + fillers + input.substr(kRecord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_run();
    const std::string input(fuzz::as_text(data, size));
    std::vector<std::string> files = {input};
    if (input.size() >= kRecord) files.push_back(shifted(input));
    for (const std::string& file : files) {
        run_replacement(file, "NEW.ZIP", "OLD.ZIP", "NEW     .ZIP", "OLD     .ZIP");
        run_replacement(file, "OLD.ZIP", "OLD.ZIP", "OLD     .ZIP", "OLD     .ZIP");
    }
    return 0;
}
