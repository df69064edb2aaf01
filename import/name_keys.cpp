#include "import/name_keys.h"

#include <cstring>

#include "host/listing.h"

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// FNV-1a.
constexpr uint64_t kHashStart = 14695981039346656037ull;
uint64_t hash_step(uint64_t hash, char c) { return (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull; }

std::string_view field_view(const char* name12) { return {name12, strnlen(name12, kUploadFileNameSize)}; }

// The characters of the key, in order, for a visitor.
template <typename Visit>
void visit_key(std::string_view name, Visit visit) {
    for (char c : name) {
        if (c == '\0') break;
        if (c != ' ') visit(ascii_upper(c));
    }
}

}  // namespace

std::string name_key(std::string_view name) {
    std::string key;
    visit_key(name, [&](char c) { key += c; });
    return key;
}

std::string name_key(const char* name12) { return name_key(field_view(name12)); }

uint64_t name_key_hash(std::string_view name) {
    uint64_t hash = kHashStart;
    visit_key(name, [&](char c) { hash = hash_step(hash, c); });
    return hash;
}

uint64_t name_key_hash(const char* name12) { return name_key_hash(field_view(name12)); }

void add_name(NameKeys& keys, std::string_view name) {
    const uint64_t hash = name_key_hash(name);
    keys.hash_bits.set(hash % keys.hash_bits.size());
    keys.hashes.insert(hash);
    keys.keys.insert(name_key(name));
}

bool holds_name(const NameKeys& keys, std::string_view name) {
    const uint64_t hash = name_key_hash(name);
    return keys.hash_bits.test(hash % keys.hash_bits.size()) && keys.hashes.count(hash) != 0 &&
           keys.keys.count(name_key(name)) != 0;
}

// Called for every entry of a listing walk: the hash in one pass over the field, the bitmap
// before anything else.
bool holds_name(const NameKeys& keys, const char* name12) {
    uint64_t hash = kHashStart;
    size_t length = 0;
    for (; length < kUploadFileNameSize && name12[length] != '\0'; ++length)
        if (name12[length] != ' ') hash = hash_step(hash, ascii_upper(name12[length]));
    return keys.hash_bits.test(hash % keys.hash_bits.size()) && keys.hashes.count(hash) != 0 &&
           keys.keys.count(name_key(std::string_view(name12, length))) != 0;
}
