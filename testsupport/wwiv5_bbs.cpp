/*
 * Lays out a BBS tree under a scratch root, encoding the binary tables and passing the settings
 * and TIC texts through as given. Unix paths are turned into scratch paths by host, and the
 * writers all end in ScratchBbs's write.
 */
#include "testsupport/wwiv5_bbs.h"

namespace fs = std::filesystem;

const std::string kWwiv5Unzip = "unzip -qq -o -C %1 %2";

fs::path Wwiv5Bbs::host(const std::string& unix_path) const {
    // Dropping the leading "/" matters: joining an absolute path would replace the root.
    // "/home/bbs" thus becomes home/bbs below the root.
    return root() / fs::path(unix_path).relative_path();
}

void Wwiv5Bbs::start() {
    fs::create_directories(data());
    fs::create_directories(import_dir());
    scratch_.start_on({{'C', root().string()}}, bbs());
}

void Wwiv5Bbs::write(const fs::path& path, const std::string& bytes) const {
    scratch_.write(path, bytes);
}

void Wwiv5Bbs::write_config(const std::string& data_directory) const {
    write(bbs() / "config.dat", config_dat(data_directory, {}));
}

void Wwiv5Bbs::write_archivers(const std::vector<ArchiverDefinition>& archivers) const {
    write(data() / "archiver.dat", archiver_dat(archivers));
}

void Wwiv5Bbs::write_dirs(const std::vector<Wwiv5Directory>& directories) const {
    std::string bytes;
    for (const Wwiv5Directory& directory : directories) {
        // The record keeps the Unix path as given, while the directory is created at its place
        // under the scratch root.
        bytes +=
            directory_record(directory.file_name, directory.download_path, 0, directory.max_files);
        fs::create_directories(host(directory.download_path));
    }
    write(data() / "dirs.dat", bytes);
}

void Wwiv5Bbs::write_settings(const std::string& text) const {
    write(bbs() / "kestran.ini", text);
}

void Wwiv5Bbs::write_tic(const std::string& name, const std::string& text) const {
    write(import_dir() / name, text);
}

void Wwiv5Bbs::write_standard_tree() const {
    write_config();
    write_archivers({{"Zip", "ZIP", kWwiv5Unzip, "zip %1 %2"}, {"Arj", "ARJ", "arj e -y %1"}});
    // The case differs from the settings below: FNEWS there meets "fnews" here, and utils meets
    // "UTILS".
    write_dirs({{"fnews", "/home/bbs/files/fnews/"}, {"UTILS", "/home/bbs/files/utils"}});
    write_settings("IMPORTDIR=/home/bbs/inbound\nFIDONEWS=FNEWS\nDOSUTILS=utils\n");
}
