#include "host/in_place.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/block_file.h"
#include "host/bytes.h"
#include "platform/dos.h"
#include "platform/names.h"

namespace {

// The redo record's layout (all integers little-endian; a 64-bit one is two 32-bit halves, the
// low one first): the magic, the version, the file's new length, the number of pieces, then each
// piece's offset, its size and its bytes. Nothing follows the last piece. It is written whole
// beside the file and renamed into place, so a record is either all there or absent.
constexpr char kRedoMagic[] = "KESTRAN rewrite\x1A";
constexpr size_t kRedoMagicSize = 16;
constexpr uint32_t kRedoVersion = 1;
constexpr size_t kRedoVersionOffset = kRedoMagicSize;
constexpr size_t kRedoLengthOffset = kRedoVersionOffset + 4;
constexpr size_t kRedoPieceCountOffset = kRedoLengthOffset + 8;
constexpr size_t kRedoHeaderSize = kRedoPieceCountOffset + 4;
constexpr size_t kRedoPieceHeaderSize = 16;
static_assert(sizeof kRedoMagic == kRedoMagicSize + 1);
static_assert(kRedoHeaderSize == 32);

void put_u64le(unsigned char* bytes, int64_t value) {
    put_u32le(bytes, static_cast<uint32_t>(static_cast<uint64_t>(value)));
    put_u32le(bytes + 4, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
}

int64_t get_u64le(const unsigned char* bytes) {
    return static_cast<int64_t>(get_u32le(bytes) | static_cast<uint64_t>(get_u32le(bytes + 4))
                                                       << 32);
}

bool write_redo_record(DosFile record, const std::vector<RewritePiece>& pieces, int64_t length) {
    BlockWriter writer;
    start_block_writer(writer, record);
    unsigned char header[kRedoHeaderSize];
    std::memcpy(header, kRedoMagic, kRedoMagicSize);
    put_u32le(header + kRedoVersionOffset, kRedoVersion);
    put_u64le(header + kRedoLengthOffset, length);
    put_u32le(header + kRedoPieceCountOffset, static_cast<uint32_t>(pieces.size()));
    write_block_bytes(writer, header, sizeof header);
    int64_t expected = static_cast<int64_t>(kRedoHeaderSize);
    for (const RewritePiece& piece : pieces) {
        unsigned char piece_header[kRedoPieceHeaderSize];
        put_u64le(piece_header, piece.offset);
        put_u64le(piece_header + 8, piece.size);
        write_block_bytes(writer, piece_header, sizeof piece_header);
        if (!piece.write(writer))
            return false;
        expected += static_cast<int64_t>(kRedoPieceHeaderSize) + piece.size;
    }
    // A piece that wrote other than its size would put the rest of the record at wrong offsets.
    return finish_block_writer(writer) && dos_file_length(record) == expected;
}

std::string unreadable_record(const std::string& path) {
    std::string text = "'";
    text += redo_record_path(path);
    text += "' holds a rewrite of '";
    text += path;
    text += "' that was cut short and cannot be read; it is left for the sysop";
    return text;
}

// Carries out the rewrite the record read by reader describes on the open file. False with
// failure set when the record is not whole or the file cannot be written.
bool apply_redo_record(BlockReader& reader, const std::string& path, DosFile file,
                       std::string& failure) {
    const unsigned char* header = read_block_bytes(reader, 0, kRedoHeaderSize);
    if (header == nullptr || std::memcmp(header, kRedoMagic, kRedoMagicSize) != 0 ||
        get_u32le(header + kRedoVersionOffset) != kRedoVersion) {
        failure = unreadable_record(path);
        return false;
    }
    const int64_t length = get_u64le(header + kRedoLengthOffset);
    const uint32_t count = get_u32le(header + kRedoPieceCountOffset);
    int64_t at = static_cast<int64_t>(kRedoHeaderSize);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* piece = read_block_bytes(reader, at, kRedoPieceHeaderSize);
        const int64_t offset = piece == nullptr ? -1 : get_u64le(piece);
        const int64_t size = piece == nullptr ? -1 : get_u64le(piece + 8);
        at += static_cast<int64_t>(kRedoPieceHeaderSize);
        if (offset < 0 || size < 0 || size > reader.length - at || offset > length - size) {
            failure = unreadable_record(path);
            return false;
        }
        BlockWriter writer;
        start_block_writer(writer, file);
        if (!dos_seek(file, offset) || !copy_block_range(reader, at, size, writer) ||
            !finish_block_writer(writer)) {
            failure = "could not finish the rewrite of '" + path + "': " + dos_last_error_text();
            return false;
        }
        at += size;
    }
    if (at != reader.length || length < 0) {
        failure = unreadable_record(path);
        return false;
    }
    if (!dos_set_length(file, length) || !dos_flush(file)) {
        failure = "could not finish the rewrite of '" + path + "': " + dos_last_error_text();
        return false;
    }
    return true;
}

// Removes the record of a rewrite that is complete and flushed; the removal is made durable
// before anything else changes the file.
bool remove_redo_record(const std::string& path, std::string& failure) {
    const std::string record = redo_record_path(path);
    if (dos_delete(record) && dos_flush_directory_of(record))
        return true;
    failure = "could not remove '" + record + "': " + dos_last_error_text();
    return false;
}

// Finishes the rewrite of the open, locked file that a redo record describes, when there is one.
bool finish_cut_short_rewrite(const std::string& path, DosFile file, std::string& failure) {
    const std::string record_path = redo_record_path(path);
    DosFile record = dos_open_read(record_path);
    if (record == kNoFile) {
        if (dos_file_time(record_path) < 0)
            return true;
        failure = "could not read '" + record_path + "': " + dos_last_error_text();
        return false;
    }
    BlockReader reader;
    bool done =
        start_block_reader(reader, record) && apply_redo_record(reader, path, file, failure);
    if (!done && failure.empty())
        failure = "could not read '" + record_path + "': " + dos_last_error_text();
    dos_close(record);
    return done && remove_redo_record(path, failure);
}

bool has_redo_record(const std::string& path) {
    return dos_file_time(redo_record_path(path)) >= 0;
}

// Takes the file's exclusive flock; false with failure saying why.
bool lock_exclusively(const std::string& path, DosFile file, int lock_wait_seconds,
                      std::string& failure) {
    switch (dos_lock_file(file, DosFileLockKind::exclusive, lock_wait_seconds)) {
        case DosLockResult::locked:
            return true;
        case DosLockResult::timed_out:
            failure = "'" + path + "' is locked by another program; waited " +
                      std::to_string(lock_wait_seconds) + " seconds";
            return false;
        case DosLockResult::interrupted:
            failure = "stopped by a signal while waiting for the lock of '" + path + "'";
            return false;
        case DosLockResult::failed:
            break;
    }
    failure = "could not lock '" + path + "': " + dos_last_error_text();
    return false;
}

}  // namespace

