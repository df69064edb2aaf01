// The program's own source files, read for the tests that keep the tree's rules (the seam to the
// operating system, the rooms and their arrows).
#pragma once

#include <string>
#include <vector>

struct SourceFile {
    std::string room;  // the folder, such as "import" or "platform/testing"
    std::string name;  // the file name, such as "import_pass.cpp"
    std::string text;
};

// Every .cpp and .h file directly in each room of the source tree, tests (_test.cpp) left out; a
// room that does not exist gives nothing.
std::vector<SourceFile> program_sources(const std::vector<std::string>& rooms);
