// Why a run cannot start from the files in its start directory, CONFIG.DAT and KESTRAN.INI, in
// words a sysop on Linux can act on: where it looked, and the system's reason.
#pragma once

#include <string>

// A path as the log and --check name it: a Linux path (starting with "/") as it is, a DOS path as
// dos_reader_path gives it.
std::string reader_path(const std::string& path);

// Why CONFIG.DAT in the current directory could not be loaded. With no CONFIG.DAT at all: the
// directory looked in and the hint to start in the BBS's main directory or name it with -C;
// otherwise the system's reason it cannot be read, or that the record cannot be used.
std::string config_dat_problem();

// Why KESTRAN.INI in the current directory could not be read: that there is none there (and
// where), or the system's reason.
std::string settings_file_problem();
