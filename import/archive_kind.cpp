#include "import/archive_kind.h"

#include <cstring>

#include "platform/dos.h"

namespace {

bool begins_with(const unsigned char* bytes, size_t size, const char* signature, size_t length) {
    return size >= length && std::memcmp(bytes, signature, length) == 0;
}

// "-lh?-" at offset 2, after the header's size and checksum bytes; "?" is the method digit.
bool is_lha(const unsigned char* bytes, size_t size) {
    return size >= 7 && bytes[2] == '-' && bytes[3] == 'l' && bytes[4] == 'h' && bytes[6] == '-';
}

// An ARC member header: the marker byte 26, then a compression method of 1 to 11 (0 ends the
// archive, so an empty one is not recognised).
bool is_arc(const unsigned char* bytes, size_t size) {
    return size >= 2 && bytes[0] == 0x1A && bytes[1] >= 1 && bytes[1] <= 11;
}

}  // namespace

const char* archive_extension_by_content(const unsigned char* bytes, size_t size) {
    if (begins_with(bytes, size, "PK\x03\x04", 4))
        return "ZIP";
    if (begins_with(bytes, size, "\x60\xEA", 2))
        return "ARJ";
    if (begins_with(bytes, size, "Rar!", 4))
        return "RAR";
    if (begins_with(bytes, size, "7z\xBC\xAF\x27\x1C", 6))
        return "7Z";
    if (is_lha(bytes, size))
        return "LZH";
    if (is_arc(bytes, size))
        return "ARC";
    return nullptr;
}

const char* archive_extension_of_file(const std::string& path) {
    DosFile file = dos_open_read(path);
    if (file == kNoFile)
        return nullptr;
    unsigned char bytes[kArchiveSignatureLength];
    long count = dos_read(file, bytes, sizeof bytes);
    dos_close(file);
    if (count <= 0)
        return nullptr;
    return archive_extension_by_content(bytes, static_cast<size_t>(count));
}

bool archive_extension_of_open_file(DosFile file, const char*& kind) {
    kind = nullptr;
    unsigned char bytes[kArchiveSignatureLength];
    long count = dos_read_at(file, 0, bytes, sizeof bytes);
    if (count < 0)
        return false;
    kind = archive_extension_by_content(bytes, static_cast<size_t>(count));
    return true;
}
