/*
 * Builds the directory trees the benchmark imports into and reads back what an import left in
 * them. A run plans its files with plan_incoming, has make_archives supply at least that many
 * zips, then passes both to write_tree; read_area_state afterwards inspects one area. The steps
 * meet only through names and the stamp file: archive n is new0000n.zip on disk and NEW0000n.ZIP
 * in the plan, so the patterns must change together. Random choices start from fixed seeds, which
 * keeps trees comparable between runs.
 */
#include "bench/bench_tree.h"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>

#include "host/bytes.h"
#include "host/ext_desc.h"
#include "host/listing.h"
#include "platform/names.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The host's on-disk layouts the tree needs beyond the listing and .EXT codecs.
constexpr size_t kConfigSize = 5660;
constexpr size_t kConfigDataDirectoryOffset = 204;
constexpr size_t kConfigDataDirectorySize = 81;
constexpr size_t kConfigArchiverOffset = 4811;
constexpr size_t kArchiverCommandOffset = 36;
constexpr size_t kArchiverExtensionSize = 4;
constexpr size_t kArchiverCommandSize = 32;
constexpr size_t kDirsRecordSize = 141;
constexpr size_t kDirsNameSize = 41;
// The fields follow one another without gaps: 41 bytes of name, 9 of file name, 81 of path. They
// end at byte 131, and the last 10 bytes of a record stay zero.
constexpr size_t kDirsFileNameOffset = 41;
constexpr size_t kDirsFileNameSize = 9;
constexpr size_t kDirsPathOffset = 50;
constexpr size_t kDirsPathSize = 81;

constexpr uint32_t kOldUploadTime = 1700000000;
// Holds, as decimal text, how many archives in the directory are complete; make_archives writes it
// and write_tree reads it.
constexpr const char* kArchiveStamp = "archives.count";

