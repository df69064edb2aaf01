/*
 * Turns the host's fixed-size binary configuration record into a HostConfig, picking the data
 * directory and the archiver table out by byte offset; load_host_config fills the shared
 * host_config from CONFIG.DAT.
 */
#include "run/host_config.h"

#include <cstring>

#include "host/bytes.h"
#include "platform/dos.h"

HostConfig host_config;

HostConfig decode_host_config(const unsigned char* bytes, size_t size) {
    // A short file reads as if the rest of the record were zero.
    unsigned char image[kHostConfigSize] = {};
    // Bytes past the record are ignored.
    if (size > kHostConfigSize)
        size = kHostConfigSize;
    // memcpy must not be given a null pointer, even for zero bytes.
    if (size > 0)
        std::memcpy(image, bytes, size);

    HostConfig config = {};
    get_string_field(image + kDataDirectoryOffset, kDataDirectorySize, config.data_directory,
                     sizeof config.data_directory);
    for (size_t i = 0; i < kArchiverCount; ++i) {
        const unsigned char* entry = image + kArchiverTableOffset + i * kArchiverEntrySize;
        ArchiverEntry& archiver = config.archivers[i];
        get_string_field(entry + kArchiverExtensionOffset, kArchiverExtensionSize,
                         archiver.extension, sizeof archiver.extension);
        get_string_field(entry + kArchiverCommandOffset, kArchiverCommandSize, archiver.command,
                         sizeof archiver.command);
    }
    return config;
}

int load_host_config() {
    // Cleared before the open, so a failure leaves an empty configuration and not the previous
    // one.
    host_config = HostConfig{};
    DosFile file = dos_open_read("CONFIG.DAT");
    if (file == kNoFile)
        return -1;
    unsigned char image[kHostConfigSize];
    size_t size = 0;
    // One read may return fewer bytes than asked for.
    while (size < kHostConfigSize) {
        long count = dos_read(file, image + size, kHostConfigSize - size);
        if (count <= 0)
            break;
        size += static_cast<size_t>(count);
    }
    dos_close(file);
    host_config = decode_host_config(image, size);
    return 0;
}
