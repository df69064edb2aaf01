#include "testsupport/host_files.h"

#include "platform/names.h"

namespace fs = std::filesystem;

fs::path data_file(const ScratchBbs& bbs, const std::string& name) {
    for (const auto& item : fs::directory_iterator(bbs.data()))
        if (equal_ignoring_case(item.path().filename().string(), name))
            return item.path();
    return bbs.data() / name;
}

bool is_run_leftover(const std::string& relative_name) {
    const std::string name = ascii_lower(relative_name);
    const std::string last(file_part(name));
    return name.find('$') != std::string::npos || name == "kestran.jnl" || name == "kestran.tmp" ||
           name.rfind("kestran.tmp/", 0) == 0 || name.rfind("kestran-", 0) == 0 ||
           last.rfind(".kestran-", 0) == 0 ||
           (last.size() > 8 && last.front() == '.' && last.ends_with(".kestran"));
}

std::vector<std::string> temporary_files(const ScratchBbs& bbs) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(bbs.root())) {
        std::string name = fs::relative(item.path(), bbs.data()).string();
        if (name.rfind("..", 0) == 0)
            name = item.path().filename().string();
        if (is_run_leftover(name))
            names.push_back(item.path().string());
    }
    return names;
}

uint32_t bitwise_crc32(const std::string& bytes) {
    uint32_t value = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        value ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            value = (value >> 1) ^ (0xEDB88320 & (0 - (value & 1)));
    }
    return ~value;
}
