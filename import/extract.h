// Descriptions from archives: FILE_ID.DIZ or DESC.SDI pulled out with the host's archiver.
#pragma once

#include <string>

#include "host/listing.h"

constexpr int kCommandLineLimit = 127;
constexpr int kCommandWordLimit = 29;
constexpr int kCommandTailLimit = 126;

// Runs the archiver for the record's file and takes its description file into the record and the
// .EXT file.
void extract_description(UploadRecord& record);

// The template with %1..%5 replaced by the arguments (a null argument by nothing).
std::string expand_template(const char* command_template, const char* a1, const char* a2,
                            const char* a3, const char* a4, const char* a5);

// Splits a command line into words and runs it, waiting for it. Returns the child's exit status,
// or -1 when nothing ran.
int run_command(const char* command);
