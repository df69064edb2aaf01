/*
 * Builds a throwaway disk tree for tests, and encodes and decodes the host's binary records. The
 * constructor makes the directories, tests fill them through write and its wrappers, and start or
 * start_on then points the platform layer there and collects console bytes and pauses in the
 * object. The record builders size a string first and then place fields at fixed offsets through
 * put_text, put_u16 and put_u32, while parse_listing and parse_ext take such bytes apart again.
 * Builders and parsers touch no files, so a test can compose or damage an image before writing it.
 */
#include "testsupport/scratch_bbs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/testing/faults.h"

namespace fs = std::filesystem;

namespace {

// Clears the whole field first, so no fill byte survives behind the text, and keeps the last byte
// zero: a field of 9 takes at most 8 characters and the rest is cut. The caller must have sized
// bytes to cover offset + size, since nothing here grows the string.
void put_text(std::string& bytes, size_t offset, size_t size, const std::string& text) {
    for (size_t i = 0; i < size; ++i)
        bytes[offset + i] = 0;
    for (size_t i = 0; i < text.size() && i + 1 < size; ++i)
        bytes[offset + i] = text[i];
}

// Stores the low byte first: 0x0800 becomes 00 08.
void put_u16(std::string& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

void put_u32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Goes from the highest byte down, each shift making room for the next lower one: 90 00 00 00
// gives 144. The unsigned char cast keeps bytes from 0x80 up from being sign-extended over the
// bits already gathered.
uint32_t get_u32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// Stops at the first zero or at the field's end, so a field without a terminator does not run into
// the next one.
std::string get_text(const std::string& bytes, size_t offset, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && bytes[offset + i] != 0; ++i)
        text += bytes[offset + i];
    return text;
}

}  // namespace

ScratchBbs::ScratchBbs() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestran-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = fs::path(name.data());
    fs::create_directories(bbs());
    fs::create_directories(data());
    fs::create_directories(import_dir());
}

