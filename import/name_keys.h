// Listing names as the host's lister compares them: padding and case do not matter. Sets of keys
// answer for a name without building its key unless its hash is in the set, so a walk of a whole
// listing costs no allocation per entry.
#pragma once

#include <bitset>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

// The name up to its terminator (at most a listing field's length), upper-case, blanks left out.
std::string name_key(std::string_view name);
std::string name_key(const char* name12);
// A 64-bit hash of name_key(name), computed without building the key.
uint64_t name_key_hash(std::string_view name);
uint64_t name_key_hash(const char* name12);

struct NameKeys {
    std::bitset<1024> hash_bits;  // one bit per hash's low bits: most names are told apart here
    std::unordered_set<uint64_t> hashes;
    std::set<std::string> keys;
};

void add_name(NameKeys& keys, std::string_view name);
// Whether the set holds the name's key; a hash that matches is confirmed on the key itself.
bool holds_name(const NameKeys& keys, const char* name12);
bool holds_name(const NameKeys& keys, std::string_view name);
