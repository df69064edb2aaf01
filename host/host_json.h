// The JSON files WWIV 5 keeps as the master copy of its tables: dirs.json in the data directory
// (from 5.5), config.json beside CONFIG.DAT (from 5.6). While one exists the host ignores edits to
// the binary file it stands for, so it is read first and the binary file only when it is absent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/directory.h"

// Larger files are no host's: a table of thousands of directories is a few megabytes.
constexpr size_t kHostJsonMaxSize = 16 * 1024 * 1024;
// Deeper nesting is no host's either (dirs.json nests four levels).
constexpr int kHostJsonMaxDepth = 32;
// How long a read waits for the host to release the file it is writing.
constexpr int kHostJsonLockSeconds = 30;

// What config.json gives; a value it does not hold stays -1.
struct ConfigJson {
    std::string data_directory;  // as stored, not empty
    int user_record_length = -1;
    int sysstatus_offset = -1;
};

// The records of a dirs.json text: {"dirs": [...]} with "version": 1 or (5.5) no version, each
// entry with the strings name, filename, path and the integers maxfiles and mask (0 when absent)
// and area_tags, a list of {"area_tag": "TAG", ...}, upper-cased. Other keys are ignored. False,
// with records empty, for anything else: text that does not parse, nesting deeper than
// kHostJsonMaxDepth, a value of the wrong type or out of its field's range, a string longer than
// the DIRS.DAT field it fills (an area tag: 31 characters), an entry without a file name.
bool parse_dirs_json(std::string_view text, std::vector<DirectoryRecord>& records);

// The values of a config.json text: {"config": {"datadir": ..., "userreclen": ...,
// "sysstatusoffset": ...}} with "version": 1 or no version. False for text that does not parse or
// is nested too deep, a config without a datadir string of at most 80 characters, or a userreclen
// or sysstatusoffset that is no integer from 0 to 32767.
bool parse_config_json(std::string_view text, ConfigJson& config);

enum class HostJsonRead { absent, read, unusable };

// Reads the file at path (found in any case) whole under a shared flock, as the host reads it, and
// hands the text to parse. When the file cannot be read or parse refuses it, tries once more after
// a pause of a second (the host may have been halfway through writing it). absent when no file of
// that name exists; unusable when the second try fails too, or the file is larger than
// kHostJsonMaxSize.
HostJsonRead read_host_json(const std::string& path,
                            const std::function<bool(std::string_view)>& parse);

enum class DirectoryTableRead { dirs_json, dirs_dat, unreadable, json_unusable };

// The host's directory table: data_directory's dirs.json when it exists, else its DIRS.DAT
// (read_directory_table). unreadable when DIRS.DAT is read and cannot be; json_unusable when
// dirs.json exists and cannot be used (read_host_json); records are then empty.
DirectoryTableRead load_directory_table(const std::string& data_directory,
                                        std::vector<DirectoryRecord>& records);