std::string redo_record_path(const std::string& path) {
    return std::string(directory_part(path)) + "." + std::string(file_part(path)) + ".kestran-redo";
}

UpdateOpening open_locked_for_update(const std::string& path, bool adds, int lock_wait_seconds,
                                     DosFile& file, std::string& failure) {
    // A file that is missing while a rewrite of it is pending is opened (created) to finish it.
    const UpdateOpening opening = open_for_update(path, adds || has_redo_record(path), file);
    if (opening == UpdateOpening::nothing_to_do)
        return opening;
    if (opening == UpdateOpening::failed)
        return opening;
    if (!lock_exclusively(path, file, lock_wait_seconds, failure) ||
        !finish_cut_short_rewrite(path, file, failure)) {
        dos_close(file);
        file = kNoFile;
        return UpdateOpening::failed;
    }
    return opening;
}

DosFile open_locked_for_reading(const std::string& path, int lock_wait_seconds,
                                std::string& failure) {
    const bool pending = has_redo_record(path);
    DosFile file = pending ? dos_open_read_write(path) : dos_open_read(path);
    if (file == kNoFile) {
        if (dos_file_time(path) >= 0)
            failure = "could not open '" + path + "': " + dos_last_error_text();
        return kNoFile;
    }
    if (!lock_exclusively(path, file, lock_wait_seconds, failure) ||
        (pending && !finish_cut_short_rewrite(path, file, failure))) {
        dos_close(file);
        return kNoFile;
    }
    return file;
}

bool finish_rewrite_if_cut_short(const std::string& path, int lock_wait_seconds,
                                 std::string& failure) {
    if (!has_redo_record(path))
        return true;
    DosFile file = open_locked_for_reading(path, lock_wait_seconds, failure);
    if (file == kNoFile)
        return false;
    dos_close(file);
    return true;
}

bool rewrite_in_place(const std::string& path, DosFile file,
                      const std::vector<RewritePiece>& pieces, int64_t length) {
    DosFile record = dos_begin_replacement(redo_record_path(path));
    if (record == kNoFile)
        return false;
    if (!write_redo_record(record, pieces, length)) {
        dos_abandon_replacement(record);
        return false;
    }
    if (!dos_commit_replacement(record)) {
        // Not known to be durable, or not in place: a record the caller does not count on must not
        // be finished by a later opening.
        dos_delete(redo_record_path(path));
        return false;
    }
    // A failure that passes (one write refused) is tried once more, so that only a lasting one
    // leaves the rewrite to the next opening.
    std::string failure;
    return finish_cut_short_rewrite(path, file, failure) ||
           finish_cut_short_rewrite(path, file, failure);
}
