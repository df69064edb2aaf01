/*
 * Computes CRC-32 over memory and over files. The lookup tables are built at compile time, and
 * crc32_update does the arithmetic for all the file functions. Those form a chain: crc32_of_file
 * opens the path, crc32_of_open_file goes back to the start, and crc32_of_rest reads block by
 * block, passing the CRC from one block to the next.
 */
#include "import/crc32.h"

#include <array>
#include <memory>
#include <new>

#include "platform/dos.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;
constexpr size_t kBlockSize = 64 * 1024;

// Slicing by eight: table[k][b] is the CRC of byte b followed by k zero bytes, so that eight
// bytes are folded in with eight look-ups and no dependency between them.
constexpr std::array<std::array<uint32_t, 256>, 8> make_tables() {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t value = byte;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) != 0 ? (value >> 1) ^ kPolynomial : value >> 1;
        tables[0][byte] = value;
    }
    // Each table takes the one before it one zero byte further, so table k must be complete before
    // table k + 1 is begun.
    for (size_t k = 1; k < 8; ++k)
        for (uint32_t byte = 0; byte < 256; ++byte)
            tables[k][byte] = (tables[k - 1][byte] >> 8) ^ tables[0][tables[k - 1][byte] & 0xFF];
    return tables;
}

constexpr std::array<std::array<uint32_t, 256>, 8> kTables = make_tables();

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Undoes the inversion at the end of the previous call, which lets calls be chained; a
    // starting crc of 0 becomes the all-ones preset.
    uint32_t value = ~crc;
    size_t i = 0;
    // With size 20 this runs for i = 0 and 8, and the loop below takes the last four bytes singly.
    for (; i + 8 <= size; i += 8) {
        uint32_t low =
            value ^
            (static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
             static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24);
        // The first byte has seven more after it in the group and so uses table 7; the last has
        // none and uses table 0.
        value = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^
                kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^ kTables[3][bytes[i + 4]] ^
                kTables[2][bytes[i + 5]] ^ kTables[1][bytes[i + 6]] ^ kTables[0][bytes[i + 7]];
    }
    for (; i < size; ++i)
        value = kTables[0][(value ^ bytes[i]) & 0xFF] ^ (value >> 8);
    return ~value;
}

std::optional<uint32_t> crc32_of_open_file(DosFile file) {
    if (!dos_seek(file, 0))
        return std::nullopt;
    return crc32_of_rest(0, file);
}

std::optional<uint32_t> crc32_of_rest(uint32_t crc, DosFile file) {
    int64_t size = 0;
    return crc32_of_rest(crc, file, size);
}

// Adds to size without resetting it, so the caller sets the starting value. Blocks read before a
// failure are already counted.
std::optional<uint32_t> crc32_of_rest(uint32_t crc, DosFile file, int64_t& size) {
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlockSize]);
    if (!block)
        return std::nullopt;
    long count;
    while ((count = dos_read(file, block.get(), kBlockSize)) > 0) {
        crc = crc32_update(crc, block.get(), static_cast<size_t>(count));
        size += count;
        // A short read comes only at the end of the file.
        if (static_cast<size_t>(count) < kBlockSize)
            break;
    }
    // Zero is the ordinary end of the file, so an empty rest returns crc unchanged.
    if (count < 0)
        return std::nullopt;
    return crc;
}

std::optional<uint32_t> crc32_of_file(const std::string& path) {
    DosFile file = dos_open_read(path);
    if (file == kNoFile)
        return std::nullopt;
    // The result is held until after the close, so the file is closed even when reading failed; a
    // failed close also discards the CRC.
    std::optional<uint32_t> crc = crc32_of_open_file(file);
    bool closed = dos_close(file);
    if (!closed)
        return std::nullopt;
    return crc;
}
