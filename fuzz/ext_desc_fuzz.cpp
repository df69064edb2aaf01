// The extended-description file's batch update over an .EXT holding the input: the walk, then an
// append (nothing taken out) and the walk again; and, each on a fresh copy, a batch that only takes
// out the name and one that takes it out and adds it again. Afterwards the file is a well-formed
// chain of entries that keeps every whole entry of the input in order (plus the added entry, minus
// the taken name's), or, when the batch had nothing to do or the input is damaged (the update then
// fails), the input as it was. Each input is tried
// twice: as it is, and after one long entry that puts its first bytes across the boundary of the
// walks' 64 KiB blocks.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "host/ext_desc.h"

namespace {

constexpr size_t kHeader = 15;
constexpr size_t kNameSize = 13;
constexpr char kPath[] = "C:\\FUZZ.EXT";
constexpr char kName[] = "FNEWS051.ZIP";
constexpr char kText[] = "Appended by the fuzzer.\r\n";
constexpr size_t kBlockSize = 64 * 1024;
constexpr size_t kShift = kBlockSize - 7;

struct Entry {
    std::string name;  // the 13 bytes as stored
    std::string text;
};

struct Chain {
    std::vector<Entry> entries;  // every whole entry from the start
    bool well_formed = true;     // false when a header or text runs past the end, or a header's
                                 // name is not in the listing form
};

// The 13 name bytes at offset: 12 characters without a control byte, the point at 8, a NUL; or
// "!" and 12 NULs, the name of a file that cannot be listed.
bool is_entry_name(const std::string& bytes, size_t offset) {
    if (bytes.compare(offset, kNameSize, std::string("!") + std::string(kNameSize - 1, '\0')) == 0)
        return true;
    for (size_t i = 0; i < kNameSize - 1; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[offset + i]);
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return bytes[offset + 8] == '.' && bytes[offset + kNameSize - 1] == '\0';
}

Chain parse(const std::string& bytes) {
    Chain chain;
    size_t offset = 0;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < kHeader) {
            chain.well_formed = false;
            break;
        }
        if (!is_entry_name(bytes, offset)) {
            chain.well_formed = false;
            break;
        }
        size_t length = fuzz::get_u16(bytes, offset + kNameSize);
        if (bytes.size() - offset - kHeader < length) {
            chain.well_formed = false;
            break;
        }
        chain.entries.push_back(
            {bytes.substr(offset, kNameSize), bytes.substr(offset + kHeader, length)});
        offset += kHeader + length;
    }
    return chain;
}

// As the update compares: the stored name up to its terminator, at most 12 characters.
bool named(const Entry& entry, const char* name) {
    std::string stored = entry.name.substr(0, kNameSize - 1);
    return stored.substr(0, stored.find('\0')) == name;
}

bool same_entries(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].text != b[i].text)
            return false;
    return true;
}

// The walk of the file reads the chain as parse does, and names the damage where the last whole
// entry ends.
void check_walk(const Chain& expected, const char* what) {
    DosFile file = dos_open_read(kPath);
    BlockReader reader;
    ExtWalk walk;
    std::vector<Entry> entries;
    bool read =
        file != kNoFile && start_block_reader(reader, file) &&
        walk_ext(reader, walk, [&](int64_t offset, const ExtDescHeader& header) {
            const unsigned char* text = read_block_bytes(reader, offset + kHeader, header.length);
            entries.push_back({std::string(header.name, kNameSize),
                               text == nullptr ? std::string("(unreadable)")
                                               : std::string(reinterpret_cast<const char*>(text),
                                                             header.length)});
        });
    if (file != kNoFile)
        dos_close(file);
    fuzz::check(read, "walk_ext", what);
    int64_t end = 0;
    for (const Entry& entry : expected.entries)
        end += static_cast<int64_t>(kHeader + entry.text.size());
    fuzz::check(same_entries(entries, expected.entries) && walk.end == end, "walk_ext", what);
    fuzz::check(walk.damage.has_value() != expected.well_formed &&
                    (!walk.damage || walk.damage->offset == end),
                "walk_ext", what);
}