ScratchBbs::~ScratchBbs() {
    dos_reset_faults();
    // The sink from start_on appends to this object's console, so it has to go before the members
    // do.
    dos_set_console_sink(nullptr);
    std::error_code ignored;
    // Emptying the root needs the owner's rights on it. Errors go to ignored because an exception
    // leaving a destructor would end the process.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

void ScratchBbs::start() {
    start_on({{'C', (root_ / "c").string()}, {'D', (root_ / "d").string()}}, bbs());
}

void ScratchBbs::start_on(const std::map<char, std::string>& drives,
                          const fs::path& start_directory) {
    dos_start_for_tests(drives, start_directory.string());
    dos_set_clock([] { return kClock; });
    dos_set_today([] { return kToday; });
    // The hooks capture this, so the object must outlive the run. Nothing here clears pauses or
    // console between two starts.
    dos_set_pause_hook([this](int seconds) { pauses.push_back(seconds); });
    dos_set_console_sink([this](std::string_view bytes) { console.append(bytes); });
}

void ScratchBbs::write(const fs::path& path, const std::string& bytes) const {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string ScratchBbs::read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads like an empty one; exists tells them apart.
    if (!in)
        return "";
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool ScratchBbs::exists(const fs::path& path) const {
    std::error_code ignored;
    // Looks at the link itself, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(path, ignored));
}

void ScratchBbs::write_config(const std::vector<std::pair<std::string, std::string>>& archivers,
                              const std::string& data_directory) const {
    write(bbs() / "CONFIG.DAT", config_dat(data_directory, archivers));
}

void ScratchBbs::write_dirs(const std::vector<std::pair<std::string, std::string>>& records) const {
    std::string bytes;
    for (const auto& [file_name, download_path] : records)
        bytes += directory_record(file_name, download_path);
    write(data() / "DIRS.DAT", bytes);
}

void ScratchBbs::write_settings(const std::string& text) const {
    write(bbs() / "KESTRAN.INI", text);
}

void ScratchBbs::write_tic(const std::string& name, const std::string& text) const {
    write(import_dir() / name, text);
}

std::string config_dat(const std::string& data_directory,
                       const std::vector<std::pair<std::string, std::string>>& archivers,
                       unsigned char fill) {
    std::string bytes(5660, static_cast<char>(fill));
    put_text(bytes, 204, 81, data_directory);
    // All four slots are written even when fewer archivers are given: the empty texts clear
    // extension and command, which would otherwise hold fill. Index 2 starts at 4811 + 200 = 5011;
    // archivers after the fourth are left out.
    for (size_t i = 0; i < 4; ++i) {
        size_t entry = 4811 + 100 * i;
        put_text(bytes, entry, 4, i < archivers.size() ? archivers[i].first : "");
        put_text(bytes, entry + 36, 32, i < archivers.size() ? archivers[i].second : "");
    }
    return bytes;
}

std::string directory_record(const std::string& file_name, const std::string& download_path,
                             unsigned char fill, uint16_t max_files) {
    std::string bytes(141, static_cast<char>(fill));
    put_text(bytes, 41, 9, file_name);
    put_text(bytes, 50, 81, download_path);
    put_u16(bytes, 135, max_files);
    return bytes;
}

// The struct names extract before add, but the record holds add first, so go by the offsets here
// and not by the member order.
std::string archiver_record(const ArchiverDefinition& archiver) {
    std::string bytes(336, '\0');
    put_text(bytes, 0, 32, archiver.name);
    put_text(bytes, 32, 4, archiver.extension);
    put_text(bytes, 36, 50, archiver.add);
    put_text(bytes, 86, 50, archiver.extract);
    put_text(bytes, 136, 50, archiver.list);
    put_text(bytes, 186, 50, archiver.remove);
    put_text(bytes, 236, 50, archiver.comment);
    put_text(bytes, 286, 50, archiver.test);
    return bytes;
}

std::string archiver_dat(const std::vector<ArchiverDefinition>& archivers, size_t slots) {
    std::string bytes;
    for (const auto& archiver : archivers)
        bytes += archiver_record(archiver);
    // Two archivers and 15 slots give 13 empty records and 5040 bytes. With more archivers than
    // slots nothing is padded or cut.
    for (size_t i = archivers.size(); i < slots; ++i)
        bytes += archiver_record({});
    return bytes;
}

std::string listing_record(const ListingEntry& entry) {
    std::string bytes(144, '\0');
    put_text(bytes, 0, 13, entry.file_name);
    put_text(bytes, 13, 59, entry.description);
    put_text(bytes, 72, 9, entry.date);
    put_text(bytes, 81, 37, entry.origin);
    put_u16(bytes, 134, entry.flags);
    put_u32(bytes, 136, entry.upload_time);
    put_u32(bytes, 140, entry.size);
    return bytes;
}

// The header is as long as an entry and keeps the count where an entry keeps its size.
std::string listing_header(uint32_t count, uint32_t upload_time) {
    std::string bytes(144, '\0');
    put_u32(bytes, 136, upload_time);
    put_u32(bytes, 140, count);
    return bytes;
}

std::string listing_file(const std::vector<ListingEntry>& entries, uint32_t header_time) {
    std::string bytes = listing_header(static_cast<uint32_t>(entries.size()), header_time);
    for (const auto& entry : entries)
        bytes += listing_record(entry);
    return bytes;
}

ParsedListing parse_listing(const std::string& bytes) {
    ParsedListing listing;
    if (bytes.size() < 144)
        return listing;
    listing.count = static_cast<int16_t>(get_u32(bytes, 140) & 0xFFFF);
    listing.header_time = get_u32(bytes, 136);
    // Goes by the file's size and not by the header: a count of 5 over two whole records gives
    // count 5 and two entries. A partial record at the end is passed over.
    for (size_t offset = 144; offset + 144 <= bytes.size(); offset += 144) {
        ListingEntry entry;
        entry.file_name = get_text(bytes, offset, 13);
        entry.description = get_text(bytes, offset + 13, 59);
        entry.date = get_text(bytes, offset + 72, 9);
        entry.origin = get_text(bytes, offset + 81, 37);
        entry.flags = static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset + 134]) |
                                            (static_cast<unsigned char>(bytes[offset + 135]) << 8));
        entry.upload_time = get_u32(bytes, offset + 136);
        entry.size = get_u32(bytes, offset + 140);
        listing.entries.push_back(entry);
    }
    return listing;
}

std::string ext_entry(const std::string& name12, const std::string& text) {
    std::string bytes(15, '\0');
    put_text(bytes, 0, 13, name12);
    // The length has 16 bits, so text may hold at most 65535 bytes if the chain is to be read
    // back.
    put_u16(bytes, 13, static_cast<uint16_t>(text.size()));
    return bytes + text;
}

ParsedExt parse_ext(const std::string& bytes) {
    ParsedExt ext;
    size_t offset = 0;
    while (offset < bytes.size()) {
        if (offset + 15 > bytes.size()) {
            ext.well_formed = false;
            break;
        }
        size_t length = static_cast<unsigned char>(bytes[offset + 13]) |
                        (static_cast<unsigned char>(bytes[offset + 14]) << 8);
        // In a file of 20 bytes a first length of 10 would end at 25, so the chain is broken.
        // Entries read before that point stay in the result.
        if (offset + 15 + length > bytes.size()) {
            ext.well_formed = false;
            break;
        }
        ext.entries.emplace_back(get_text(bytes, offset, 13), bytes.substr(offset + 15, length));
        offset += 15 + length;
    }
    return ext;
}

// resize pads and also cuts, so the result has 12 characters whatever the lengths given.
std::string listing_form(const std::string& base, const std::string& extension) {
    std::string name = base;
    name.resize(8, ' ');
    std::string ext = extension;
    ext.resize(3, ' ');
    return name + "." + ext;
}
