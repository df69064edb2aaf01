/*
 * Works on names alone, without opening a file: it picks the directory names that could be a
 * renamed copy of a given file, and recognises, orders and renames TICs that carry an appended
 * number. Each directory name is tested against one rename form after another, and a match is
 * stored with its sort key, so that a single sort fixes the result whatever order the directory
 * gave. The TIC functions share one test, is_renamed_tic_name, and split a name at its last point
 * only in the way that test allows. Numbers stay text throughout, so their length has no limit.
 */
#include "import/renamed_copies.h"

#include <algorithm>
#include <tuple>

#include "platform/names.h"

namespace {

constexpr std::string_view kTicExtension = ".TIC";
constexpr size_t kLongestBase = 8;
constexpr size_t kNoPosition = std::string_view::npos;

// In the order the forms are tried: binkd's first, as the mailer most in use today.
enum class RenameForm { appended_number, extension_character, base_character };

struct Candidate {
    RenameForm form;
    std::string order;  // within its form: the number appended, or the character put in
    std::string name;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_letter_or_digit(char c) {
    const char upper = ascii_upper(c);
    return is_digit(c) || (upper >= 'A' && upper <= 'Z');
}

// The first character decides against "0" and "01"; nothing is converted, so a number of twenty
// digits cannot overflow.
bool is_positive_decimal(std::string_view text) {
    return !text.empty() && text.front() != '0' && std::all_of(text.begin(), text.end(), is_digit);
}

// The number binkd appended to file_name to make name; "" when name is not of that form.
std::string_view appended_number(std::string_view file_name, std::string_view name) {
    // The 2 stands for the point and at least one digit; this check also keeps the index
    // file_name.size() inside name. For GAME01.ZIP (10 characters) the shortest match has 12, with
    // its point at index 10.
    if (name.size() < file_name.size() + 2 || !starts_with_ignoring_case(name, file_name) ||
        name[file_name.size()] != '.')
        return {};
    const std::string_view number = name.substr(file_name.size() + 1);
    return is_positive_decimal(number) ? number : std::string_view{};
}

// Whether name is file_name with the character at position (and nothing else) made another digit
// or letter.
bool changed_only_at(std::string_view file_name, std::string_view name, size_t position) {
    // Must come first: with kNoPosition, position + 1 would wrap to 0 and name[position] would lie
    // outside the name. Equal lengths make one position valid in both names.
    if (position == kNoPosition || name.size() != file_name.size())
        return false;
    return equal_ignoring_case(name.substr(0, position), file_name.substr(0, position)) &&
           equal_ignoring_case(name.substr(position + 1), file_name.substr(position + 1)) &&
           is_letter_or_digit(name[position]) &&
           ascii_upper(name[position]) != ascii_upper(file_name[position]);
}

// The point that starts the extension: the last one, unless it begins the name.
size_t extension_point(std::string_view file_name) {
    const size_t point = file_name.rfind('.');
    return point == 0 ? kNoPosition : point;
}

size_t last_extension_character(std::string_view file_name) {
    const size_t point = extension_point(file_name);
    // A name such as "README." has a point but nothing after it, so no extension character can be
    // changed.
    return point == kNoPosition || point + 1 == file_name.size() ? kNoPosition
                                                                 : file_name.size() - 1;
}

size_t last_base_character(std::string_view file_name) {
    const size_t point = extension_point(file_name);
    // For GAME01.ZIP the point is at 6, giving position 5, the "1". When no extension is found,
    // the whole name counts as the base.
    const size_t base_end = point == kNoPosition ? file_name.size() : point;
    return base_end == 0 ? kNoPosition : base_end - 1;
}

// Forms compare by their order in the enum, so its enumerators must not be rearranged. Length
// before text puts "2" ahead of "10"; the name itself settles ties between spellings that differ
// only in case.
bool comes_before(const Candidate& a, const Candidate& b) {
    // Numbers have no leading zeros, so the shorter is the smaller.
    return std::tuple(a.form, a.order.size(), std::string_view(a.order), std::string_view(a.name)) <
           std::tuple(b.form, b.order.size(), std::string_view(b.order), std::string_view(b.name));
}

bool may_stand_in_a_base(char c) {
    // Unsigned, so that bytes from 0x80 up are not taken for negative values and refused as
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    return c != '.' && c != ' ' && byte >= 0x20 && byte != 0x7F && !is_path_separator(c);
}

}  // namespace

std::vector<std::string> renamed_copy_candidates(std::string_view file_name,
                                                 const std::vector<std::string>& directory_names) {
    if (file_name.empty())
        return {};
    const size_t extension_position = last_extension_character(file_name);
    const size_t base_position = last_base_character(file_name);
    std::vector<Candidate> candidates;
    for (const std::string& name : directory_names) {
        // A name yields at most one candidate: this form needs a longer name, the other two an
        // equal length and a change at different positions.
        if (std::string_view number = appended_number(file_name, name); !number.empty())
            candidates.push_back({RenameForm::appended_number, std::string(number), name});
        else if (changed_only_at(file_name, name, extension_position))
            candidates.push_back({RenameForm::extension_character,
                                  std::string(1, ascii_upper(name[extension_position])), name});
        else if (changed_only_at(file_name, name, base_position))
            candidates.push_back({RenameForm::base_character,
                                  std::string(1, ascii_upper(name[base_position])), name});
    }
    std::sort(candidates.begin(), candidates.end(), comes_before);
    std::vector<std::string> names;
    names.reserve(candidates.size());
    for (Candidate& candidate : candidates)
        names.push_back(std::move(candidate.name));
    return names;
}

bool is_renamed_tic_name(std::string_view name) {
    const size_t point = name.rfind('.');
    if (point == std::string_view::npos || !is_positive_decimal(name.substr(point + 1)))
        return false;
    const std::string_view tic_name = name.substr(0, point);
    if (!ends_with_ignoring_case(tic_name, kTicExtension))
        return false;
    const std::string_view base = tic_name.substr(0, tic_name.size() - kTicExtension.size());
    return !base.empty() && base.size() <= kLongestBase &&
           std::all_of(base.begin(), base.end(), may_stand_in_a_base);
}

std::vector<std::string> renamed_tic_names(const std::vector<std::string>& directory_names) {
    // number and name point into directory_names, which stays unchanged during the call; tic_name
    // needs its own storage because its case is changed.
    struct RenamedTic {
        std::string tic_name;  // in upper case
        std::string_view number;
        const std::string* name;
    };
    std::vector<RenamedTic> tics;
    for (const std::string& name : directory_names) {
        if (!is_renamed_tic_name(name))
            continue;
        const size_t point = name.rfind('.');
        tics.push_back({ascii_upper(std::string_view(name).substr(0, point)),
                        std::string_view(name).substr(point + 1), &name});
    }
    // Numbers have no leading zeros, so the shorter is the smaller.
    auto order = [](const RenamedTic& tic) {
        return std::tuple(std::string_view(tic.tic_name), tic.number.size(), tic.number,
                          std::string_view(*tic.name));
    };
    std::sort(tics.begin(), tics.end(),
              [&](const RenamedTic& a, const RenamedTic& b) { return order(a) < order(b); });
    std::vector<std::string> names;
    names.reserve(tics.size());
    for (const RenamedTic& tic : tics)
        names.push_back(*tic.name);
    return names;
}

std::string set_aside_name(std::string_view tic_name, std::string_view extension) {
    const size_t point = tic_name.rfind('.');
    if (is_renamed_tic_name(tic_name)) {
        // point is the one before the number, so the base ends four characters earlier: in
        // RT000001.TIC.1 it is 12, the base is the first 8 characters, and ".1" is put back after
        // the new extension.
        const std::string_view base = tic_name.substr(0, point - kTicExtension.size());
        return std::string(base) + std::string(extension) + std::string(tic_name.substr(point));
    }
    // Without a point, substr takes the whole name, and the extension is simply appended.
    return std::string(tic_name.substr(0, point)) + std::string(extension);
}
