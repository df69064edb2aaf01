// listing_name and short_name on the input taken as a name (up to its first NUL). Each works in a
// buffer of exactly the size its contract asks for, so that a write past it shows.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "host/listing_names.h"
#include "platform/names.h"

namespace {

// Eight characters of base, the point and three of extension, without the terminator.
constexpr size_t kListingFormLength = 12;

// The oracle for listing_name's refusals, kept independent of it: "A.B" can be listed, ".B" and
// "A:B" cannot. An empty name counts as listable, and testing for it first keeps name[0] from
// deciding.
bool can_be_listed(const std::string& name) {
    return (name.empty() || name[0] != '.') && name.find_first_of("\\/:<>|") == std::string::npos;
}

bool has_lower_case(const std::string& text) {
    return ascii_upper(text) != text;
}

// The name's own NUL is copied with it, and the memset gives the bytes behind it a defined value.
// The terminator is checked before the return, because building the returned string scans for that
// NUL; the string is a copy, so it outlives the buffer.
std::string listing_form(const std::string& name) {
    size_t size = std::max(name.size() + 1, static_cast<size_t>(kListingNameSize));
    std::unique_ptr<char[]> buffer(new char[size]);
    std::memset(buffer.get(), 0, size);
    std::memcpy(buffer.get(), name.c_str(), name.size() + 1);
    listing_name(buffer.get());
    fuzz::check(std::memchr(buffer.get(), '\0', size) != nullptr, "listing_name",
                "result terminated");
    return buffer.get();
}

void check_listing_form(const std::string& name, const std::string& listed) {
    if (!can_be_listed(name)) {
        fuzz::check(listed == "!", "listing_name", "a name that cannot be listed gives \"!\"");
        return;
    }
    // The length comes first because the checks below read position 8 and the eight characters
    // before it.
    fuzz::check(listed.size() == kListingFormLength, "listing_name", "12 characters");
    fuzz::check(listed[8] == '.', "listing_name", "the point after eight characters");
    fuzz::check(!has_lower_case(listed), "listing_name", "no lower-case letter");
    fuzz::check(listed.find('*') == std::string::npos, "listing_name", "every star made \"?\"");
    const std::string base = listed.substr(0, 8);
    size_t blank = base.find(' ');
    // The search starts at the first blank: "AB ?    " finds nothing else and passes, while "AB C
    // " finds the C at index 3 and fails. A base without a blank passes on the first condition.
    fuzz::check(
        blank == std::string::npos || base.find_first_not_of(" ?", blank) == std::string::npos,
        "listing_name", "nothing but blanks and \"?\" after a blank in the base");
}

void check_short_name(const std::string& name) {
    const std::string compact = short_name(name.c_str());
    fuzz::check(compact.size() <= name.size(), "short_name", "never longer than the name");
    fuzz::check(compact.find_first_of(" \\/:") == std::string::npos, "short_name",
                "no blank and no path left");
    fuzz::check(ascii_lower(compact) == compact, "short_name", "no upper-case letter");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const std::string name(input.substr(0, input.find('\0')));
    const std::string listed = listing_form(name);
    check_listing_form(name, listed);
    check_short_name(name);
    // The listing form brings padding blanks that the raw name may lack, so short_name has to
    // remove them here.
    check_short_name(listed);
    return 0;
}
