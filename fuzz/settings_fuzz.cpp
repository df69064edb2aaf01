// The settings reader on a KESTRAN.INI holding the input.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "platform/names.h"
#include "run/settings.h"

namespace {

bool has_lower_case(const char* text) {
    return ascii_upper(text) != text;
}

// A tag or directory name is one word of one line, cut before any comment.
bool is_one_word(const char* text) {
    return std::strpbrk(text, " \n=;") == nullptr;
}

void check_area(const AreaEntry& area) {
    fuzz::check(fuzz::terminated(area.tag), "area tag terminated within its field");
    fuzz::check(fuzz::terminated(area.directory_name),
                "directory name terminated within its field");
    fuzz::check(!has_lower_case(area.tag) && !has_lower_case(area.directory_name),
                "area tag and directory name upper case");
    fuzz::check(is_one_word(area.tag) && is_one_word(area.directory_name),
                "area tag and directory name are single words");
}

void check_link(const LinkEntry& link) {
    fuzz::check(fuzz::terminated(link.address) && fuzz::terminated(link.password),
                "link address and password terminated within their fields");
    fuzz::check(!has_lower_case(link.address) && !has_lower_case(link.password),
                "link address and password upper case");
    fuzz::check(!link.usable || link.password[0] != '\0',
                "a link without a password accepts nothing");
}

// The file as the reader sees it, upper case, split into its lines (a long line stays whole).
std::vector<std::string> upper_case_lines(std::string_view bytes) {
    std::vector<std::string> lines(1);
    for (char c : bytes) {
        if (c == 26)
            break;
        // CR LF, LF and CR alone end a line (CR LF leaves an empty one between, which matters
        // nowhere here).
        if (c == '\r' || c == '\n') {
            lines.emplace_back();
            continue;
        }
        lines.back() += ascii_upper(c);
    }
    return lines;
}

bool is_word_of_letters_and_digits(const char* text) {
    bool letter = false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c)))
            return false;
        letter = letter || std::isalpha(static_cast<unsigned char>(*c));
    }
    return letter;
}

// A password never reaches the screen. Only a password of letters and digits that no other line
// of the file holds can be told apart from the echo of an area line's own text.
void check_passwords_unseen(std::string_view input) {
    std::string other_lines;
    for (const std::string& line : upper_case_lines(input))
        if (line.compare(0, 8, "PASSWORD") != 0)
            other_lines += line + '\n';
    const std::string& console = fuzz::scratch().console;
    for (int i = 0; i < settings.link_count; ++i) {
        const char* password = settings.links[i].password;
        if (is_word_of_letters_and_digits(password) &&
            other_lines.find(password) == std::string::npos)
            fuzz::check(console.find(password) == std::string::npos,
                        "a password never reaches the screen");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_run();
    fuzz::write_file(fuzz::scratch_path("KESTRAN.INI"), fuzz::as_text(data, size));
    reset_settings();
    fuzz::check(load_settings(), "KESTRAN.INI opened");
    show_area_lines(settings, true);

    fuzz::check(fuzz::terminated(settings.import_directory), "import directory terminated");
    size_t length = std::strlen(settings.import_directory);
    fuzz::check(length > 0 && settings.import_directory[length - 1] == '\\',
                "import directory ends in a backslash");
    fuzz::check(length < static_cast<size_t>(kImportDirectorySize),
                "import directory within its field, its backslash included");
    fuzz::check(!has_lower_case(settings.import_directory), "import directory upper case");

    fuzz::check(settings.area_count >= 0 && settings.area_count <= kAreaSlots,
                "area count in range");
    for (int i = 0; i < kAreaSlots; ++i) {
        const AreaEntry& area = settings.areas[i];
        check_area(area);
        if (i >= settings.area_count)
            fuzz::check(area.tag[0] == '\0' && area.directory_name[0] == '\0' &&
                            area.ok_to_replace == 0 && area.file_or_dir == 0 && area.send_ssm == 0,
                        "slots past the area count stay empty");
    }
    fuzz::check(fuzz::scratch().pauses == settings.area_count, "one pause per area line taken");

    fuzz::check(settings.link_count >= 0 && settings.link_count <= kLinkSlots,
                "link count in range");
    for (int i = 0; i < kLinkSlots; ++i) {
        check_link(settings.links[i]);
        if (i >= settings.link_count)
            fuzz::check(settings.links[i].address[0] == '\0' &&
                            settings.links[i].password[0] == '\0' && !settings.links[i].usable,
                        "link slots past the link count stay empty");
    }
    check_passwords_unseen(fuzz::as_text(data, size));
    return 0;
}
