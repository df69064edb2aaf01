#include "import/file_ops.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace {

constexpr size_t kCopyChunkSize = 20480;

// Copies the data into a new file. Any error takes the unfinished destination away again.
bool byte_copy(DosFile source_file, const char* destination, char* buffer) {
    DosFile destination_file = dos_create_new(destination);
    if (destination_file == kNoFile)
        return false;
    bool copied = true;
    for (;;) {
        long count = dos_read(source_file, buffer, kCopyChunkSize);
        if (count == 0)
            break;
        if (count < 0 || dos_write(destination_file, buffer, static_cast<size_t>(count)) != count) {
            copied = false;
            break;
        }
    }
    copied = copied && dos_flush(destination_file);
    copied = dos_close(destination_file) && copied;
    if (!copied)
        dos_delete(destination);
    return copied;
}

// Gives the destination the source's data: a hard link when allowed and possible, else a flushed
// copy. A buffer that cannot be had gives up quietly.
bool place_data(const char* source, const char* destination, bool may_link, bool& linked) {
    DosFile source_file = dos_open_read(source);
    if (source_file == kNoFile)
        return false;
    // Only for a plain source: a link shares the source's attributes, and the destination must be
    // a normal file.
    linked = may_link && dos_link(source, destination);
    bool placed = linked;
    if (!linked) {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyChunkSize + 1]);
        placed = buffer && byte_copy(source_file, destination, buffer.get());
    }
    dos_close(source_file);
    return placed;
}

}  // namespace

bool file_exists(const char* path) {
    return !dos_find(path, kDosHidden).empty();
}

bool place_file_data(const char* source, const char* destination, bool& linked) {
    linked = false;
    // Both the link and the new file refuse a destination that exists.
    std::vector<DosDirectoryEntry> found = dos_find(source, kDosHidden);
    return !found.empty() && place_data(source, destination, found[0].attributes == 0, linked);
}

bool link_file(const char* source, const char* destination) {
    std::vector<DosDirectoryEntry> found = dos_find(source, kDosHidden);
    return !found.empty() && found[0].attributes == 0 && dos_link(source, destination);
}

bool delete_file(const char* path) {
    return dos_delete(path);
}
