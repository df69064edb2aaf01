// parse_ftn_address and address_of_to_line on the input taken as text: an address read is in
// range and reads back from its own text, however it was spelled; nothing else is read as one.
#include <string>
#include <string_view>

#include "fuzz/fuzz_scratch.h"
#include "import/ftn_address.h"

namespace {

constexpr int kLargestNumber = 32767;

bool in_range(int value, int smallest) {
    return value >= smallest && value <= kLargestNumber;
}

void check_address(const FtnAddress& address, const char* subject) {
    fuzz::check(in_range(address.zone, 1), subject, "zone 1-32767");
    fuzz::check(in_range(address.net, 0) && in_range(address.node, 0) && in_range(address.point, 0),
                subject, "net, node and point 0-32767");
}

bool same_result(const std::optional<FtnAddress>& a, const std::optional<FtnAddress>& b) {
    return a.has_value() == b.has_value() && (!a || same_node(*a, *b));
}

void check_parsed(const FtnAddress& address) {
    check_address(address, "parse_ftn_address");
    const std::string text = ftn_address_text(address);
    const std::optional<FtnAddress> again = parse_ftn_address(text);
    fuzz::check(again && same_node(*again, address), "ftn_address_text",
                "the text reads back as the address");
    fuzz::check(ftn_address_text(*again) == text, "ftn_address_text", "one text per address");
    const std::optional<FtnAddress> spelled = parse_ftn_address(" FTN#" + text + "@fidonet\t");
    fuzz::check(spelled && same_node(*spelled, address), "parse_ftn_address",
                "prefix, domain and blanks change nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const std::optional<FtnAddress> parsed = parse_ftn_address(input);
    if (parsed)
        check_parsed(*parsed);
    // An address holds no blank, so one with a word after it is no address.
    fuzz::check(!parse_ftn_address(std::string(input) + " x"), "parse_ftn_address",
                "nothing after the address");

    const std::optional<FtnAddress> to = address_of_to_line(input);
    if (to)
        check_address(*to, "address_of_to_line");
    if (input.find(',') == std::string_view::npos)
        fuzz::check(same_result(address_of_to_line("Other Sysop, " + std::string(input)), parsed),
                    "address_of_to_line", "after a name and a comma the value is the address");
    return 0;
}
