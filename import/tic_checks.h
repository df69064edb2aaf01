// The checks a TIC passes before its file is touched: its sender's password and its File value.
#pragma once

#include <optional>
#include <string>

// Why the TIC's sender is not accepted, or nothing. While no link has a password every TIC is
// accepted. The reason never holds a password.
std::optional<std::string> link_refusal();

// The File value becomes a path in the import directory and the download path, and later an
// argument of the archiver: only a plain file name that fitted its field is taken, and never one
// of the program's own (TIC, SEC, BAD, DUP in any case), which could publish a TIC and its password.
bool is_acceptable_file_name(const char* name);

// ASCII case-blind equality, as link addresses, passwords and tags are compared.
bool same_ignoring_case(const char* a, const char* b);
