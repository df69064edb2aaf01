// Archives known by their first bytes: hubs send archives under names whose extension names no
// archiver (a nodediff ZIP is NODEDIFF.A58).
#pragma once

#include <cstddef>
#include <string>

#include "platform/dos.h"

// How many leading bytes archive_extension_by_content may look at.
constexpr size_t kArchiveSignatureLength = 8;

// The usual extension of the archive kind the bytes begin with ("ZIP", "ARJ", "LZH", "ARC", "RAR"
// or "7Z"), or null when they begin no archive this program knows.
const char* archive_extension_by_content(const unsigned char* bytes, size_t size);

// The same for the first bytes of a file; null also when it cannot be opened or read.
const char* archive_extension_of_file(const std::string& path);

// The same for a file open as file, read from its start; its position is left where it was.
// False when reading it fails (kind then null).
bool archive_extension_of_open_file(DosFile file, const char*& kind);
