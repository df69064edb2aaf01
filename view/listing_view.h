// The listing viewer: shows a host directory's listing (.DIR) with its extended descriptions
// (.EXT) as plain text, in the order stored, and reports where the two files are damaged.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Exit statuses of the viewer.
constexpr int kViewClean = 0;
constexpr int kViewDamaged = 1;
constexpr int kViewUnusable = 2;  // a usage error, or a listing (or CONFIG.DAT) that cannot be read

// Receives the report piece by piece: plain text with LF line ends, every control byte that came
// from the host's files shown as "?".
using ViewOutput = std::function<void(std::string_view)>;

// One directory's files as read from disk.
struct ListingFiles {
    std::string listing_path;        // as the report names it
    std::string listing;             // the .DIR file's bytes
    std::string ext_path;            // as the report names it
    std::optional<std::string> ext;  // the .EXT file's bytes; nothing when it cannot be read
    std::string download_path_text;  // shown as the download path line when not empty
    // The BBS's ALLOW.DAT and STATUS.DAT beside the listing, as the report names them, and their
    // bytes: nothing when absent (or unreadable), which is no problem.
    std::string allow_path = {};
    std::optional<std::string> allow_list = {};
    std::string status_path = {};
    std::optional<std::string> status = {};
};

// full: the header, and every entry over several lines with its extended description. brief: one
// line per entry (name, size, date, flags, description), no header.
enum class ViewForm { full, brief };

// Prints the report of the files: header, every entry up to the header's count (an extended
// description marked where the host's lister stops, after 10 lines), then the damage found (two
// entries of one name, a listed name missing from ALLOW.DAT, an unsorted ALLOW.DAT, a STATUS.DAT
// too short for its counters are damage) and notes. Returns kViewClean, or kViewDamaged when there
// was damage (notes do not count); the brief form finds the same.
int report_listing(const ListingFiles& files, const ViewOutput& out,
                   ViewForm form = ViewForm::full);

// Reads the listing at a DOS path and the .EXT file beside it (the same path with the extension
// ".EXT") and reports them, naming each by its Linux path (the DOS form in brackets on a DOS
// tree). kViewUnusable, with a message, when the listing cannot be read.
int view_listing_file(const std::string& listing_path, const ViewOutput& out,
                      ViewForm form = ViewForm::full);

// Reads CONFIG.DAT in bbs_directory for the data directory (a relative one lies inside
// bbs_directory; a missing trailing separator is supplied), reports data directory + name + ".DIR"
// and ".EXT" (name upper-cased; the files are found in any case) and shows the download path of
// DIRS.DAT's first record of that name in any case. kViewUnusable, with a message, when CONFIG.DAT
// or the listing cannot be read; when the listing cannot be read and DIRS.DAT names no directory
// of that name, the message says so.
int view_bbs_directory(const std::string& bbs_directory, const std::string& directory_name,
                       const ViewOutput& out, ViewForm form = ViewForm::full);

// The command line without the program's name: [--brief] LISTING.DIR, or [--brief] BBSDIR
// DIRNAME. The first operand, when it exists on Linux, names that file or directory whatever the
// drive map. Anything else prints the usage and gives kViewUnusable ("-h" and "--help" give
// kViewClean).
int kestran_view(const std::vector<std::string>& arguments, const ViewOutput& out);
