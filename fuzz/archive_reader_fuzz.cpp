// The in-process reader of description files over an archive holding the input, with the limits
// made small so that a walk past them is met within a run: it ends (libFuzzer's timeout), keeps
// at most the read limit's bytes, gives a reason for every refusal, never blames the disk of a
// healthy file system, and leaves the file's position at its start.
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "import/archive_reader.h"

namespace {

constexpr char kPath[] = "C:\\FUZZ.ARC";
constexpr size_t kReadLimit = 2560;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_run();
    const std::string input(fuzz::as_text(data, size));
    fuzz::write_file(fuzz::scratch_path("FUZZ.ARC"), input);
    DosFile file = dos_open_read(kPath);
    fuzz::check(file != kNoFile, "the archive opens");
    ArchiveReadLimits limits;
    limits.bytes_read = 4 << 20;
    limits.entries = 256;
    limits.bytes_walked_past = 16 << 20;
    limits.member_bytes = 256 << 10;
    limits.memory_bytes = 64 << 20;
    const MemberRead read = read_description_member(file, kReadLimit, limits);
    fuzz::check(read.result != MemberReadResult::unreadable, "read_description_member",
                "a healthy disk is never blamed");
    fuzz::check(read.text.size() <= kReadLimit, "read_description_member",
                "keeps at most the read limit's bytes");
    if (read.result == MemberReadResult::found) {
        fuzz::check(read.member != nullptr && (std::strcmp(read.member, "FILE_ID.DIZ") == 0 ||
                                               std::strcmp(read.member, "DESC.SDI") == 0),
                    "read_description_member", "names the description file it found");
    } else {
        fuzz::check(read.member == nullptr && read.text.empty(), "read_description_member",
                    "gives no text without a description file");
        fuzz::check((read.result == MemberReadResult::none) == read.reason.empty(),
                    "read_description_member", "gives a reason for every refusal");
    }
    char first = 0;
    const long count = dos_read(file, &first, 1);
    fuzz::check(count == (input.empty() ? 0 : 1) && (input.empty() || first == input[0]),
                "read_description_member", "leaves the position at the start");
    dos_close(file);
    return 0;
}
