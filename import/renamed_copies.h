// The names a mailer gives a file it receives while one of that name is still in its inbound.
// binkd appends ".N" (GAME01.ZIP.1, .2, ...); older mailers turned the last character of the
// extension (GAME01.ZI0, GAME01.ZIA) or of the base name (GAME00.ZIP, GAME0A.ZIP) into a digit
// or letter. A name of one of these forms may just as well be another file, so a candidate is only
// a name to check, never the file itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The directory's names that could be a renamed copy of file_name, spelled as the directory gives
// them, ASCII case ignored in the comparison, in this order: file_name + ".N" (N a positive
// decimal without leading zeros) by N; then file_name with the last character of its extension
// made another digit or letter, by that character (digits, then letters); then with the last
// character of its base name made another, likewise. Names differing only in case keep the
// order of their bytes. The extension is what follows the last point, unless that point begins
// the name; a name without extension ("README") has only the ".N" and base forms ("README.1",
// "READM0"). file_name itself, in any case, is never among them; an empty name has none.
std::vector<std::string> renamed_copy_candidates(std::string_view file_name,
                                                 const std::vector<std::string>& directory_names);

// Whether the name is a TIC's with binkd's ".N" appended (RT000001.TIC.1): a base of 1-8
// characters without point, blank, control character or path separator, ".TIC" in any case, then
// "." and a positive decimal without leading zeros. Such a file is read as a TIC.
bool is_renamed_tic_name(std::string_view name);

// The names of directory_names that are renamed TICs, in the order they are read: by the TIC's
// name without regard to case, then by the number appended, then by their bytes, whatever order
// the directory gives them in.
std::vector<std::string> renamed_tic_names(const std::vector<std::string>& directory_names);

// The name a TIC is set aside under, extension being ".BAD", ".SEC" or ".DUP": its base name with
// the extension (X.TIC: X.BAD); a renamed TIC keeps its number after it (RT000001.TIC.1:
// RT000001.BAD.1), so that it never takes the name of the set-aside file of the TIC it shares its
// name with, nor of another copy.
std::string set_aside_name(std::string_view tic_name, std::string_view extension);
