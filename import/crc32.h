// CRC-32 as Fidonet TICs carry it: the reflected polynomial 0xEDB88320, register preset to all
// ones and inverted at the end (the same value as zip and zlib give).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos.h"

// Continues a CRC over size more bytes; start with 0. crc32_update(crc32_update(0, a), b) is the
// CRC of a followed by b.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);

// The CRC of a whole file, read through the platform in large blocks. Empty when the file cannot
// be opened or read, or no buffer can be had.
std::optional<uint32_t> crc32_of_file(const std::string& path);

// The CRC of the whole file open as file, read from its start (its position is left at the end).
// Empty when it cannot be read or no buffer can be had.
std::optional<uint32_t> crc32_of_open_file(DosFile file);

// Continues crc over the rest of the file open as file, from its current position to its end.
// Empty when it cannot be read or no buffer can be had.
std::optional<uint32_t> crc32_of_rest(uint32_t crc, DosFile file);
// The same, adding the count of bytes read to size.
std::optional<uint32_t> crc32_of_rest(uint32_t crc, DosFile file, int64_t& size);
