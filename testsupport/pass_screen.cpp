/*
 * Builds the coloured screen text a test can expect from an import pass, and TIC files to feed it.
 * The colour constants are the base of each message; summary lays out the block for one TIC, and
 * the small functions give the line that reports its outcome. summary_of and tic_text use the same
 * origin and sender addresses, so a TIC from one matches the summary from the other.
 */
#include "testsupport/pass_screen.h"

#include <algorithm>

#include "import/import_pass.h"

const std::string kNormalWhite = "\033[0;0;37m";
const std::string kBoldWhite = "\033[0;1;37m";
const std::string kNormalGreen = "\033[0;0;32m";
const std::string kBoldGreen = "\033[0;1;32m";
const std::string kBoldBlue = "\033[0;1;34m";
const std::string kBoldCyan = "\033[0;1;36m";

// Built at start-up from kNormalWhite, so it must stay below that constant: strings in one file
// are initialised in the order they are written.
const std::string kCopyMessages =
    "\n" + kNormalWhite + "Start file copy\r\n" + kNormalWhite + "End File copy\n\r\n";
const std::string kClosing = "\n" + kNormalWhite + "No more TIC's to process.\n\r\n";

std::string fit(const std::string& text, size_t width) {
    // Cuts first and pads after, so the result is exactly width characters: "AB" at width 4
    // becomes "AB" and two spaces, "ABCDE" becomes "ABCD".
    std::string fitted = text.substr(0, width);
    fitted.resize(width, ' ');
    return fitted;
}

std::string banner() {
    std::string version = kVersionText;
    // Right-aligns the version in exactly six characters, so "1.2" gets three spaces in front and
    // a longer text loses its end. The middle line then stays 79 columns wide, like the
    // 77-character rule with its two corners.
    version = std::string(6 - std::min<size_t>(version.size(), 6), ' ') + version.substr(0, 6);
    std::string rule(77, '\xCD');
    return kNormalWhite + "\xC9" + rule + "\xBB\r\n" +                                       //
           "\xBA       " + kBoldGreen + "KESTRAN Fidonet File Import Utility V" + version +  //
           " for WWIV BBS Systems" + kNormalWhite + "      \xBA\r\n" +                       //
           "\xC8" + rule + "\xBC\r\n";
}

std::string summary(const Summary& s) {
    // Leaves bold green switched on, so the value that follows needs no colour code of its own.
    auto label = [](const char* name) {
        return kNormalGreen + name + kBoldWhite + ": " + kBoldGreen;
    };
    return "\n" + label("Area    ") + fit(s.area, 8) + "                     Import Dir " +
           kBoldWhite + ": " + kNormalGreen + "'" + kBoldGreen + "D:\\FIDO\\IN\\" + kNormalGreen +
           "'\r\n" +  //
           label("Origin  ") + fit(s.origin, 15) + "              Processing " + kBoldWhite + ": " +
           kNormalGreen + "'" + kBoldGreen + fit(s.tic_name, 13) + kNormalGreen + "'\r\n" +
           label("From    ") + fit(s.from, 15) + "\r\n" +      //
           label("Replaces") + fit(s.replaces, 13) + "\r\n" +  //
           label("File    ") + fit(s.file, 13) + "\r\n" +      //
           label("Desc    ") + fit(s.desc, 56) + kNormalWhite + "\n\r\n";
}

Summary summary_of(const std::string& area, const std::string& tic_name, const std::string& file,
                   const std::string& desc, const std::string& replaces) {
    // The values go by position: origin is second and the sender fourth, on either side of the TIC
    // name. Both must equal the addresses written by tic_text.
    return {area, "2:280/1", tic_name, "2:280/5", replaces, file, desc};
}

std::string uploaded(const std::string& file) {
    return kBoldCyan + "File '" + file + "' Uploaded.\n\r\n";
}
std::string missing(const std::string& file) {
    return kBoldBlue + "File '" + file + "' Doesn't exist NOT uploaded!\n\r\n";
}
// Carries no colour code, because it follows other text, as in no_directory, and takes on the
// colour set there.
std::string not_uploaded(const std::string& file) {
    return "File '" + file + "' NOT uploaded!\n\r\n";
}
std::string no_directory(const std::string& area, const std::string& file) {
    return kBoldBlue + "No WWIV directory specified for '" + area + "' Area!\r\n" +
           not_uploaded(file);
}
std::string refused(const std::string& file) {
    return kBoldBlue + "File name '" + file + "' refused, NOT uploaded!\n\r\n";
}
std::string kept(const std::string& tic_name, const std::string& reason) {
    return kBoldBlue + "TIC '" + tic_name + "' kept for a later run: " + reason + ".\n\r\n";
}
std::string given_up(const std::string& tic_name) {
    return kBoldBlue + "TIC '" + tic_name +
           "' waited more than 14 days for its file, deleted.\n\r\n";
}
// The reason is followed by a full stop here, so callers pass it without one.
std::string set_aside(const std::string& tic_name, const std::string& reason,
                      const std::string& aside_name) {
    return kBoldBlue + "TIC '" + tic_name + "' refused: " + reason + ". Renamed to '" + aside_name +
           "', NOT uploaded!\n\r\n";
}

std::string tic_text(const std::string& area, const std::string& file, const std::string& desc,
                     const std::string& replaces, const std::string& extra_lines) {
    std::string text = "Area " + area + "\r\nOrigin 2:280/1\r\nFrom 2:280/5\r\n";
    // An empty replaces or file leaves its whole line out, which gives a TIC without that keyword;
    // an empty desc still writes a Desc line.
    if (!replaces.empty())
        text += "Replaces " + replaces + "\r\n";
    if (!file.empty())
        text += "File " + file + "\r\n";
    // extra_lines goes in unchanged at the very end, so each line in it must bring its own "\r\n".
    return text + "Desc " + desc + "\r\nSeenby 2:280/5\r\nPath 2:280/1\r\n" + extra_lines;
}
