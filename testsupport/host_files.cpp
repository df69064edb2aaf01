/*
 * Finds what a cut-short run leaves in a scratch tree, and lets rewrites be finished for a while
 * and then undone. FinishedRewrites collects the redo records, saves the bytes of each record and
 * its target, and only then opens the targets through the program's own DOS layer; its destructor
 * writes the saved bytes back. The CRC function stands apart from this.
 */
#include "testsupport/host_files.h"

#include "host/in_place.h"
#include "platform/dos.h"
#include "platform/names.h"
#include "platform/testing/faults.h"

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
    // Matching is on the lower-cased name, and a '$' anywhere in the relative path is enough. The
    // prefix tests see the whole path, so they also catch what lies inside a scratch directory.
    return name.find('$') != std::string::npos || name == "kestran.jnl" || name == "kestran.tmp" ||
           name.rfind("kestran.tmp/", 0) == 0 || name.rfind("kestran-", 0) == 0 ||
           last.rfind(".kestran-", 0) == 0 ||
           (last.size() > 8 && last.front() == '.' && last.ends_with(".kestran")) ||
           (last.front() == '.' && last.ends_with(".kestran-redo"));
}

std::vector<std::string> temporary_files(const ScratchBbs& bbs) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(bbs.root())) {
        std::string name = fs::relative(item.path(), bbs.data()).string();
        // A relative path starting with ".." lies outside the data directory, so only its bare
        // file name is judged.
        if (name.rfind("..", 0) == 0)
            name = item.path().filename().string();
        if (is_run_leftover(name))
            names.push_back(item.path().string());
    }
    return names;
}

void finish_as_next_opening(const std::string& dos_path) {
    dos_reset_faults();
    std::string failure;
    const DosFile file = open_locked_for_reading(dos_path, 1, failure);
    if (file != kNoFile)
        dos_close(file);
}

FinishedRewrites::FinishedRewrites(const ScratchBbs& bbs) : bbs_(bbs) {
    constexpr std::string_view kRedoSuffix = ".kestran-redo";
    if (!fs::is_directory(bbs.data()))
        return;
    std::vector<std::string> rewritten;
    for (const auto& item : fs::directory_iterator(bbs.data())) {
        const std::string name = item.path().filename().string();
        // The extra 1 is the leading dot, so at least one character of target name must remain.
        if (name.size() <= kRedoSuffix.size() + 1 || name.front() != '.' ||
            !name.ends_with(kRedoSuffix))
            continue;
        // Drops the dot and the 13-character suffix: ".a.dat.kestran-redo" has 19 characters, and
        // 19 - 1 - 13 = 5 gives "a.dat".
        const std::string target = name.substr(1, name.size() - 1 - kRedoSuffix.size());
        rewritten.push_back(target);
        // Both are read before any rewrite is finished, because finishing changes them.
        saved_.emplace_back(item.path(), bbs.read(item.path()));
        const fs::path file = data_file(bbs, target);
        if (fs::exists(file))
            saved_.emplace_back(file, bbs.read(file));
    }
    if (rewritten.empty())
        return;
    // The drives must be mapped before the DOS paths below can be opened.
    dos_start_for_tests({{'C', bbs.host("c").string()}, {'D', bbs.host("d").string()}},
                        bbs.bbs().string());
    for (const std::string& name : rewritten)
        finish_as_next_opening("C:\\BBS\\DATA\\" + name);
}

FinishedRewrites::~FinishedRewrites() {
    for (const auto& [path, bytes] : saved_)
        bbs_.write(path, bytes);
}

uint32_t bitwise_crc32(const std::string& bytes) {
    uint32_t value = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        value ^= byte;
        // The mask is all ones when the low bit is set and 0 otherwise, so the reflected
        // polynomial is applied only for a set bit. "123456789" gives CBF43926, and empty input
        // gives 0.
        for (int bit = 0; bit < 8; ++bit)
            value = (value >> 1) ^ (0xEDB88320 & (0 - (value & 1)));
    }
    return ~value;
}
