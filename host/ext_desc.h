// A host directory's extended-description file (.EXT): entries of a 13-byte name, a 16-bit
// length and the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/block_file.h"
#include "host/in_place.h"
#include "host/listing_index.h"

// The host's on-disk layout of an entry header.
constexpr size_t kExtDescHeaderSize = 15;
constexpr size_t kExtDescNameSize = 13;
constexpr size_t kExtDescLengthOffset = 13;

// The host's file lister shows the first 10 lines of an extended description and drops the rest;
// a line of 79 characters is the longest a caller's 80-column screen shows without wrapping it.
constexpr size_t kExtDescShownLines = 10;
constexpr size_t kExtDescLineWidth = 79;

struct ExtDescHeader {
    char name[kExtDescNameSize];
    uint16_t length;
};

void encode_ext_desc_header(const ExtDescHeader& header, unsigned char* bytes);
ExtDescHeader decode_ext_desc_header(const unsigned char* bytes);

// An entry to add: name in the 12-character listing form, text cut at 65535 bytes when written.
struct ExtEntry {
    std::string name;
    std::string text;
};

// One batch of changes, all under the file's exclusive flock (a lock not had within
// lock_wait_seconds fails the update with damage saying so): every entry whose name satisfies
// remove is taken out, then the added entries are appended in order. When nothing is taken out,
// the entries are written after the last entry and flushed once; otherwise the file is rewritten
// in place from the first entry taken out on (rewrite_in_place: a cut anywhere is finished by the
// next update). remove sees each name as a NUL-terminated string of at most 12 characters, once per
// entry. A missing file is created only when something is added; a batch that adds and takes out
// nothing writes nothing. A file in which walk_ext finds damage is not changed at all: what lies
// past the damage cannot be told apart from texts that only look lost, so the update fails and,
// when damage is given, sets it to damaged_file_message's reason. False on any failure; the file is
// then as it was (after a failed append: the failed bytes cut off again; after a rewrite that could
// not be finished once begun: as the next opening finishes it).
// With index (what the run knows of the file; used while it holds, kept true by the update),
// removal_hashes holds the listing_key_hash of every name remove may take out, so that only the
// entries of those hashes are read.
bool update_ext(const std::string& path, const std::function<bool(const char* name12)>& remove,
                const std::vector<ExtEntry>& added, std::string* damage = nullptr,
                int lock_wait_seconds = kDefaultHostLockWaitSeconds, ExtTextsIndex* index = nullptr,
                const std::unordered_set<uint64_t>* removal_hashes = nullptr);

// What can end an .EXT file's chain early. Each is found at the byte offset where the damaged
// entry starts; nothing after it can be read as an entry.
enum class ExtDamageKind {
    cut_off_header,  // fewer bytes than an entry header are left
    text_past_end,   // the entry's length runs past the end of the file
    not_a_header,    // the bytes there hold no entry header (is_ext_entry_name): the length of the
                     // entry before runs past its text (or stops short in it), or the header itself
                     // is damaged
};

struct ExtDamage {
    ExtDamageKind kind;
    int64_t offset;
    ExtDescHeader header;   // the bytes where the header should be (zero for cut_off_header)
    int64_t previous = -1;  // where the entry before starts; -1 at the start of the file
};

// Whether the 13 bytes of a header's name field hold a name as the host and this program write it:
// 12 characters in the listing form (no control byte, the point at position 8) and a NUL, or the
// "!" of a name that cannot be listed, NULs after it. A length
// byte that is wrong by anything but a whole number of entries lands the next header in a text or
// in the middle of a header, where these 13 bytes almost never take that shape.
bool is_ext_entry_name(const char* name_field);

// What the damage is, in a few words for the sysop ("a text runs past the end").
std::string ext_damage_reason(const ExtDamage& damage);

// What a walk of an .EXT file finds besides the entries.
struct ExtWalk {
    int64_t end = 0;                  // where the last whole entry ends
    std::optional<ExtDamage> damage;  // what follows end when it is not the end of the file
};

// The one reading of an .EXT file: visits each whole entry in order with the offset of its header
// (its text follows the header) and the header, until the end of the file or the first damaged
// entry, and fills walk. False on a read error.
bool walk_ext(BlockReader& reader, ExtWalk& walk,
              const std::function<void(int64_t offset, const ExtDescHeader& header)>& visit);
