// The extended description an import lists: the archive's description file, else the TIC's own
// description lines, with the file's long name first.
#pragma once

#include <string>

#include "import/extract.h"
#include "import/tic_reader.h"

// The long name the TIC gives its file (Lfile or Fullname), or "" when it gives none or only the
// File value again (in any case).
std::string noted_long_name(const TicRecord& tic);

// The import's extended-description text, "" for none. With a description file from the archive
// (one that came out without trouble), its text after the first line, as it is. Without one, the
// TIC's Ldesc lines, or, when it has none, its Desc lines after the first: each with its control
// bytes blanked as a description file's are (ESC kept for ANSI art), bytes 26 dropped, cut at
// kExtDescLineWidth characters and ended with CR LF, no more lines than the host shows. A line of
// the long name (noted_long_name) comes first either way and counts as one of those lines. Lines
// that are all blank give no extended description.
std::string extended_description(const TicRecord& tic, const ArchiveDescription& archive);
