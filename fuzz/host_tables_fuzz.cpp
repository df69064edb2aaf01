// The host's fixed-record tables (ARCHIVER.DAT, DIRS.DAT records), the archive signatures and the
// Replaces wildcards, on the input taken as bytes: every decoded field ends inside its capacity, no
// reader looks past the input, and a pattern always matches its own listing form.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "host/archiver_table.h"
#include "host/directory.h"
#include "host/listing_names.h"
#include "import/archive_kind.h"

namespace {

// Searches just the Size bytes of the array itself, with Size deduced from the argument, so a
// field without a NUL gives false instead of being read past its end as strlen would do.
template <size_t Size>
bool terminated(const char (&field)[Size]) {
    return std::memchr(field, '\0', Size) != nullptr;
}

void check_archiver_table(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past it shows.
    std::vector<unsigned char> image(data, data + size);
    std::vector<ArchiverRecord> records = decode_archiver_table(image.data(), image.size());
    fuzz::check(records.size() <= kArchiverTableSlots, "archiver table", "at most 15 records");
    // The division drops a partial record at the end: an input one byte short of two records
    // allows one record at most.
    fuzz::check(records.size() <= size / kArchiverRecordSize, "archiver table",
                "only whole records");
    for (const ArchiverRecord& record : records) {
        fuzz::check(record.extension[0] != '\0', "archiver table", "no empty extension");
        fuzz::check(terminated(record.name) && terminated(record.extension) &&
                        terminated(record.extract) && terminated(record.test),
                    "archiver table", "every field terminated");
    }
}

void check_directory_record(const uint8_t* data, size_t size) {
    // decode_directory_record takes a pointer and no length, so a shorter input has to be turned
    // away here.
    if (size < kDirectoryRecordSize)
        return;
    std::vector<unsigned char> bytes(data, data + kDirectoryRecordSize);
    DirectoryRecord record = decode_directory_record(bytes.data());
    fuzz::check(terminated(record.file_name) && terminated(record.download_path),
                "directory record", "every field terminated");
    // The bytes are unsigned, so neither is sign-extended before the shift: 0x34 followed by 0x12
    // must decode to 0x1234, which is 4660, and 0xFF 0xFF to 65535, not -1.
    fuzz::check(record.max_files ==
                    (bytes[kDirectoryMaxFilesOffset] | (bytes[kDirectoryMaxFilesOffset + 1] << 8)),
                "directory record", "maxfiles is the little-endian word at 135");
}

void check_archive_kind(const uint8_t* data, size_t size) {
    // An input shorter than a signature is passed with its own smaller size, down to 0 for an
    // empty one.
    std::vector<unsigned char> bytes(data, data + std::min(size, kArchiveSignatureLength));
    const char* kind = archive_extension_by_content(bytes.data(), bytes.size());
    if (kind != nullptr)
        fuzz::check(std::strlen(kind) <= 3, "archive kind", "an extension of up to 3 characters");
}

void check_wildcards(std::string_view text) {
    const std::string pattern(text.substr(0, text.find('\0')));
    std::string form = pattern;
    // listing_name rewrites the name in place, so the buffer needs room for the full listing form
    // even when the pattern is one character, and for the closing NUL when the pattern is longer
    // than that form.
    form.resize(std::max(form.size() + 1, static_cast<size_t>(kListingNameSize)), '\0');
    listing_name(form.data());
    const std::string listed = form.c_str();
    // The early return keeps "!" out of the checks below, which hold just for patterns that have a
    // listing form.
    if (listed == "!") {
        fuzz::check(!listing_name_matches(pattern.c_str(), "FOO     .ZIP"), "wildcards",
                    "a pattern that cannot be listed matches nothing");
        return;
    }
    fuzz::check(listing_name_matches(pattern.c_str(), listed.c_str()), "wildcards",
                "a pattern matches its own listing form");
    // A star becomes "?" in the listing form, so comparing with "?" covers both wildcards: "*.ZIP"
    // has to be listed with "?" in front.
    if (pattern_is_all_wildcards(pattern.c_str()))
        fuzz::check(listed.substr(0, 1) == "?", "wildcards",
                    "an all-wildcard base begins with a wildcard");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_archiver_table(data, size);
    check_directory_record(data, size);
    check_archive_kind(data, size);
    check_wildcards(fuzz::as_text(data, size));
    return 0;
}
