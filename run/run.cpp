#include "run/run.h"

#include <string>

#include "console/console.h"
#include "host/bytes.h"
#include "import/import_pass.h"
#include "platform/dos.h"
#include "run/host_config.h"
#include "run/settings.h"

namespace {

constexpr int kStatusStopped = 255;

}  // namespace

std::string current_directory_path(int add_backslash) {
    int drive = dos_current_drive();
    std::string path =
        std::string(1, static_cast<char>('A' + drive)) + ":\\" + dos_current_directory(drive);
    if (add_backslash && path.back() != '\\')
        path += '\\';
    return path;
}

void current_directory(char* buffer, int add_backslash) {
    copy_text(buffer, kStartDirectorySize, current_directory_path(add_backslash).c_str());
}

void change_directory(const char* path) {
    const std::string given = path;
    std::string directory = given;
    bool is_root = directory == "\\" || (directory.size() == 3 && directory[1] == ':');
    if (!directory.empty() && directory.back() == '\\' && !is_root)
        directory.pop_back();
    dos_change_directory(directory);

    if (given.size() >= 2 && given[1] == ':') {
        char letter = given[0];
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        if (letter >= 'A' && letter <= 'Z')
            dos_set_current_drive(letter - 'A');
    }
}

int run_kestran() {
    console_print("\006");
    reset_settings();
    if (load_host_config() != 0) {
        console_print("Couldn't open CONFIG.DAT File");
        return kStatusStopped;
    }
    settings.replace_setting = 0;
    if (!load_settings()) {
        console_print("Couldn't open KESTRAN.INI File");
        return kStatusStopped;
    }

    // Kept at full length: the start directory may lie deeper than the host's path fields allow.
    std::string start = current_directory_path(1);
    change_directory(settings.import_directory);
    process_tics();
    change_directory(start.c_str());
    return 0;
}
