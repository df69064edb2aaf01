/*
 * Turns text such as 1:2/3.4@net into an FtnAddress and back. parse_ftn_address works from left to
 * right on one view: each take_ helper removes what it recognised from the front or fails, and
 * text left over at the end refuses the address. address_of_to_line only finds where in a longer
 * line the address should be and leaves the judgement to the parser.
 */
#include "import/ftn_address.h"

#include "platform/names.h"

namespace {

constexpr int kLargestNumber = 32767;
constexpr std::string_view kFtnPrefix = "ftn#";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view without_blanks_around(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The decimal number at the start of the text, taken off it; nothing when there are no digits or
// the number is past kLargestNumber (checked digit by digit, so no length of digits overflows).
std::optional<int> take_number(std::string_view& text) {
    size_t digits = 0;
    int value = 0;
    while (digits < text.size() && is_digit(text[digits])) {
        // value is at most 32767 here, so the result is at most 327679 and fits an int. The text
        // is shortened only on success.
        value = value * 10 + (text[digits] - '0');
        if (value > kLargestNumber)
            return std::nullopt;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

bool take_character(std::string_view& text, char c) {
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

// An empty domain is refused, so "1:2/3@" is no address.
bool is_domain(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        const char upper = ascii_upper(c);
        if (!is_digit(c) && !(upper >= 'A' && upper <= 'Z') && c != '.' && c != '-' && c != '_')
            return false;
    }
    return true;
}

}  // namespace

std::optional<FtnAddress> parse_ftn_address(std::string_view text) {
    text = without_blanks_around(text);
    if (starts_with_ignoring_case(text, kFtnPrefix))
        text.remove_prefix(kFtnPrefix.size());
    const std::optional<int> zone = take_number(text);
    // Zone 0 is refused, while net, node and point may be 0.
    if (!zone || *zone < 1 || !take_character(text, ':'))
        return std::nullopt;
    const std::optional<int> net = take_number(text);
    if (!net || !take_character(text, '/'))
        return std::nullopt;
    const std::optional<int> node = take_number(text);
    if (!node)
        return std::nullopt;
    FtnAddress address{*zone, *net, *node, 0};
    if (take_character(text, '.')) {
        const std::optional<int> point = take_number(text);
        if (!point)
            return std::nullopt;
        address.point = *point;
    }
    if (text.empty())
        return address;
    // The domain is checked but not kept, so addresses that differ only in it compare as equal in
    // same_node.
    if (!take_character(text, '@') || !is_domain(text))
        return std::nullopt;
    return address;
}

bool same_node(const FtnAddress& a, const FtnAddress& b) {
    return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

std::string ftn_address_text(const FtnAddress& address) {
    std::string text = std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
                       std::to_string(address.node);
    // Point 0 is left out: "1:2/3.0" is written as "1:2/3", which parses to the same address.
    if (address.point != 0) {
        text += '.';
        text += std::to_string(address.point);
    }
    return text;
}

std::optional<FtnAddress> address_of_to_line(std::string_view value) {
    value = without_blanks_around(value);
    const size_t comma = value.rfind(',');
    // With a comma only the text after the last one counts, and there is no second try: "Name,
    // City, 1:2/3" gives 1:2/3.
    if (comma != std::string_view::npos)
        return parse_ftn_address(value.substr(comma + 1));
    // Tried first because a bare address has no blank to split at; "Name 1:2/3" fails here and is
    // cut at its last blank.
    if (std::optional<FtnAddress> whole = parse_ftn_address(value))
        return whole;
    const size_t blank = value.find_last_of(" \t");
    if (blank == std::string_view::npos)
        return std::nullopt;
    return parse_ftn_address(value.substr(blank + 1));
}
