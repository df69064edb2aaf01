// What the import pass shows, built by hand from the message texts (the console's colour codes
// already turned into ANSI sequences), and the TIC texts the pass tests feed it. The summary
// assumes the import directory D:\FIDO\IN\ of ScratchBbs.
#pragma once

#include <string>

extern const std::string kNormalWhite;
extern const std::string kBoldWhite;
extern const std::string kNormalGreen;
extern const std::string kBoldGreen;
extern const std::string kBoldBlue;
extern const std::string kBoldCyan;

// printf's %-W.Ws.
std::string fit(const std::string& text, size_t width);

// The three banner lines.
std::string banner();

struct Summary {
    std::string area;
    std::string origin;
    std::string tic_name;
    std::string from;
    std::string replaces;  // as shown
    std::string file;
    std::string desc;
};
std::string summary(const Summary& s);

// The summary of a TIC written by tic_text.
Summary summary_of(const std::string& area, const std::string& tic_name, const std::string& file,
                   const std::string& desc, const std::string& replaces = "None.");

extern const std::string kCopyMessages;
extern const std::string kClosing;

std::string uploaded(const std::string& file);
std::string missing(const std::string& file);
std::string not_uploaded(const std::string& file);
std::string no_directory(const std::string& area, const std::string& file);
std::string refused(const std::string& file);
// A TIC left for a later run, one that waited too long, one renamed to aside_name as refused.
std::string kept(const std::string& tic_name, const std::string& reason);
std::string given_up(const std::string& tic_name);
std::string set_aside(const std::string& tic_name, const std::string& reason,
                      const std::string& aside_name);

// A TIC from 2:280/5 (origin 2:280/1) with a Seenby and a Path line after its fields; no Replaces
// or File line when the value is empty. extra_lines (with their line ends) come last.
std::string tic_text(const std::string& area, const std::string& file, const std::string& desc,
                     const std::string& replaces = "", const std::string& extra_lines = "");
