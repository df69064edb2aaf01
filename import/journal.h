// The journal of a chunk of imports: written whole and made durable before the first change the
// chunk makes, removed once every import of it is complete. A run that finds one completes it
// before anything else, so that a run killed at any point leaves no import half done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/listing.h"

// A file as it was when its import was decided, so that a later completion acts only on that
// very file and never on another that took its name since.
// The file is told by its size and CRC; its device and inode are kept for the sysop's look at the
// journal only (a name that a power loss brings back can be a new inode with the same bytes).
struct RecordedFile {
    bool known = false;  // false in a journal of version 1, which records none
    int64_t size = -1;
    uint32_t crc = 0;  // of the contents
    uint64_t device = 0;
    uint64_t inode = 0;
};

// One import as it was decided: every path is a DOS path as the deciding run built it.
struct PlannedImport {
    std::string tic_path;
    std::string source_path;
    std::string download_directory;  // ends in a backslash
    std::string file_name;           // the name the file gets in the download directory
    std::string listing_path;
    std::string ext_path;
    UploadRecord record{};
    bool has_ext_text = false;  // the record's flag is set exactly then
    std::string ext_text;
    std::vector<std::string> replaced;  // 12-character names of the entries it takes out
    RecordedFile source;
    RecordedFile tic;
};

struct Journal {
    std::vector<PlannedImport> imports;
};

// The journal's name in the data directory (which ends in a backslash).
std::string journal_path(const std::string& data_directory);

std::vector<unsigned char> encode_journal(const Journal& journal);

// Nothing when the bytes are no whole journal (cut short, damaged, a version other than 1 and 2).
// A journal of version 1 gives every import's source and TIC as not known.
std::optional<Journal> decode_journal(const unsigned char* bytes, size_t size);

// Writes the journal beside its final name and renames it into place, flushed file and directory:
// true once it is durably there.
bool write_journal(const std::string& path, const Journal& journal);

enum class JournalState { absent, present, damaged };

// Reads the journal at path. damaged also covers a read error: the caller must not go on as if
// there were none; damage (when given) then receives why, the system's words for a file that
// cannot be opened or read.
JournalState read_journal(const std::string& path, Journal& journal, std::string* damage = nullptr);

// Removes the journal (not flushed: a journal that comes back after a power loss is completed
// again, which changes nothing). True when it is gone.
bool remove_journal(const std::string& path);
