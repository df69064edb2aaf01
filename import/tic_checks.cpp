/*
 * Judges a parsed TIC record without changing it or touching a file. Four of the checks return the
 * reason for a refusal as text, or nothing when they have no objection, and the check of the plain
 * file name returns a bool. They share no state and do not call each other, so the caller chooses
 * the order and must ask each one it relies on. Within a check the first objection found is the
 * one reported, so the order of its tests decides the wording. Text copied from the record into a
 * reason passes through console_safe or console_quoted first.
 */
#include "import/tic_checks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "host/listing_names.h"
#include "platform/names.h"

namespace {

// The first link whose PASSWORD line names that node, however either spells it. A line whose
// address cannot be read names no node.
const LinkEntry* link_of(const std::vector<LinkEntry>& links, const FtnAddress& address) {
    for (const LinkEntry& link : links) {
        const std::optional<FtnAddress> node = parse_ftn_address(link.address);
        // The search ends at the first matching node, even if that entry is unusable or a later
        // one holds another password.
        if (node && same_node(*node, address))
            return &link;
    }
    return nullptr;
}

bool is_own_address(const FtnAddress& address, const std::vector<FtnAddress>& own_addresses) {
    for (const FtnAddress& own : own_addresses)
        if (same_node(own, address))
            return true;
    return false;
}

// A To value that is meant to hold an address: one with a ":" or a "/" in it, as every address
// has. A name alone ("Sysop Name") holds neither.
bool names_an_address(std::string_view to) {
    return to.find_first_of(":/") != std::string_view::npos;
}

bool is_own_extension(std::string_view name) {
    // Only the last extension counts: A.ZIP.tic is caught, A.TIC.ZIP is not.
    size_t point = name.rfind('.');
    if (point == std::string_view::npos)
        return false;
    std::string_view extension = name.substr(point + 1);
    for (std::string_view own : {"TIC", "SEC", "BAD", "DUP"})
        if (equal_ignoring_case(extension, own))
            return true;
    return false;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (ascii_upper(c) >= 'A' && ascii_upper(c) <= 'F');
}

// Mailers name a bundle by eight hex digits and the weekday (MO, TU, ... SU) with one digit or
// letter; the weekday alone would also take .MOD, .SAV or .SUB files of file echoes.
bool is_bundle(std::string_view base, std::string_view extension) {
    // The size tests come first because extension[2] is read below. 0012ABCD.MO3 passes all three
    // tests; NEWS.MO3 fails on its 4-character base.
    if (base.size() != 8 || extension.size() != 3 ||
        !std::all_of(base.begin(), base.end(), is_hex_digit))
        return false;
    for (std::string_view day : {"MO", "TU", "WE", "TH", "FR", "SA", "SU"})
        if (starts_with_ignoring_case(extension, day))
            return std::isalnum(static_cast<unsigned char>(extension[2])) != 0;
    return false;
}

// Flow (.?LO .?UT), request and busy files of a mailer.
bool is_mailer_file(std::string_view extension) {
    // The first character may be anything. Testing the size first also keeps substr(1) from
    // throwing on an empty extension.
    if (extension.size() == 3 && (equal_ignoring_case(extension.substr(1), "LO") ||
                                  equal_ignoring_case(extension.substr(1), "UT")))
        return true;
    for (std::string_view own : {"REQ", "BSY", "CSY", "HLD"})
        if (equal_ignoring_case(extension, own))
            return true;
    return false;
}

bool is_device_name(std::string_view base) {
    for (std::string_view device : {"CON", "AUX", "PRN", "NUL", "CLOCK$"})
        if (equal_ignoring_case(base, device))
            return true;
    // Takes COM1 to COM9 and LPT1 to LPT9; COM0 and COM10 are ordinary names. The length test must
    // precede the read of base[3].
    return base.size() == 4 &&
           (starts_with_ignoring_case(base, "COM") || starts_with_ignoring_case(base, "LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::optional<std::string> mail_or_device_name(const TicRecord& tic) {
    std::string_view name(tic.file);
    std::string quoted = console_quoted(tic.file);
    // Has to come before the extension tests: in X.PKT. the last dot leaves an empty extension,
    // and the packet would go unnoticed.
    if (name.ends_with('.'))
        return quoted + " ends in a dot";
    size_t point = name.rfind('.');
    // The device test takes the part before the first dot, so CON.TAR.GZ counts as CON, while the
    // extension is what follows the last dot.
    std::string_view base = name.substr(0, name.find('.'));
    std::string_view extension = point == std::string_view::npos ? "" : name.substr(point + 1);
    if (is_device_name(base))
        return quoted + " is a DOS device name";
    if (equal_ignoring_case(extension, "PKT"))
        return quoted + " is a mail packet";
    // The bundle test needs everything before the last dot as its base. 0012ABCD.X.MO3 has a base
    // of 10 characters and is no bundle, though its first part alone would look like one.
    if (is_bundle(name.substr(0, point == std::string_view::npos ? name.size() : point), extension))
        return quoted + " is a mail bundle";
    if (is_mailer_file(extension))
        return quoted + " is a mailer's flow, request or busy file";
    return std::nullopt;
}

std::optional<std::string> unlistable_file_name(const TicRecord& tic) {
    if (is_8_3_name(tic.file))
        return std::nullopt;
    return console_quoted(tic.file) +
           " is not an 8.3 name (the BBS lists no other); its file is left as it is";
}

std::optional<std::string> link_refusal(const TicRecord& tic, const std::vector<LinkEntry>& links) {
    if (links.empty())
        return std::nullopt;
    std::string from = "link '" + console_safe(tic.from) + "'";
    // A From cut to fit its field could read as another node.
    if (tic.from_too_long)
        return "no password set for " + from;
    const std::optional<FtnAddress> address = parse_ftn_address(tic.from);
    if (!address)
        return tic.from[0] == '\0'
                   ? "it has no From address"
                   : "its From '" + console_safe(tic.from) + "' is no Fidonet address";
    const LinkEntry* link = link_of(links, *address);
    if (link == nullptr)
        return "no password set for " + from;
    // The entry found is final: an unusable one refuses the TIC without a search for another line
    // of the same node.
    if (!link->usable)
        return "the password set for " + from + " is unusable";
    // Tested before the comparison, so that an empty password can never count as equal to an empty
    // one in the entry.
    if (tic.pw[0] == '\0')
        return "no password from " + from;
    // A password cut to fit its field could equal the link's password although the full one
    // differs, so the flag alone is enough to refuse.
    if (tic.pw_too_long || !equal_ignoring_case(tic.pw, link->password))
        return "wrong password from " + from;
    return std::nullopt;
}

std::optional<std::string> addressing_refusal(const TicRecord& tic,
                                              const std::vector<FtnAddress>& own_addresses) {
    if (own_addresses.empty())
        return std::nullopt;
    const std::string to = console_quoted(tic.to);
    // Must come before the address is read: 2:280/4641 cut by one digit would read as 2:280/464,
    // another node.
    if (tic.to_cut)
        return "its To line " + to + " is longer than a TIC line is read: its address may be cut";
    if (names_an_address(tic.to)) {
        const std::optional<FtnAddress> address = address_of_to_line(tic.to);
        if (!address)
            return "its To line " + to + " holds no Fidonet address that can be read";
        if (!is_own_address(*address, own_addresses))
            return "addressed to " + ftn_address_text(*address) + ", not to this system";
    }
    // Comes before the search for a loop, so an unreadable line is reported even when a readable
    // one holds our address.
    if (tic.path_unreadable)
        return "its Path line '" + console_safe(tic.unreadable_path) +
               "' begins with no Fidonet address";
    // Looks only at the slots filled, in order, and names the first of our addresses it meets.
    for (int i = 0; i < tic.path_count; ++i)
        if (is_own_address(tic.path[i], own_addresses))
            return "its Path already holds this system's address " + ftn_address_text(tic.path[i]) +
                   ": the file has been here before (a loop)";
    // Left until last, so that a loop visible in the lines that were kept is reported as a loop.
    if (tic.path_overflowed)
        return "its Path has more than " + std::to_string(kTicPathSlots) +
               " lines: a loop cannot be ruled out";
    return std::nullopt;
}

bool is_acceptable_file_name(const TicRecord& tic) {
    std::string_view value(tic.file);
    // The empty test must precede value[0]. A leading '-' could be taken by the archiver for a
    // switch instead of a file.
    if (tic.file_too_long || value.empty() || value == "." || value == ".." || value[0] == '-')
        return false;
    for (char c : value) {
        // Where char is signed, a byte above 127 would be negative and fall below 32. Converted,
        // 0x81 is 129 and the name is accepted.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || std::strchr("\\/:*?", c) != nullptr)
            return false;
    }
    return !is_own_extension(value);
}
