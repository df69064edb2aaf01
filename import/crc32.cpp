#include "import/crc32.h"

#include <array>
#include <memory>
#include <new>

#include "platform/dos.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;
constexpr size_t kBlockSize = 64 * 1024;

constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t value = byte;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) != 0 ? (value >> 1) ^ kPolynomial : value >> 1;
        table[byte] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = make_table();

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t value = ~crc;
    for (size_t i = 0; i < size; ++i)
        value = kTable[(value ^ bytes[i]) & 0xFF] ^ (value >> 8);
    return ~value;
}

std::optional<uint32_t> crc32_of_file(const std::string& path) {
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlockSize]);
    if (!block)
        return std::nullopt;
    DosFile file = dos_open_read(path);
    if (file == kNoFile)
        return std::nullopt;
    uint32_t crc = 0;
    long count;
    while ((count = dos_read(file, block.get(), kBlockSize)) > 0)
        crc = crc32_update(crc, block.get(), static_cast<size_t>(count));
    bool closed = dos_close(file);
    if (count < 0 || !closed)
        return std::nullopt;
    return crc;
}
