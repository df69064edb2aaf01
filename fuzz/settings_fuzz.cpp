// The settings reader on a KESTRAN.INI holding the input.
#include <cstring>

#include "fuzz/fuzz_scratch.h"
#include "run/settings.h"

namespace {

bool has_lower_case(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        if (*c >= 'a' && *c <= 'z') return true;
    return false;
}

// A tag or directory name is one word of one line, cut before any comment.
bool is_one_word(const char* text) { return std::strpbrk(text, " \n=;") == nullptr; }

void check_area(const AreaEntry& area) {
    fuzz::check(fuzz::terminated(area.tag), "area tag terminated within its field");
    fuzz::check(fuzz::terminated(area.directory_name), "directory name terminated within its field");
    fuzz::check(!has_lower_case(area.tag) && !has_lower_case(area.directory_name),
                "area tag and directory name upper case");
    fuzz::check(is_one_word(area.tag) && is_one_word(area.directory_name),
                "area tag and directory name are single words");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_run();
    fuzz::write_file(fuzz::scratch_path("KESTRAN.INI"), fuzz::as_text(data, size));
    reset_settings();
    fuzz::check(load_settings(), "KESTRAN.INI opened");

    fuzz::check(fuzz::terminated(settings.import_directory), "import directory terminated");
    size_t length = std::strlen(settings.import_directory);
    fuzz::check(length > 0 && settings.import_directory[length - 1] == '\\',
                "import directory ends in a backslash");
    fuzz::check(length <= kSettingsPieceSize, "import directory at most a value and its backslash");
    fuzz::check(!has_lower_case(settings.import_directory), "import directory upper case");

    fuzz::check(settings.area_count >= 0 && settings.area_count <= kAreaSlots, "area count in range");
    for (int i = 0; i < kAreaSlots; ++i) {
        const AreaEntry& area = settings.areas[i];
        check_area(area);
        if (i >= settings.area_count)
            fuzz::check(area.tag[0] == '\0' && area.directory_name[0] == '\0' && area.ok_to_replace == 0 &&
                            area.file_or_dir == 0 && area.send_ssm == 0,
                        "slots past the area count stay empty");
    }
    fuzz::check(fuzz::scratch().pauses == settings.area_count, "one pause per area line taken");
    return 0;
}
