// Large-block access to the host's data files, and replacement of a whole file by rename, so that a
// listing or .EXT file of any size is handled in a small fixed amount of memory and is never seen
// half rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

constexpr size_t kFileBlockSize = 64 * 1024;

// Reads an open file forward in blocks of kFileBlockSize; the file's length is taken once at the
// start. While it is in use nothing else moves the file's position. Any read error sets failed
// and stays.
struct BlockReader {
    DosFile file = kNoFile;
    int64_t length = 0;
    std::vector<unsigned char> block;
    int64_t block_start = 0;
    size_t block_size = 0;
    int64_t position = -1;  // the file's position when known, so that reading on needs no seek
    bool failed = false;
};

// Takes the file's length; false (and failed set) when it cannot be had.
bool start_block_reader(BlockReader& reader, DosFile file);

// A reader over a copy of bytes already in memory, as over a file of that length: the walks over
// listings and .EXT files read them the same way, and a read of it never fails.
void start_block_reader_on_bytes(BlockReader& reader, std::string_view bytes);

// The bytes [offset, offset + size) of the file, size at most kFileBlockSize, or nullptr when they
// lie past the end or cannot be read (failed tells the two apart). Valid until the next call.
const unsigned char* read_block_bytes(BlockReader& reader, int64_t offset, size_t size);

// read_block_bytes for bytes the block already holds, without a call: the walks over listings and
// .EXT files ask for every record and header.
inline const unsigned char* read_held_bytes(BlockReader& reader, int64_t offset, size_t size) {
    if (!reader.failed && offset >= reader.block_start &&
        offset + static_cast<int64_t>(size) <=
            reader.block_start + static_cast<int64_t>(reader.block_size))
        return reader.block.data() + (offset - reader.block_start);
    return read_block_bytes(reader, offset, size);
}

// Collects writes into blocks of block_size bytes (at most kFileBlockSize) and writes each block to
// the file's current position. Any write error sets failed and stays; later writes are dropped.
struct BlockWriter {
    DosFile file = kNoFile;
    std::vector<unsigned char> block;
    size_t block_size = kFileBlockSize;
    bool failed = false;
};

// A block size that is a multiple of a record's size makes every write end on a record boundary,
// so that writes cut short at any write leave only whole records.
void start_block_writer(BlockWriter& writer, DosFile file, size_t block_size = kFileBlockSize);
void write_block_bytes(BlockWriter& writer, const unsigned char* bytes, size_t size);
// write_block_bytes for a piece that must not be split between two writes (one record of a
// variable size): what is collected goes out first when the piece does not fit, and a piece larger
// than a block goes out in one write of its own. Writes cut short at any write then leave whole
// pieces only.
void write_block_piece(BlockWriter& writer, const unsigned char* bytes, size_t size);
// Writes out what is collected; false when any write failed.
bool finish_block_writer(BlockWriter& writer);

// Copies size bytes from offset of the reader's file to the writer in pieces. False when the bytes
// are not all there or an error occurred.
bool copy_block_range(BlockReader& reader, int64_t offset, int64_t size, BlockWriter& writer);

// Writes a complete new version of path: write_content fills a fresh temporary beside path's
// target (a symbolic link is followed; mode, owner and group are kept), which is then flushed and
// renamed over the target, and the directory flushed. True once the new version is in place; on
// any failure path is as it was and the temporary is gone.
bool replace_file_contents(const std::string& path,
                           const std::function<bool(DosFile)>& write_content);

// The reason an update gives when it refuses a file for damage it does not mend, for the sysop:
// "'PATH' is damaged at offset N: WHAT".
std::string damaged_file_message(const std::string& path, int64_t offset, const std::string& what);

// How an update found its file: opened for reading and writing, created (in the spelling given)
// because the update adds something, missing with nothing to add (the update is then done), or
// failed.
enum class UpdateOpening { opened, created, nothing_to_do, failed };
UpdateOpening open_for_update(const std::string& path, bool adds, DosFile& file);
