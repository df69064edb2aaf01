#include "host/listing_index.h"

#include "platform/names.h"

namespace {

template <typename Index>
void restart_watch(Index& index, DosFile file) {
    const DosWatch watch = dos_watch_file(file);
    if (index.watch != watch)
        dos_stop_watch(index.watch);
    index.watch = watch;
    index.known = false;
}

}  // namespace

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
        if (c != ' ')
            hash = (hash ^ static_cast<unsigned char>(ascii_upper(c))) * 1099511628211ull;
    }
    return hash;
}

WantedNames wanted_names(const std::unordered_set<uint64_t>& hashes) {
    WantedNames wanted;
    wanted.hashes = &hashes;
    for (uint64_t hash : hashes)
        wanted.bits.set(hash % wanted.bits.size());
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
}

void start_index_read(ExtTextsIndex& index, DosFile file) {
    restart_watch(index, file);
    index.names.clear();
    index.offsets.clear();
}