// Takes a pattern with exactly one int conversion. Results over 63 characters are cut silently;
// the longest pattern used here, the second description line, needs 48 plus the digits.
std::string format(const char* pattern, int value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

void write_bytes(const fs::path& path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    // A failed open also leaves the stream in a failed state, so this one check covers it as well
    // as the write.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, const std::string& text) {
    write_bytes(path, text.data(), text.size());
}

// A small deterministic generator, so that every run builds the same tree.
uint64_t next_random(uint64_t& state) {
    // The state must not be zero, because shifts and exclusive ors would keep it zero for good;
    // both seeds in use are non-zero.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// The archive path should be absolute, since zip starts in work and would resolve a relative one
// from there.
void run_zip(const fs::path& work, const fs::path& archive) {
    std::vector<std::string> words = {"zip",         "-q",      "-X", "-j", archive.string(),
                                      "FILE_ID.DIZ", "DATA.BIN"};
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes directory in the child only, so zip finds its two input files by bare name while the
    // benchmark's own working directory stays put.
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    pid_t child;
    int failed = posix_spawnp(&child, "zip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order of the tests matters: child is only set when the spawn succeeded, so waitpid must
    // not be reached after a failure.
    if (failed != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("zip failed for " + archive.string() + " (is zip installed?)");
}

std::string diz_text(int n) {
    // Two calls because format takes one value: for 7 the first line reads "NEW00007 1.0 -
    // benchmark file number 7".
    return format("NEW%05d 1.0 - benchmark file", n) + format(" number %d\r\n", n) +
           "A second line of the description, as archives carry them.\r\n"
           "A third line, so that the extended description has two lines.\r\n";
}

void write_config(const fs::path& bbs) {
    std::vector<unsigned char> config(kConfigSize, 0);
    put_string_field(config.data() + kConfigDataDirectoryOffset, kConfigDataDirectorySize,
                     "C:\\BBS\\DATA\\");
    // Only the first archiver slot is filled: the extension at 4811 and its command 36 bytes on,
    // at 4847. Everything else in the file besides the data directory stays zero.
    put_string_field(config.data() + kConfigArchiverOffset, kArchiverExtensionSize, "ZIP");
    put_string_field(config.data() + kConfigArchiverOffset + kArchiverCommandOffset,
                     kArchiverCommandSize, "unzip -qq -o -C %1");
    write_bytes(bbs / "CONFIG.DAT", config.data(), config.size());
}

void write_settings(const fs::path& bbs, const Scenario& scenario) {
    std::string text =
        "; benchmark BBS\r\nIMPORTDIR = D:\\INBOUND\r\nREPLACE = 1\r\n"
        "PASSWORD=2:280/1 SECRET\r\n";
    if (scenario.configured)
        text += "ARCHIVERS = CONFIGURED\r\n";
    // Area numbers are 0-based in the code and 1-based in the settings, so area 0 gives
    // "FILES1=AREA1 /1/0/0". tic_text adds the same 1, which is what ties a TIC to its area.
    for (int area = 0; area < kBenchAreas; ++area)
        text += format("FILES%d=", area + 1) + area_file_name(area) + " /1/0/0\r\n";
    write_text(bbs / "KESTRAN.INI", text);
}

void write_dirs(const fs::path& data) {
    std::vector<unsigned char> table(kDirsRecordSize * kBenchAreas, 0);
    for (int area = 0; area < kBenchAreas; ++area) {
        unsigned char* record = table.data() + kDirsRecordSize * area;
        put_string_field(record, kDirsNameSize, format("Benchmark area %d", area + 1).c_str());
        put_string_field(record + kDirsFileNameOffset, kDirsFileNameSize,
                         area_file_name(area).c_str());
        put_string_field(record + kDirsPathOffset, kDirsPathSize,
                         ("C:\\BBS\\FILES\\" + area_file_name(area) + "\\").c_str());
    }
    write_bytes(data / "DIRS.DAT", table.data(), table.size());
}

// A listing of entries OL000001.ZIP ... each flagged as having an extended description, and the
// .EXT file with one entry for each.
void write_area_files(const fs::path& data, int area, int entries) {
    // One record more than there are entries: slot 0 is the listing's header, so entry n sits at n
    // times the record size.
    std::vector<unsigned char> listing(kUploadRecordSize * (entries + 1), 0);
    // The header carries the time of the newest entry: with 10,000 entries both it and the last
    // record hold 1700010000.
    put_u32le(listing.data() + kUploadTimeOffset, kOldUploadTime + entries);
    // In the header the size field holds the number of entries, which read_area_state reads back
    // from the same offset.
    put_u32le(listing.data() + kUploadSizeOffset, static_cast<uint32_t>(entries));
    std::vector<unsigned char> ext;
    for (int n = 1; n <= entries; ++n) {
        UploadRecord record{};
        copy_text(record.file_name, sizeof record.file_name, old_entry_name(n).c_str());
        copy_text(record.description, sizeof record.description,
                  format("Older file %d of the area, kept for years", n).c_str());
        copy_text(record.date, sizeof record.date, "01/02/24");
        copy_text(record.origin, sizeof record.origin, "2:280/1");
        record.flags = kExtendedDescriptionFlag;
        record.upload_time = kOldUploadTime + static_cast<uint32_t>(n);
        record.size = 10000 + static_cast<uint32_t>(n);
        encode_upload_record(record, listing.data() + kUploadRecordSize * n);

        std::string text = format("Second line of the description of older file %d.\r\n", n) +
                           "And a third line that every such file carries.\r\n";
        ExtDescHeader header{};
        // The .EXT entry repeats the name from the listing record, in the same order, so the two
        // files describe the same entries.
        copy_text(header.name, sizeof header.name, record.file_name);
        // The length has 16 bits, so a text must stay below 65,536 bytes; these are about a
        // hundred.
        header.length = static_cast<uint16_t>(text.size());
        unsigned char header_bytes[kExtDescHeaderSize];
        encode_ext_desc_header(header, header_bytes);
        ext.insert(ext.end(), header_bytes, header_bytes + kExtDescHeaderSize);
        ext.insert(ext.end(), text.begin(), text.end());
    }
    write_bytes(data / (area_file_name(area) + ".DIR"), listing.data(), listing.size());
    write_bytes(data / (area_file_name(area) + ".EXT"), ext.data(), ext.size());
}

std::string tic_text(const Incoming& file, const fs::path& archive) {
    char crc[16];
    // The archive must exist already, because its checksum and size are taken from disk. Its own
    // name never enters the text, so any archive can stand behind listed_name.
    std::snprintf(crc, sizeof crc, "%08X", file_crc32(archive));
    std::string text = format("Area FILES%d\r\n", file.area + 1);
    text += "Areadesc Benchmark files\r\n";
    text += "Origin 2:280/1\r\nFrom 2:280/1\r\nTo 2:280/2\r\n";
    text += "File " + file.listed_name + "\r\n";
    if (!file.replaces.empty())
        text += "Replaces " + file.replaces + "\r\n";
    text += "Desc Benchmark file " + file.listed_name + "\r\n";
    text += std::string("Crc ") + crc + "\r\n";
    text += "Size " + std::to_string(fs::file_size(archive)) + "\r\n";
    text += "Created by the KESTRAN benchmark\r\n";
    text += "Path 2:280/1 1766400000 Mon Dec 22 10:40:00 2025 UTC\r\n";
    text += "Seenby 2:280/1\r\nSeenby 2:280/2\r\n";
    text += "Pw SECRET\r\n";
    return text;
}

}  // namespace

std::string old_entry_name(int n) {
    return format("OL%06d.ZIP", n);
}

std::string other_file_name(int n) {
    return format("o%07d.pkt", n);
}

std::string area_file_name(int area) {
    return format("AREA%d", area + 1);
}

fs::path bbs_directory(const fs::path& root) {
    return root / "c" / "bbs";
}
fs::path data_directory(const fs::path& root) {
    return bbs_directory(root) / "data";
}
fs::path import_directory(const fs::path& root) {
    return root / "d" / "inbound";
}
fs::path download_directory(const fs::path& root, int area) {
    return bbs_directory(root) / "files" / ascii_lower(area_file_name(area));
}

std::vector<Incoming> plan_incoming(const Scenario& scenario) {
    std::vector<Incoming> files;
    // One set for each area, since the areas have separate listings and may both lose an entry of
    // the same number.
    std::array<std::set<int>, kBenchAreas> taken;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int n = 1; n <= scenario.tics; ++n) {
        Incoming file;
        file.tic_name = format("T%07d.TIC", n);
        file.listed_name = format("NEW%05d.ZIP", n);
        file.disk_name = n % 2 == 0 ? ascii_lower(file.listed_name) : file.listed_name;
        file.area = (n - 1) % kBenchAreas;
        // An empty listing has nothing to replace, and the remainder below would divide by zero.
        if (n % 10 == 0 && scenario.listing_entries > 0) {
            // Draws again until the number is new for this area. Every tenth file falls
            // alternately on areas 1 and 3 (n = 10 gives 9 % 4 = 1, n = 20 gives 19 % 4 = 3), so
            // the loop ends only if the listing has enough entries for each: 1,000 TICs need at
            // least 50.
            int target;
            do {
                target = 1 + static_cast<int>(next_random(state) %
                                              static_cast<uint64_t>(scenario.listing_entries));
            } while (!taken[file.area].insert(target).second);
            file.replaces = old_entry_name(target);
        }
        files.push_back(file);
    }
    return files;
}

void make_archives(const fs::path& directory, int count) {
    fs::create_directories(directory);
    int made = 0;
    // Without a stamp made stays 0 and every archive is built.
    if (std::ifstream stamp(directory / kArchiveStamp); stamp)
        stamp >> made;
    if (made >= count)
        return;
    fs::path work = directory / "work";
    fs::create_directories(work);
    uint64_t state = 0x2545F4914F6CDD1Dull;
    std::vector<unsigned char> data;
    for (int n = 1; n <= count; ++n) {
        // Gives 2,048 to 40,959 bytes.
        size_t size = 2048 + next_random(state) % (38 * 1024);
        data.resize(size);
        for (auto& byte : data)
            byte = static_cast<unsigned char>(next_random(state));
        if (n <= made)
            continue;  // the generator still advances, so archive n is always the same
        write_text(work / "FILE_ID.DIZ", diz_text(n));
        write_bytes(work / "DATA.BIN", data.data(), data.size());
        fs::path archive = directory / format("new%05d.zip", n);
        // zip would update an archive left by an interrupted run instead of starting a new one.
        fs::remove(archive);
        run_zip(work, archive);
    }
    fs::remove_all(work);
    // Written last, so a run that stops early leaves the old count and its archives are made again
    // next time.
    write_text(directory / kArchiveStamp, std::to_string(count));
}

void write_tree(const fs::path& root, const Scenario& scenario,
                const std::vector<Incoming>& incoming, const fs::path& archives) {
    // Refusing an existing root keeps leftovers of an earlier import out of the figures.
    if (fs::exists(root))
        throw std::runtime_error(root.string() + " exists already");
    fs::path bbs = bbs_directory(root);
    fs::path data = data_directory(root);
    fs::create_directories(data);
    fs::create_directories(import_directory(root));
    for (int area = 0; area < kBenchAreas; ++area)
        fs::create_directories(download_directory(root, area));
    write_config(bbs);
    write_settings(bbs, scenario);
    write_dirs(data);
    for (int area = 0; area < kBenchAreas; ++area)
        write_area_files(data, area, scenario.listing_entries);
    int available = 0;
    if (std::ifstream stamp(archives / kArchiveStamp); stamp)
        stamp >> available;
    for (size_t i = 0; i < incoming.size(); ++i) {
        const Incoming& file = incoming[i];
        if (scenario.waiting) {
            // A backlog may be larger than the stock of archives, so they are reused in turn: with
            // 100 available, i = 100 gives new00001.zip again. At least one must exist, or the
            // remainder divides by zero.
            fs::path stand_in =
                archives / format("new%05d.zip", static_cast<int>(i) % available + 1);
            write_text(import_directory(root) / file.tic_name, tic_text(file, stand_in));
            continue;
        }
        fs::path archive = archives / ascii_lower(file.listed_name);
        fs::copy_file(archive, import_directory(root) / file.disk_name);
        write_text(import_directory(root) / file.tic_name, tic_text(file, archive));
    }
    for (int n = 1; n <= scenario.other_files; ++n)
        write_text(import_directory(root) / other_file_name(n), "");
}

AreaState read_area_state(const fs::path& root, int area) {
    AreaState state;
    std::ifstream listing(data_directory(root) / (area_file_name(area) + ".DIR"), std::ios::binary);
    unsigned char header[kUploadRecordSize];
    // A listing that is absent or shorter than its header leaves both counts at -1.
    if (listing.read(reinterpret_cast<char*>(header), sizeof header)) {
        state.listing_count = get_u32le(header + kUploadSizeOffset);
        listing.seekg(0, std::ios::end);
        // Counted from the file's size, independently of the header's figure, so that the two can
        // be compared. The division drops a partial record at the end, and the 1 is the header.
        state.listing_records = static_cast<int64_t>(listing.tellg()) / kUploadRecordSize - 1;
    }
    std::ifstream ext_file(data_directory(root) / (area_file_name(area) + ".EXT"),
                           std::ios::binary);
    std::vector<unsigned char> ext((std::istreambuf_iterator<char>(ext_file)),
                                   std::istreambuf_iterator<char>());
    size_t offset = 0;
    state.ext_entries = 0;
    while (offset + kExtDescHeaderSize <= ext.size()) {
        // An entry is its header plus the text length stored right after the name.
        size_t next =
            offset + kExtDescHeaderSize + get_u16le(ext.data() + offset + kExtDescNameSize);
        if (next > ext.size())
            break;
        ++state.ext_entries;
        offset = next;
    }
    // Leftover bytes, or a text running past the end, stop the walk before the file's end. An
    // empty or absent file counts as well formed with 0 entries.
    state.ext_well_formed = offset == ext.size();
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(download_directory(root, area)))
        ++state.downloads;
    return state;
}

uint32_t file_crc32(const fs::path& path) {
    // Built on the first call and kept; each value is one byte's remainder, with bits taken lowest
    // first.
    static std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> values{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            values[i] = c;
        }
        return values;
    }();
    std::ifstream in(path, std::ios::binary);
    uint32_t crc = 0xFFFFFFFFu;
    char buffer[65536];
    // The last block is usually short, which makes read fail although bytes arrived; gcount lets
    // them through. A file that cannot be opened gives 0, the same as an empty one.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            crc = table[(crc ^ static_cast<unsigned char>(buffer[i])) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}
