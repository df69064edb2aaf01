/*
 * Keeps what a run knows of its listings and .EXT files: finds an index by path, ties it to a file
 * watch and tells from a bit filter whether a name may be listed. start_index_read empties an
 * index and leaves it unknown, so index_holds stays false until whoever fills it sets known. After
 * names change, note_listed brings the filter up to them for may_list.
 */
#include "host/listing_index.h"

#include "platform/names.h"

namespace {

template <typename Index>
void restart_watch(Index& index, DosFile file) {
    // The new watch is taken before the old one is stopped. When both are the same, stopping it
    // would end the watch just stored.
    const DosWatch watch = dos_watch_file(file);
    if (index.watch != watch)
        dos_stop_watch(index.watch);
    index.watch = watch;
    index.known = false;
}

constexpr size_t kFilterBitsPerName = 8;
constexpr size_t kSmallestFilterBits = 4096;

size_t filter_bits(const ListingIndex& index) {
    return index.filter.size() * 64;
}

// The filter's bit of a hash: its high bits after a multiplication, which mixes all of them in.
size_t filter_bit(uint32_t hash, size_t bits) {
    // The mask works because bits is a power of two: rebuild_filter starts at 4096 and doubles.
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & (bits - 1);
}

void set_filter_bit(ListingIndex& index, uint32_t hash) {
    const size_t bit = filter_bit(hash, filter_bits(index));
    index.filter[bit / 64] |= uint64_t{1} << (bit % 64);
}

void rebuild_filter(ListingIndex& index) {
    size_t bits = kSmallestFilterBits;
    // 1000 names ask for 8000 bits and get 8192.
    while (bits < index.names.size() * kFilterBitsPerName)
        bits *= 2;
    index.filter.assign(bits / 64, 0);
    for (uint32_t hash : index.names)
        set_filter_bit(index, hash);
}

}  // namespace

bool may_list(const ListingIndex& index, uint32_t hash) {
    // Without a filter nothing can be ruled out.
    if (index.filter.empty())
        return true;
    const size_t bit = filter_bit(hash, filter_bits(index));
    return (index.filter[bit / 64] >> (bit % 64)) & 1;
}

void note_listed(ListingIndex& index, const std::vector<uint32_t>& added) {
    // A filter of 4096 bits serves up to 1024 names; the 1025th asks for 8200, more than 8192, and
    // the rebuild makes 16384.
    if (index.filter.empty() || index.names.size() * kFilterBitsPerName > 2 * filter_bits(index)) {
        rebuild_filter(index);
        return;
    }
    for (uint32_t hash : added)
        set_filter_bit(index, hash);
}

ListingIndexes::~ListingIndexes() {
    for (auto& [path, index] : listings)
        dos_stop_watch(index.watch);
    for (auto& [path, index] : texts)
        dos_stop_watch(index.watch);
}

uint64_t listing_key_hash(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        if (c == '\0')
            break;
        // "a.zip" and "A       .ZIP" therefore hash alike.
        if (c != ' ')
            hash = (hash ^ static_cast<unsigned char>(ascii_upper(c))) * 1099511628211ull;
    }
    return hash;
}

WantedNames wanted_names(const std::unordered_set<uint64_t>& hashes) {
    WantedNames wanted;
    for (uint64_t hash : hashes) {
        const uint32_t indexed = indexed_hash(hash);
        wanted.bits.set(indexed % wanted.bits.size());
        wanted.indexed.insert(indexed);
    }
    return wanted;
}

ListingIndex& listing_index(ListingIndexes& indexes, const std::string& path) {
    return indexes.listings[folded_key(path)];
}

ExtTextsIndex& ext_index(ListingIndexes& indexes, const std::string& path) {
    return indexes.texts[folded_key(path)];
}

bool index_holds(const ListingIndex& index) {
    return index.known && !dos_file_changed(index.watch);
}

bool index_holds(const ExtTextsIndex& index) {
    return index.known && !dos_file_changed(index.watch);
}

void start_index_read(ListingIndex& index, DosFile file) {
    restart_watch(index, file);
    index.names.clear();
    index.filter.clear();
}

void start_index_read(ExtTextsIndex& index, DosFile file) {
    restart_watch(index, file);
    index.names.clear();
    index.offsets.clear();
}
