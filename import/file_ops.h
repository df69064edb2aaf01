// Whole-file operations of the import: exists, place without overwriting, delete.
#pragma once

// True when a normal or hidden file matches the path (wildcards allowed).
bool file_exists(const char* path);

// Gives a new destination file the source's data, as a hard link when both lie on one file system
// and the source is a plain file, else as a copy. The data of a hard link is left for the caller to
// flush together with the rest of its file system (dos_flush_file_system); a copy is flushed here.
// linked tells which. The directory is not flushed. A destination that exists fails it and is
// never touched (the link and the new file are both exclusive); an unfinished one is removed again.
bool place_file_data(const char* source, const char* destination, bool& linked);

// Gives a plain source file a new name that is free (a hard link); its data is left for the caller
// to flush with the rest of its file system. False, and nothing made, when the name is taken, the
// source is no plain file or the two lie on different file systems.
bool link_file(const char* source, const char* destination);

// Removes one file; a missing file is no error. Nothing is reported. True when the file is gone.
bool delete_file(const char* path);
