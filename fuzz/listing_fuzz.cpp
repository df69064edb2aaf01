// The listing's batch update over a listing file holding the input: a batch that takes out every
// entry of two names and adds a record of one of them, a batch that only appends (two records), and
// one that only takes out; and the walk and the name scan of the same file. The file afterwards
// must be exactly what the rules give: the named entries among the counted ones gone, the records
// added after the last counted entry, the header's count and time set and every other byte where it
// belongs; or, when the file ends inside an entry the header counts, the file as it was and the
// update failed. Each input is tried twice: as it is, and with filler entries after its header that
// put its first entry across the boundary of the 64 KiB blocks.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "host/listing.h"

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
    for (size_t i = 1; i <= counted; ++i)
        listing.entries.push_back(bytes.substr(i * kRecord, kRecord));
    listing.tail = bytes.substr((counted + 1) * kRecord);
    return listing;
}

// The entry's name as the update compares it: up to its terminator, at most 12 characters.
std::string name_of(std::string_view entry) {
    std::string name(entry.substr(0, kNameSize - 1));
    return name.substr(0, name.find('\0'));
}

void put_u32(std::string& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_text(std::string& bytes, size_t offset, const char* text) {
    std::memcpy(&bytes[offset], text, std::strlen(text));
}

// The record the batches add, by hand at the host's offsets.
std::string new_record(const char* listed_name, uint32_t upload_time) {
    std::string record(kRecord, '\0');
    put_text(record, 0, listed_name);
    put_text(record, 13, kDescription);
    put_text(record, 72, "12/22/26");
    put_text(record, 81, kOrigin);
    put_u32(record, kTimeOffset, upload_time);
    put_u32(record, kCountOffset, 0xFFFFFFFF);
    return record;
}

template <size_t N>
void copy_text_field(char (&field)[N], const char* text) {
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

UploadRecord upload_record(const char* listed_name, uint32_t upload_time) {
    UploadRecord record{};
    copy_text_field(record.file_name, listed_name);
    copy_text_field(record.description, kDescription);
    copy_text_field(record.date, "12/22/26");
    copy_text_field(record.origin, kOrigin);
    record.upload_time = upload_time;
    record.size = 0xFFFFFFFF;
    return record;
}

struct Batch {
    std::set<std::string> remove;
    std::vector<std::string> added;  // listed names; the n-th gets upload time kClock + n
};

std::string expected_listing(const std::string& before_bytes, const Batch& batch,
                             std::vector<std::string>& taken) {
    Listing before = parse(before_bytes);
    std::vector<std::string_view> kept;
    for (std::string_view entry : before.entries) {
        if (batch.remove.count(name_of(entry)) != 0)
            taken.push_back(name_of(entry));
        else
            kept.push_back(entry);
    }
    if (taken.empty() && batch.added.empty())
        return before_bytes;

    std::string bytes(before.header);
    bytes.reserve(before_bytes.size() + kRecord * batch.added.size());
    for (std::string_view entry : kept)
        bytes += entry;
    std::string_view tail = before.tail;
    for (size_t i = 0; i < batch.added.size(); ++i) {
        bytes += new_record(batch.added[i].c_str(), static_cast<uint32_t>(fuzz::kClock + i));
        // The header's date never goes back: the later of its own and the newest import's.
        put_u32(
            bytes, kTimeOffset,
            std::max(fuzz::get_u32(bytes, kTimeOffset), static_cast<uint32_t>(fuzz::kClock + i)));
        // An append writes over whatever follows the last counted entry.
        if (taken.empty())
            tail.remove_prefix(std::min(kRecord, tail.size()));
    }
    put_u32(bytes, kCountOffset, static_cast<uint32_t>(bytes.size() / kRecord - 1));
    return bytes += tail;
}

// A listing whose count matches its whole records.
bool is_whole(const std::string& bytes) {
    return bytes.size() % kRecord == 0 &&
           fuzz::get_u32(bytes, kCountOffset) == bytes.size() / kRecord - 1;
}

// A listing that ends inside an entry its header counts: damage the update refuses.
bool counted_entry_cut_off(const std::string& bytes) {
    return bytes.size() > kRecord && bytes.size() % kRecord != 0 &&
           fuzz::get_u32(bytes, kCountOffset) > bytes.size() / kRecord - 1;
}

constexpr char kPath[] = "C:\\FUZZ.DIR";

// The walk and the name scan read the input as parse does; the walk finds damage unless the file
// is empty or whole.
void check_walk(const std::string& input) {
    Listing listing = parse(input);
    BlockReader reader;
    start_block_reader_on_bytes(reader, input);
    ListingWalk walk;
    size_t visited = 0;
    bool same = true;
    fuzz::check(walk_listing(reader, walk,
                             [&](int64_t number, const unsigned char* record) {
                                 same = same && static_cast<size_t>(number) == visited + 1 &&
                                        visited < listing.entries.size() &&
                                        std::memcmp(record, listing.entries[visited].data(),
                                                    kRecord) == 0;
                                 ++visited;
                             }),
                "walk_listing", "reads a listing in memory");
    fuzz::check(
        same && visited == listing.entries.size() && walk.count == static_cast<int64_t>(visited),
        "walk_listing", "visits every counted entry that is present, in order");
    fuzz::check(
        walk.damage.empty() == (input.empty() || (input.size() >= kRecord && is_whole(input))),
        "walk_listing", "finds damage unless the listing is empty or whole");
    for (const ListingDamage& damage : walk.damage)
        fuzz::check(damage.offset >= 0 && static_cast<size_t>(damage.offset) <= input.size() &&
                        damage.offset % static_cast<int64_t>(kRecord) == 0,
                    "walk_listing", "names damage at the start of a record within the file");

    fuzz::write_file(fuzz::scratch_path("FUZZ.DIR"), input);
    std::vector<std::string> names;
    int64_t count = -1;
    fuzz::check(scan_listing_names(
                    kPath, [&](const char* name) { names.emplace_back(name); }, count),
                "scan_listing_names", "reads a listing file");
    fuzz::check(count == static_cast<int64_t>(listing.entries.size()) &&
                    names.size() == listing.entries.size(),
                "scan_listing_names", "counts the counted entries that are present");
    for (size_t i = 0; i < listing.entries.size(); ++i)
        fuzz::check(names[i] == name_of(listing.entries[i]), "scan_listing_names",
                    "names every counted entry in order");
}

void run_batch(const std::string& before, const Batch& batch) {
    const auto path = fuzz::scratch_path("FUZZ.DIR");
    fuzz::write_file(path, before);
    std::vector<UploadRecord> added;
    for (size_t i = 0; i < batch.added.size(); ++i)
        added.push_back(
            upload_record(batch.added[i].c_str(), static_cast<uint32_t>(fuzz::kClock + i)));
    std::vector<UploadRecord> removed;
    const bool updated = update_listing(
        kPath, [&](const char* name) { return batch.remove.count(name) != 0; }, added, removed);
    const std::string after = fuzz::read_file(path);
    if (counted_entry_cut_off(before)) {
        fuzz::check(!updated && after == before && removed.empty(), "update_listing",
                    "leaves a listing whose counted entry is cut off as it is");
        return;
    }
    fuzz::check(updated, "update_listing", "applies the batch");
    // A file shorter than a record counts as an empty listing.
    if (!batch.added.empty() && (before.size() < kRecord || is_whole(before))) {
        fuzz::check(after.size() % kRecord == 0, "update_listing",
                    "a whole listing stays a whole number of records");
        fuzz::check(fuzz::get_u32(after, kCountOffset) == after.size() / kRecord - 1,
                    "update_listing", "the count equals the entries present");
    }
    std::vector<std::string> taken;
    fuzz::check(after == expected_listing(before, batch, taken), "update_listing",
                "the listing is as the rules give it");
    fuzz::check(removed.size() == taken.size(), "update_listing", "gives every entry taken out");
    for (size_t i = 0; i < taken.size(); ++i)
        fuzz::check(removed[i].file_name == taken[i], "update_listing",
                    "gives the entries taken out in order");
}

// The listing with the filler entries inserted before its first entry and counted in its header.
std::string shifted(const std::string& input) {
    static const std::string fillers = [] {
        std::string bytes;
        for (size_t i = 0; i < kFillerEntries; ++i)
            bytes += new_record("FILLER  .TXT", 1);
        return bytes;
    }();
    std::string header = input.substr(0, kRecord);
    put_u32(header, kCountOffset,
            fuzz::get_u32(header, kCountOffset) + static_cast<uint32_t>(kFillerEntries));
    return header + fillers + input.substr(kRecord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_run();
    const std::string input(fuzz::as_text(data, size));
    std::vector<std::string> files = {input};
    if (input.size() >= kRecord)
        files.push_back(shifted(input));
    for (const std::string& file : files) {
        check_walk(file);
        run_batch(file, {{"OLD     .ZIP", "NEW     .ZIP"}, {"NEW     .ZIP"}});
        run_batch(file, {{}, {"NEW     .ZIP", "OLD     .ZIP"}});
        run_batch(file, {{"OLD     .ZIP"}, {}});
    }
    return 0;
}
