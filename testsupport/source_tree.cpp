/*
 * Loads source text from the folders below KESTRAN_SOURCE_DIR, a path fixed at compile time, so
 * that tests can search it.
 */
#include "testsupport/source_tree.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::vector<SourceFile> program_sources(const std::vector<std::string>& rooms) {
    const fs::path source = KESTRAN_SOURCE_DIR;
    std::vector<SourceFile> files;
    for (const std::string& room : rooms) {
        if (!fs::exists(source / room))
            continue;
        // Does not descend into subfolders, so a nested room must be named itself. The iteration
        // order is unspecified; callers must not rely on it.
        for (const auto& entry : fs::directory_iterator(source / room)) {
            std::string name = entry.path().filename().string();
            bool code = entry.path().extension() == ".cpp" || entry.path().extension() == ".h";
            if (!entry.is_regular_file() || !code || name.ends_with("_test.cpp"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files.push_back({room, name, text.str()});
        }
    }
    return files;
}
