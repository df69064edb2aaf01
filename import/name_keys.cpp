/*
 * Reduces listing names to comparable keys and keeps sets of them. The fixed-field overloads bound
 * the name to a view, then share the string_view path. A set's three stores are filled together,
 * and a lookup asks them cheapest first, stopping at the first miss.
 */
#include "import/name_keys.h"

#include <cstring>

#include "host/listing.h"
#include "host/listing_index.h"
#include "platform/names.h"

namespace {

std::string_view field_view(const char* name12) {
    return {name12, strnlen(name12, kUploadFileNameSize)};
}

// The characters of the key, in order, for a visitor.
template <typename Visit>
void visit_key(std::string_view name, Visit visit) {
    for (char c : name) {
        // A view may run past its terminator: the 11 characters "FOO.ZIP\0BAR" give FOO.ZIP.
        if (c == '\0')
            break;
        if (c != ' ')
            visit(ascii_upper(c));
    }
}

}  // namespace

std::string name_key(std::string_view name) {
    std::string key;
    visit_key(name, [&](char c) { key += c; });
    return key;
}

std::string name_key(const char* name12) {
    return name_key(field_view(name12));
}

uint64_t name_key_hash(std::string_view name) {
    // Must agree with name_key: if two spellings of one key hashed apart, holds_name would miss
    // one.
    return listing_key_hash(name);
}

uint64_t name_key_hash(const char* name12) {
    return name_key_hash(field_view(name12));
}

void add_name(NameKeys& keys, std::string_view name) {
    const uint64_t hash = name_key_hash(name);
    // Hashes 1 and 1025 share bit 1, so only a clear bit settles a lookup.
    keys.hash_bits.set(hash % keys.hash_bits.size());
    keys.hashes.insert(hash);
    keys.keys.insert(name_key(name));
}

bool holds_name(const NameKeys& keys, std::string_view name) {
    const uint64_t hash = name_key_hash(name);
    return keys.hash_bits.test(hash % keys.hash_bits.size()) && keys.hashes.count(hash) != 0 &&
           keys.keys.count(name_key(name)) != 0;
}

bool holds_name(const NameKeys& keys, const char* name12) {
    return holds_name(keys, field_view(name12));
}
