// The checks a TIC passes before its file is touched: its sender's password, whom it is addressed
// to and where it has been, and its File value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import/ftn_address.h"
#include "import/import_inputs.h"
#include "import/tic_reader.h"

// Why the TIC's sender is not accepted, or nothing. While no link has a password every TIC is
// accepted. From and each PASSWORD line's address are compared as the nodes they name (2:280/1,
// 2:280/1.0, 2:280/1@fidonet and ftn#2:280/1 are one node, 2:280/1.5 another); a From that is no
// address is refused, and a PASSWORD line that names none matches no From. Passwords match
// whatever their ASCII case. The reason never holds a password.
std::optional<std::string> link_refusal(const TicRecord& tic, const std::vector<LinkEntry>& links);

// Why the TIC is not for this system, or nothing; the checks are off while own_addresses (the
// ADDRESS setting) is empty. Its To address, when it has one, must be one of ours ("addressed to
// 2:999/9, not to this system"); a To naming a person alone is not checked. No Path line may hold
// one of ours: the file has been here before. An address that cannot be read, a To line cut
// short and more Path lines than the record keeps are refused too: never taken for ours or for
// a foreign one.
std::optional<std::string> addressing_refusal(const TicRecord& tic,
                                              const std::vector<FtnAddress>& own_addresses);

// The File value becomes a path in the import directory and the download path, and later an
// argument of the archiver: only a plain file name that fitted its field is taken, and never one
// of the program's own (TIC, SEC, BAD, DUP in any case), which could publish a TIC and its
// password.
bool is_acceptable_file_name(const TicRecord& tic);

// Why the File value, a plain file name, cannot be listed, or nothing: it is no 8.3 name. Such a
// file is never deleted with its TIC: the sysop can give it a name the BBS lists.
std::optional<std::string> unlistable_file_name(const TicRecord& tic);

// Why the File value names a file no TIC may bring, or nothing: mail (packets, bundles, flow,
// request and busy files) that shares the inbound with file echoes, a DOS device name (with any
// extension), or a name ending in a dot. Such a name is never deleted or imported for the TIC.
std::optional<std::string> mail_or_device_name(const TicRecord& tic);
