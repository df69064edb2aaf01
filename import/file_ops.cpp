/*
 * Finds and deletes files through the DOS layer, hidden ones included.
 */
#include "import/file_ops.h"

#include "platform/dos.h"

bool file_exists(const char* path) {
    return !dos_find(path, kDosHidden).empty();
}

bool delete_file(const char* path) {
    return dos_delete(path);
}
