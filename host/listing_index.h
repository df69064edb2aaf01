// What a run learned of a listing (.DIR) and its .EXT file from its own reads and writes, kept
// between its updates so that neither is read whole again: the names of the entries in order and,
// for the .EXT file, where each text starts. Kept only while a watch (dos_watch_file) vouches that
// nothing else changed the file since the run's last read or write of it under its lock. An index
// keeps only the low half of each name's hash, four bytes a name: what it points at is read and
// confirmed before anything is taken out or counted as listed, so that two names of one low half
// never change what the run does.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/dos.h"
#include "platform/names.h"

struct ListingIndex {
    DosWatch watch = kNoWatch;
    bool known = false;
    int64_t length = 0;           // bytes of the file as known
    std::vector<uint32_t> names;  // indexed_hash of each counted entry's name, in record order
    // A bit for each name's hash (about eight bits a name), so that most names the listing does
    // not hold are told without a look at names; a name taken out leaves its bit set.
    std::vector<uint64_t> filter;
};

struct ExtTextsIndex {
    DosWatch watch = kNoWatch;
    bool known = false;
    int64_t length = 0;           // bytes of the file, all of them whole entries
    std::vector<uint32_t> names;  // indexed_hash of each entry's name, in file order
    std::vector<uint32_t> offsets;
};

// A run's indexes, by file; its watches end with it.
struct ListingIndexes {
    std::map<FoldedKey, ListingIndex> listings;
    std::map<FoldedKey, ExtTextsIndex> texts;

    ListingIndexes() = default;
    ListingIndexes(const ListingIndexes&) = delete;
    ListingIndexes& operator=(const ListingIndexes&) = delete;
    ~ListingIndexes();
};

// The hash of a name as the host's lister compares names: upper case, blanks left out, up to its
// terminator (FNV-1a).
uint64_t listing_key_hash(std::string_view name);

// The half of a name's listing_key_hash that an index keeps.
inline uint32_t indexed_hash(uint64_t key_hash) {
    return static_cast<uint32_t>(key_hash);
}
inline uint32_t indexed_hash(std::string_view name) {
    return indexed_hash(listing_key_hash(name));
}

// The indexed halves of the hashes a removal may take, with a bitset of their low bits in front,
// so that a look at every name of an index costs a bit test for nearly all of them.
struct WantedNames {
    std::bitset<4096> bits;
    std::unordered_set<uint32_t> indexed;
};
WantedNames wanted_names(const std::unordered_set<uint64_t>& hashes);
inline bool may_be_wanted(const WantedNames& wanted, uint32_t indexed) {
    return wanted.bits.test(indexed % wanted.bits.size()) && wanted.indexed.count(indexed) != 0;
}

// Whether the listing may hold a name of that indexed_hash (false: it surely does not).
bool may_list(const ListingIndex& index, uint32_t hash);

// Brings the filter up to the names after they changed: the hashes added set, or the whole filter
// made anew when it is missing or the names outgrew it.
void note_listed(ListingIndex& index, const std::vector<uint32_t>& added);

// Room for more values in an index's vector without doubling it: a full vector grows to what it
// then holds and a sliver (1/64) more, so that a chunk's appends seldom move it and a filled index
// never keeps more than a few percent it does not use.
template <typename T>
void make_room(std::vector<T>& values, size_t more) {
    const size_t needed = values.size() + more;
    if (needed > values.capacity())
        values.reserve(needed + needed / 64);
}

// make_room for a walk that has reached offset of a file of length bytes: a full vector is given
// room for as many values as the bytes read so far promise for the whole file (once enough of them
// were seen to tell), so that a walk that fills an index moves it a few times at most.
template <typename T>
void make_room_ahead(std::vector<T>& values, int64_t offset, int64_t length) {
    constexpr size_t kValuesBeforeJudging = 64;
    if (values.size() < values.capacity())
        return;
    size_t expected = std::max(values.size() + 1, kValuesBeforeJudging);
    if (values.size() >= kValuesBeforeJudging && offset > 0 && length > offset)
        expected = std::max(expected, static_cast<size_t>(static_cast<double>(values.size()) *
                                                          static_cast<double>(length) /
                                                          static_cast<double>(offset)));
    make_room(values, expected - values.size());
}

// Gives back what a filled vector holds beyond a few percent more than its values.
template <typename T>
void trim_room(std::vector<T>& values) {
    if (values.capacity() - values.size() > values.size() / 32)
        values.shrink_to_fit();
}

// The index of the file at path, made empty (not known) on first use.
ListingIndex& listing_index(ListingIndexes& indexes, const std::string& path);
ExtTextsIndex& ext_index(ListingIndexes& indexes, const std::string& path);

// Whether the index still holds for the file: known, and nothing changed the file since.
bool index_holds(const ListingIndex& index);
bool index_holds(const ExtTextsIndex& index);

// Points the index's watch at the file open (and locked) as file and forgets earlier changes:
// what is read next is what the index learns. The index is not known until filled.
void start_index_read(ListingIndex& index, DosFile file);
void start_index_read(ExtTextsIndex& index, DosFile file);
