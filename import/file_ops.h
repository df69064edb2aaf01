// Whole-file operations of the import: exists, copy without overwriting, delete.
#pragma once

// True when a normal or hidden file matches the path (wildcards allowed).
bool file_exists(const char* path);

// Copies source to a new destination file and flushes it to disk; an existing destination is never
// touched. True only when the destination is complete. Shows the start and end messages.
bool copy_file(const char* source, const char* destination);

// Gives a new destination file the source's data, as a hard link when both lie on one file system
// and the source is a plain file, else as a copy; flushed to disk either way. The directory is not
// flushed. An existing destination is never touched; an unfinished one is removed again.
bool copy_file_durably(const char* source, const char* destination);

// As copy_file_durably, but the data of a hard link is left for the caller to flush together with
// the rest of its file system (dos_flush_file_system); a copy is flushed here. linked tells which.
// A destination that exists fails it (the link and the new file are both exclusive).
bool place_file_data(const char* source, const char* destination, bool& linked);

// Gives a plain source file a new name that is free (a hard link); its data is left for the caller
// to flush with the rest of its file system. False, and nothing made, when the name is taken, the
// source is no plain file or the two lie on different file systems.
bool link_file(const char* source, const char* destination);

// Removes one file; a missing file is no error. Nothing is reported. True when the file is gone.
bool delete_file(const char* path);
