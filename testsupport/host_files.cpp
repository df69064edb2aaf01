#include "testsupport/host_files.h"

#include <strings.h>

#include "host/bytes.h"
#include "import/area_lookup.h"
#include "run/host_config.h"

namespace fs = std::filesystem;

void use_host_directory(const std::string& file_name) {
    host_config = HostConfig{};
    copy_text(host_config.data_directory, sizeof host_config.data_directory, "C:\\BBS\\DATA\\");
    current_directory_record = DirectoryRecord{};
    copy_text(current_directory_record.file_name, sizeof current_directory_record.file_name,
              file_name.c_str());
}

fs::path data_file(const ScratchBbs& bbs, const std::string& name) {
    for (const auto& item : fs::directory_iterator(bbs.data()))
        if (strcasecmp(item.path().filename().c_str(), name.c_str()) == 0) return item.path();
    return bbs.data() / name;
}

std::vector<std::string> temporary_files(const ScratchBbs& bbs) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(bbs.data())) {
        std::string name = item.path().filename().string();
        if (name.find('$') != std::string::npos) names.push_back(name);
    }
    return names;
}
