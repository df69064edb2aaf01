// Whole-file operations of the import: exists, delete.
#pragma once

// True when a normal or hidden file matches the path (wildcards allowed).
bool file_exists(const char* path);

// Removes one file; a missing file is no error. Nothing is reported. True when the file is gone.
bool delete_file(const char* path);
