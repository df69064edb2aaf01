/*
 * Passes file data through one bounded buffer per reader or writer. A reader holds a window of the
 * file, given by block_start and block_size, and remembers in position where the next read would
 * begin; a request inside the window costs no file access. A writer gathers bytes until its block
 * is full, so finish_block_writer must be called or the last bytes stay in memory. Errors stick in
 * failed, which lets callers check once at the end. Replacing a file and opening one for update
 * build on the dos_ calls.
 */
#include "host/block_file.h"

#include <algorithm>
#include <cstring>
#include <string>

bool start_block_reader(BlockReader& reader, DosFile file) {
    reader.file = file;
    // Sized once in full, because reads go straight into data() and never enlarge the block.
    reader.block.resize(kFileBlockSize);
    reader.block_start = 0;
    reader.block_size = 0;
    // No offset equals -1, so the first read seeks, wherever the file stood when it was handed
    // over.
    reader.position = -1;
    reader.length = dos_file_length(file);
    reader.failed = reader.length < 0;
    if (reader.failed)
        reader.length = 0;
    return !reader.failed;
}

void start_block_reader_on_bytes(BlockReader& reader, std::string_view bytes) {
    reader.file = kNoFile;
    // The bytes are copied, so the caller's view need not outlive this call.
    reader.block.assign(bytes.begin(), bytes.end());
    reader.length = static_cast<int64_t>(bytes.size());
    // The whole "file" is the held block, so no read ever reaches for the file.
    reader.block_start = 0;
    reader.block_size = bytes.size();
    reader.position = reader.length;
    reader.failed = false;
}

const unsigned char* read_block_bytes(BlockReader& reader, int64_t offset, size_t size) {
    // A request outside the file returns nullptr without setting failed, so the reader stays
    // usable.
    if (reader.failed || size > kFileBlockSize || offset < 0 ||
        offset + static_cast<int64_t>(size) > reader.length)
        return nullptr;
    bool held = offset >= reader.block_start &&
                offset + static_cast<int64_t>(size) <=
                    reader.block_start + static_cast<int64_t>(reader.block_size);
    if (!held) {
        // Reading goes on where the last read ended whenever it can: bytes of the block asked for
        // again move to its front, and a short gap is read through rather than sought over.
        int64_t start = offset;
        size_t kept = 0;
        int64_t block_end = reader.block_start + static_cast<int64_t>(reader.block_size);
        // With 0 to 65536 held, 100 bytes at 65500 keep the last 36, and the read goes on at 65536
        // without a seek. The two ranges may overlap, hence memmove.
        if (offset >= reader.block_start && offset < block_end && reader.position == block_end) {
            kept = static_cast<size_t>(block_end - offset);
            std::memmove(reader.block.data(), reader.block.data() + (offset - reader.block_start),
                         kept);
        } else if (reader.position >= 0 && offset > reader.position &&
                   offset - reader.position + static_cast<int64_t>(size) <=
                       static_cast<int64_t>(kFileBlockSize)) {
            // With the file at 65536, 200 bytes at 66000 need 664 with the gap, which fits a
            // block, so the window starts at 65536.
            start = reader.position;
        }
        int64_t read_from = start + static_cast<int64_t>(kept);
        // Bounded by the length taken at the start, so bytes appended since then are not read.
        size_t wanted = static_cast<size_t>(
            std::min<int64_t>(kFileBlockSize - kept, reader.length - read_from));
        bool positioned = reader.position == read_from || dos_seek(reader.file, read_from);
        long count = positioned ? dos_read(reader.file, reader.block.data() + kept, wanted) : -1;
        // The file never shrinks under us; a short read is a failure like any other.
        if (count < 0 || read_from + count < offset + static_cast<int64_t>(size)) {
            reader.failed = true;
            // The move above may already have shifted the block, so the window no longer describes
            // its contents and is emptied.
            reader.block_size = 0;
            return nullptr;
        }
        reader.position = read_from + count;
        reader.block_start = start;
        reader.block_size = kept + static_cast<size_t>(count);
    }
    return reader.block.data() + (offset - reader.block_start);
}

