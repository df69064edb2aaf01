// Shared by the fuzz targets: one scratch directory per process, mapped as drive C and made the
// current directory, with the console going to a buffer, pauses counted instead of slept and a
// fixed clock. Made once, so that each run of a target costs only the files it writes.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dos.h"
#include "platform/testing/faults.h"

namespace fuzz {

constexpr int64_t kClock = 1766400000;
constexpr DosDate kToday = {2026, 12, 22};

struct ScratchState {
    std::filesystem::path root;
    std::string console;
    int pauses = 0;
};

inline void remove_scratch();

// TMPDIR when it is set, else a file system in memory where there is one, so that the flushes of
// each run cost nothing. A target that stops at a finding leaves its directory behind;
// scripts/fuzz.sh gives the targets a TMPDIR of their own and removes it.
inline std::filesystem::path scratch_base() {
    const char* temporary = getenv("TMPDIR");
    if (temporary != nullptr && *temporary != '\0')
        return temporary;
    std::error_code error;
    return std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
}

inline ScratchState& scratch() {
    static ScratchState* state = [] {
        auto* made = new ScratchState;
        std::string pattern = (scratch_base() / "kestran-fuzz-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        made->root = name.data();
        dos_start_for_tests({{'C', made->root.string()}}, made->root.string());
        dos_set_clock([] { return kClock; });
        dos_set_today([] { return kToday; });
        dos_set_pause_hook([made](int) { ++made->pauses; });
        dos_set_console_sink([made](std::string_view bytes) { made->console.append(bytes); });
        std::atexit(remove_scratch);
        return made;
    }();
    return *state;
}

inline void remove_scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch().root, ignored);
}

// Clears the console buffer and the pause count before a run.
inline void start_run() {
    ScratchState& state = scratch();
    state.console.clear();
    state.pauses = 0;
}

// The host path of a file in the scratch directory (drive C's root).
inline std::filesystem::path scratch_path(const std::string& name) {
    return scratch().root / name;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in)
        content << in.rdbuf();
    return content.str();
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A broken invariant is a finding: say which and stop, so that libFuzzer keeps the input.
inline void check(bool holds, const char* invariant) {
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

inline void check(bool holds, const char* subject, const char* invariant) {
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s: %s\n", subject, invariant);
    std::abort();
}

// Whether a fixed-size field holds its terminator.
template <size_t N>
bool terminated(const char (&field)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (field[i] == '\0')
            return true;
    return false;
}

inline uint32_t get_u32(std::string_view bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<size_t>(i)]);
    return value;
}

inline uint16_t get_u16(std::string_view bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                 static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

}  // namespace fuzz
