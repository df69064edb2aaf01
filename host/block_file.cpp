#include "host/block_file.h"

#include <algorithm>

bool start_block_reader(BlockReader& reader, DosFile file) {
    reader.file = file;
    reader.block.resize(kFileBlockSize);
    reader.block_start = 0;
    reader.block_size = 0;
    reader.length = dos_file_length(file);
    reader.failed = reader.length < 0;
    if (reader.failed) reader.length = 0;
    return !reader.failed;
}

const unsigned char* read_block_bytes(BlockReader& reader, int64_t offset, size_t size) {
    if (reader.failed || size > kFileBlockSize || offset < 0 ||
        offset + static_cast<int64_t>(size) > reader.length)
        return nullptr;
    bool held = offset >= reader.block_start &&
                offset + static_cast<int64_t>(size) <= reader.block_start + static_cast<int64_t>(reader.block_size);
    if (!held) {
        size_t wanted = static_cast<size_t>(std::min<int64_t>(kFileBlockSize, reader.length - offset));
        long count = dos_seek(reader.file, offset) ? dos_read(reader.file, reader.block.data(), wanted) : -1;
        // The file never shrinks under us; a short read is a failure like any other.
        if (count < static_cast<long>(size)) {
            reader.failed = true;
            reader.block_size = 0;
            return nullptr;
        }
        reader.block_start = offset;
        reader.block_size = static_cast<size_t>(count);
    }
    return reader.block.data() + (offset - reader.block_start);
}

void start_block_writer(BlockWriter& writer, DosFile file) {
    writer.file = file;
    writer.block.clear();
    writer.block.reserve(kFileBlockSize);
    writer.failed = false;
}

namespace {

void write_out(BlockWriter& writer) {
    if (!writer.failed && !writer.block.empty() &&
        dos_write(writer.file, writer.block.data(), writer.block.size()) !=
            static_cast<long>(writer.block.size()))
        writer.failed = true;
    writer.block.clear();
}

}  // namespace

void write_block_bytes(BlockWriter& writer, const unsigned char* bytes, size_t size) {
    while (size > 0 && !writer.failed) {
        size_t room = kFileBlockSize - writer.block.size();
        size_t piece = std::min(room, size);
        writer.block.insert(writer.block.end(), bytes, bytes + piece);
        bytes += piece;
        size -= piece;
        if (writer.block.size() == kFileBlockSize) write_out(writer);
    }
}

bool finish_block_writer(BlockWriter& writer) {
    write_out(writer);
    return !writer.failed;
}

bool copy_block_range(BlockReader& reader, int64_t offset, int64_t size, BlockWriter& writer) {
    while (size > 0) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(size, kFileBlockSize));
        const unsigned char* bytes = read_block_bytes(reader, offset, piece);
        if (bytes == nullptr) return false;
        write_block_bytes(writer, bytes, piece);
        offset += static_cast<int64_t>(piece);
        size -= static_cast<int64_t>(piece);
    }
    return !writer.failed;
}

bool replace_file_contents(const std::string& path, const std::string& temporary_path,
                           const std::function<bool(DosFile)>& write_content) {
    DosFile temporary = dos_create_truncate(temporary_path);
    if (temporary == kNoFile) {
        dos_delete(temporary_path);
        return false;
    }
    bool written = write_content(temporary) && dos_flush(temporary);
    // A close can report a delayed write error: the copy is then not trusted either.
    written = dos_close(temporary) && written;
    if (!written || !dos_rename(temporary_path, path)) {
        dos_delete(temporary_path);
        return false;
    }
    dos_flush_directory(path);
    return true;
}
