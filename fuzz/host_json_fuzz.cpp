// WWIV 5's dirs.json and config.json, on the input taken as their text: never a crash, however
// huge, deep or ill-typed; a table it accepts has every field terminated within its capacity and
// upper-case area tags, and one it refuses leaves no records behind.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "host/host_json.h"
#include "platform/names.h"

namespace {

template <size_t Size>
bool terminated(const char (&field)[Size]) {
    return std::memchr(field, '\0', Size) != nullptr;
}

void check_dirs_json(std::string_view text) {
    std::vector<DirectoryRecord> records;
    if (!parse_dirs_json(text, records)) {
        fuzz::check(records.empty(), "dirs.json", "no records from a refused table");
        return;
    }
    for (const DirectoryRecord& record : records) {
        fuzz::check(terminated(record.title) && terminated(record.file_name) &&
                        terminated(record.download_path),
                    "dirs.json", "every field terminated");
        fuzz::check(record.file_name[0] != '\0', "dirs.json", "every directory has a file name");
        for (const std::string& tag : record.area_tags)
            fuzz::check(!tag.empty() && tag.size() <= 31 && tag == ascii_upper(tag), "dirs.json",
                        "area tags upper case and of a settings line's length");
    }
}

void check_config_json(std::string_view text) {
    ConfigJson config;
    if (!parse_config_json(text, config))
        return;
    fuzz::check(!config.data_directory.empty() && config.data_directory.size() <= 80, "config.json",
                "a data directory that fits CONFIG.DAT's field");
    fuzz::check(config.user_record_length >= -1 && config.user_record_length <= 32767 &&
                    config.sysstatus_offset >= -1 && config.sysstatus_offset <= 32767,
                "config.json", "the user-record layout in a signed 16-bit range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past it shows.
    std::vector<char> bytes(data, data + size);
    const std::string_view text(bytes.data(), bytes.size());
    check_dirs_json(text);
    check_config_json(text);
    return 0;
}
