#include "import/file_ops.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/dos.h"

namespace {

constexpr size_t kCopyChunkSize = 20480;

// Gives the destination another name for the source's data. Only for a plain source: a link
// shares the source's attributes, and the destination must be a normal file.
bool link_copy(DosFile source_file, const char* source, const char* destination, bool flush) {
    if (!dos_link(source, destination))
        return false;
    // The mailer need not have flushed the data; the source is deleted after a true result.
    if (flush && !dos_flush(source_file)) {
        dos_delete(destination);
        return false;
    }
    return true;
}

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

enum class CopyResult { copied, not_copied, no_memory };

CopyResult copy_data(const char* source, const char* destination, bool may_link, bool flush_link = true,
                     bool* linked = nullptr) {
    DosFile source_file = dos_open_read(source);
    if (source_file == kNoFile)
        return CopyResult::not_copied;
    CopyResult result = CopyResult::copied;
    bool link_made = may_link && link_copy(source_file, source, destination, flush_link);
    if (linked != nullptr) *linked = link_made;
    if (!link_made) {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyChunkSize + 1]);
        if (!buffer)
            result = CopyResult::no_memory;
        else if (!byte_copy(source_file, destination, buffer.get()))
            result = CopyResult::not_copied;
    }
    dos_close(source_file);
    return result;
}

CopyResult copy_contents(const char* source, const char* destination, bool may_link) {
    CopyResult result = copy_data(source, destination, may_link);
    // The new name must survive a power loss before the caller deletes the source.
    if (result == CopyResult::copied && !dos_flush_directory_of(destination)) {
        dos_delete(destination);
        result = CopyResult::not_copied;
    }
    return result;
}

}  // namespace

bool file_exists(const char* path) {
    return !dos_find(path, kDosHidden).empty();
}

bool copy_file(const char* source, const char* destination) {
    console_print("\n\003hStart file copy");
    bool copied = false;
    if (std::strcmp(source, destination) != 0) {
        std::vector<DosDirectoryEntry> found = dos_find(source, kDosHidden);
        if (!found.empty() && !file_exists(destination)) {
            CopyResult result = copy_contents(source, destination, found[0].attributes == 0);
            if (result == CopyResult::no_memory)
                return false;
            copied = result == CopyResult::copied;
        }
    }
    console_print("\003hEnd File copy\n");
    return copied;
}

bool copy_file_durably(const char* source, const char* destination) {
    std::vector<DosDirectoryEntry> found = dos_find(source, kDosHidden);
    return !found.empty() && !file_exists(destination) &&
           copy_data(source, destination, found[0].attributes == 0) == CopyResult::copied;
}

bool place_file_data(const char* source, const char* destination, bool& linked) {
    linked = false;
    // Both the link and the new file refuse a destination that exists.
    std::vector<DosDirectoryEntry> found = dos_find(source, kDosHidden);
    return !found.empty() &&
           copy_data(source, destination, found[0].attributes == 0, false, &linked) == CopyResult::copied;
}

bool link_file(const char* source, const char* destination) {
    std::vector<DosDirectoryEntry> found = dos_find(source, kDosHidden);
    return !found.empty() && found[0].attributes == 0 && dos_link(source, destination);
}

bool delete_file(const char* path) {
    return dos_delete(path);
}