// One whole entry of another name, kShift bytes long.
std::string long_entry() {
    std::string entry("FILLER  .TXT", kNameSize);
    size_t length = kShift - kHeader;
    entry += static_cast<char>(length & 0xFF);
    entry += static_cast<char>(length >> 8);
    entry.append(length, 'f');
    return entry;
}

bool is_name(const char* name) {
    return std::strcmp(name, kName) == 0;
}

void check_find_and_append(const std::string& input, const Chain& before) {
    const auto path = fuzz::scratch_path("FUZZ.EXT");
    fuzz::write_file(path, input);
    check_walk(before, "visits every whole entry in order and finds the damage at its offset");

    if (!before.well_formed) {
        fuzz::check(!update_ext(kPath, nullptr, {{kName, kText}}) && fuzz::read_file(path) == input,
                    "update_ext", "leaves a damaged file as it is instead of appending");
        return;
    }
    fuzz::check(update_ext(kPath, nullptr, {{kName, kText}}), "update_ext", "appends the entry");
    Chain after = parse(fuzz::read_file(path));
    fuzz::check(after.well_formed, "update_ext", "leaves a well-formed chain after an append");
    std::vector<Entry> expected = before.entries;
    expected.push_back({std::string(kName, kNameSize), kText});
    fuzz::check(same_entries(after.entries, expected), "update_ext",
                "keeps every whole entry and adds the new one last");
    check_walk(after, "reads the chain after an append");
}

void check_remove(const std::string& input, const Chain& before) {
    const auto path = fuzz::scratch_path("FUZZ.EXT");
    fuzz::write_file(path, input);
    if (!before.well_formed) {
        fuzz::check(!update_ext(kPath, is_name, {}) && fuzz::read_file(path) == input, "update_ext",
                    "leaves a damaged file as it is instead of taking a name out");
        return;
    }
    fuzz::check(update_ext(kPath, is_name, {}), "update_ext", "takes the name out");
    const std::string bytes = fuzz::read_file(path);
    Chain after = parse(bytes);
    std::vector<Entry> expected;
    for (const Entry& entry : before.entries)
        if (!named(entry, kName))
            expected.push_back(entry);
    fuzz::check(same_entries(after.entries, expected), "update_ext",
                "keeps every other whole entry in order and none of the name");
    if (expected.size() == before.entries.size())
        fuzz::check(bytes == input, "update_ext",
                    "a batch with nothing to do leaves the file as it was");
    else
        fuzz::check(after.well_formed, "update_ext", "leaves a well-formed chain after a removal");
    check_walk(after, "reads the chain after a removal");
}

void check_store(const std::string& input, const Chain& before) {
    const auto path = fuzz::scratch_path("FUZZ.EXT");
    fuzz::write_file(path, input);
    if (!before.well_formed) {
        fuzz::check(!update_ext(kPath, is_name, {{kName, kText}}) && fuzz::read_file(path) == input,
                    "update_ext", "leaves a damaged file as it is instead of replacing an entry");
        return;
    }
    fuzz::check(update_ext(kPath, is_name, {{kName, kText}}), "update_ext", "replaces the entry");
    Chain after = parse(fuzz::read_file(path));
    fuzz::check(after.well_formed, "update_ext", "leaves a well-formed chain after a replacement");
    std::vector<Entry> expected;
    for (const Entry& entry : before.entries)
        if (!named(entry, kName))
            expected.push_back(entry);
    expected.push_back({std::string(kName, kNameSize), kText});
    fuzz::check(same_entries(after.entries, expected), "update_ext",
                "keeps every other whole entry in order and the new one last, once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_run();
    static const std::string shift = long_entry();
    const std::string input(fuzz::as_text(data, size));
    for (const std::string& file : {input, shift + input}) {
        const Chain before = parse(file);
        check_find_and_append(file, before);
        check_remove(file, before);
        check_store(file, before);
    }
    return 0;
}