void start_block_writer(BlockWriter& writer, DosFile file, size_t block_size) {
    writer.file = file;
    // At least 1, because write_block_bytes would loop forever on a block without room.
    writer.block_size = std::clamp<size_t>(block_size, 1, kFileBlockSize);
    writer.block.clear();
    writer.block.reserve(writer.block_size);
    writer.failed = false;
}

namespace {

// A partial write counts as a failure. The block is emptied in either case, so after an error its
// bytes are dropped and not tried again.
void write_out(BlockWriter& writer) {
    if (!writer.failed && !writer.block.empty() &&
        dos_write(writer.file, writer.block.data(), writer.block.size()) !=
            static_cast<long>(writer.block.size()))
        writer.failed = true;
    writer.block.clear();
}

}  // namespace

void write_block_bytes(BlockWriter& writer, const unsigned char* bytes, size_t size) {
    // The block is never full at the top of the loop, so each pass takes at least one byte. With a
    // block size of 10, 25 bytes go out as 10 and 10, and 5 stay held.
    while (size > 0 && !writer.failed) {
        size_t room = writer.block_size - writer.block.size();
        size_t piece = std::min(room, size);
        writer.block.insert(writer.block.end(), bytes, bytes + piece);
        bytes += piece;
        size -= piece;
        if (writer.block.size() == writer.block_size)
            write_out(writer);
    }
}

void write_block_piece(BlockWriter& writer, const unsigned char* bytes, size_t size) {
    // Held bytes go first, which keeps the file in order. With a block size of 100 and 80 held, a
    // piece of 30 sends out the 80 and starts a new block; a piece of 150 follows the 80 in its
    // own write.
    if (writer.block.size() + size > writer.block_size)
        write_out(writer);
    if (size <= writer.block_size) {
        write_block_bytes(writer, bytes, size);
        return;
    }
    if (!writer.failed && dos_write(writer.file, bytes, size) != static_cast<long>(size))
        writer.failed = true;
}

bool finish_block_writer(BlockWriter& writer) {
    write_out(writer);
    return !writer.failed;
}

// Each piece is copied into the writer before the next read makes its pointer invalid. True does
// not yet mean written: the tail may still be held until finish_block_writer.
bool copy_block_range(BlockReader& reader, int64_t offset, int64_t size, BlockWriter& writer) {
    while (size > 0) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(size, kFileBlockSize));
        const unsigned char* bytes = read_block_bytes(reader, offset, piece);
        if (bytes == nullptr)
            return false;
        write_block_bytes(writer, bytes, piece);
        offset += static_cast<int64_t>(piece);
        size -= static_cast<int64_t>(piece);
    }
    return !writer.failed;
}

bool replace_file_contents(const std::string& path,
                           const std::function<bool(DosFile)>& write_content) {
    DosFile temporary = dos_begin_replacement(path);
    if (temporary == kNoFile)
        return false;
    // The callback has to return false for a failed write, such as one finish_block_writer
    // reports, because true puts the temporary in place of the old file.
    if (!write_content(temporary)) {
        dos_abandon_replacement(temporary);
        return false;
    }
    return dos_commit_replacement(temporary);
}

std::string damaged_file_message(const std::string& path, int64_t offset, const std::string& what) {
    return "'" + path + "' is damaged at offset " + std::to_string(offset) + ": " + what;
}

UpdateOpening open_for_update(const std::string& path, bool adds, DosFile& file) {
    file = dos_open_read_write(path);
    if (file != kNoFile)
        return UpdateOpening::opened;
    // Nothing to take out of a missing file, and nothing to create it for.
    if (!adds)
        return dos_file_time(path) < 0 ? UpdateOpening::nothing_to_do : UpdateOpening::failed;
    file = dos_open_or_create_as_spelled(path);
    return file == kNoFile ? UpdateOpening::failed : UpdateOpening::created;
}
