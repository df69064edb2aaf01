// Fidonet addresses as the nodes they name. TICs, PASSWORD lines and our own ADDRESS list spell
// one node in several ways (2:280/1, 2:280/1.0, 2:280/1@fidonet, ftn#2:280/1); compared as text
// they differ, compared as nodes they are one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// zone:net/node.point; a point of 0 is the node itself. The domain is not kept: no check of ours
// tells two networks' nodes apart by it.
struct FtnAddress {
    int zone = 0;
    int net = 0;
    int node = 0;
    int point = 0;
};

// The address in text of the forms zone:net/node, zone:net/node.point and either with @domain
// (a domain of letters, digits, ".", "-" and "_"), with or without an "ftn#" prefix (any case),
// blanks and tabs around it allowed. Zone 1-32767, net, node and point 0-32767; leading zeros
// are allowed. Nothing for any other text: a missing part, a sign, a blank inside, anything after
// the address.
std::optional<FtnAddress> parse_ftn_address(std::string_view text);

// Whether both name the same system: zone, net, node and point all equal (a point is a system
// of its own, not its boss node).
bool same_node(const FtnAddress& a, const FtnAddress& b);

// The address as "2:280/1", or "2:280/1.5" for a point; parse_ftn_address reads it back.
std::string ftn_address_text(const FtnAddress& address);

// The address a TIC's To value names: after the last comma when there is one ("Sysop Name,
// 2:280/1"), else the whole value ("2:280/1"), else its last blank-separated word ("Sysop Name
// 2:280/1"). Nothing when that part is no address, as for a name alone.
std::optional<FtnAddress> address_of_to_line(std::string_view value);
