#include "import/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/names.h"

namespace {

constexpr std::array<const char*, 2> kMemberNames = {"FILE_ID.DIZ", "DESC.SDI"};
constexpr size_t kBlockSize = 64 * 1024;

// The open file as libarchive reads it: every read and seek through the platform, counted against
// the limit. A failure of the disk is told apart from a damaged archive.
struct ArchiveSource {
    DosFile file = kNoFile;
    int64_t length = 0;
    int64_t position = 0;
    int64_t bytes_read = 0;
    int64_t read_limit = 0;
    int64_t memory_limit = 0;
    bool over_limit = false;
    bool disk_failed = false;
    std::string disk_error;
    std::vector<char> block = std::vector<char>(kBlockSize);
};

void note_disk_failure(archive* reader, ArchiveSource& source) {
    source.disk_failed = true;
    source.disk_error = dos_last_error_text();
    archive_set_error(reader, EIO, "read error");
}

la_ssize_t read_block(archive* reader, void* data, const void** block) {
    ArchiveSource& source = *static_cast<ArchiveSource*>(data);
    if (source.bytes_read >= source.read_limit) {
        source.over_limit = true;
        archive_set_error(reader, EFBIG, "read limit reached");
        return ARCHIVE_FATAL;
    }
    const size_t wanted = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(kBlockSize), source.read_limit - source.bytes_read));
    const long count = dos_read(source.file, source.block.data(), wanted);
    if (count < 0) {
        note_disk_failure(reader, source);
        return ARCHIVE_FATAL;
    }
    source.position += count;
    source.bytes_read += count;
    *block = source.block.data();
    return count;
}

la_int64_t seek_to(archive* reader, void* data, la_int64_t offset, int whence) {
    ArchiveSource& source = *static_cast<ArchiveSource*>(data);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source.position : source.length;
    if ((offset < 0 && offset < -base) || (offset > 0 && offset > INT64_MAX - base)) {
        archive_set_error(reader, EINVAL, "seek outside the file");
        return ARCHIVE_FATAL;
    }
    const int64_t target = base + offset;
    if (!dos_seek(source.file, target)) {
        note_disk_failure(reader, source);
        return ARCHIVE_FATAL;
    }
    source.position = target;
    return target;
}

// Kinds whose members are unpacked to get past them (solid blocks): what a walk costs there.
bool unpacks_to_walk_past(int format) {
    return format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_RAR ||
           format == ARCHIVE_FORMAT_RAR_V5;
}

// What the walk saw of the members of one description name.
struct Candidate {
    int count = 0;
    std::string refusal;  // why the first of them cannot be taken ("" when it can)
    std::string text;
};

// How a member's name stands to the description files.
struct MemberName {
    int index = -1;       // in kMemberNames of the file it names in the archive's root, or -1
    bool climbs = false;  // names a description file outside the archive's root ("../", "/")
};

bool climbs_out(std::string_view path) {
    if (path.empty() || is_path_separator(path.front()) || path.find(':') != std::string_view::npos)
        return true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_path_separator(path[end]))
            ++end;
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

MemberName member_name(const char* path) {
    MemberName name;
    if (path == nullptr)
        return name;
    const std::string_view whole(path);
    for (size_t i = 0; i < kMemberNames.size(); ++i) {
        if (!equal_ignoring_case(file_part(whole), kMemberNames[i]))
            continue;
        if (whole.size() == std::strlen(kMemberNames[i]))
            name.index = static_cast<int>(i);
        else
            name.climbs = climbs_out(whole);
    }
    return name;
}

std::string refusal_of(archive_entry* entry, const char* name) {
    if (archive_entry_is_encrypted(entry))
        return std::string("its ") + name + " is encrypted";
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr)
        return std::string("its ") + name + " is no regular file (a link, a device or a directory)";
    return "";
}

enum class MemberText { read, too_long, failed };

// Reads the member at the reader's position to its end, keeping its first limit bytes.
MemberText read_member_text(archive* reader, size_t limit, int64_t member_bytes,
                            std::string& text) {
    char chunk[4096];
    int64_t total = 0;
    for (;;) {
        const la_ssize_t count = archive_read_data(reader, chunk, sizeof chunk);
        if (count < 0)
            return MemberText::failed;
        if (count == 0)
            return MemberText::read;
        total += count;
        if (total > member_bytes)
            return MemberText::too_long;
        const size_t kept =
            std::min(static_cast<size_t>(count), limit - std::min(limit, text.size()));
        text.append(chunk, kept);
    }
}

// Unpacks the member at the reader's position and drops it, the bytes counted into walked_past:
// libarchive's own skip in a solid 7z block loses its place past a few MB ("Truncated 7-Zip file
// body" at the next member), its reading does not. False when the reading failed; it stops once
// walked_past is over limit (a size that lied).
bool unpack_past(archive* reader, int64_t limit, int64_t& walked_past) {
    char dropped[16 * 1024];
    for (;;) {
        const la_ssize_t count = archive_read_data(reader, dropped, sizeof dropped);
        if (count <= 0)
            return count == 0;
        walked_past += count;
        if (walked_past > limit)
            return true;
    }
}

struct Walk {
    std::array<Candidate, kMemberNames.size()> candidates{};
    std::string failure;  // what is wrong with the archive ("" when nothing)
    std::string cut;      // the limit that ended the walk early ("" when it reached the end)
};

// libarchive's words, which may quote the archive's own bytes: shown as printable ASCII only.
std::string reader_error(archive* reader) {
    const char* text = archive_error_string(reader);
    std::string words = text == nullptr ? "no reason given" : text;
    for (char& c : words)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
            c = '?';
    return words;
}

// The walk ends where libarchive failed: the archive's damage, a limit reached, or the memory
// bound (libarchive says ENOMEM for every allocation that failed).
void stop_at_failure(archive* reader, const ArchiveSource& source, Walk& walk) {
    if (source.over_limit)
        walk.cut = "reading it would take more than " + std::to_string(source.read_limit) +
                   " bytes of the file";
    else if (archive_errno(reader) == ENOMEM)
        walk.cut = "reading it would take more than " + std::to_string(source.memory_limit) +
                   " bytes of memory";
    else
        walk.failure = "the archive is damaged (" + reader_error(reader) + ")";
}

void walk_members(archive* reader, const ArchiveSource& source, size_t limit,
                  const ArchiveReadLimits& limits, Walk& walk) {
    int64_t walked_past = 0;
    for (int entries = 0;; ++entries) {
        if (entries == limits.entries) {
            walk.cut = "it has more than " + std::to_string(limits.entries) + " members";
            return;
        }
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            return;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            stop_at_failure(reader, source, walk);
            return;
        }
        const MemberName name = member_name(archive_entry_pathname(entry));
        if (name.climbs) {
            walk.failure = "a member's name leads out of the archive to a description file";
            return;
        }
        const int index = name.index;
        if (index >= 0) {
            Candidate& candidate = walk.candidates[static_cast<size_t>(index)];
            if (++candidate.count == 1) {
                const char* member = kMemberNames[static_cast<size_t>(index)];
                candidate.refusal = refusal_of(entry, member);
                if (!candidate.refusal.empty())
                    continue;
                const MemberText read =
                    read_member_text(reader, limit, limits.member_bytes, candidate.text);
                if (read == MemberText::failed) {
                    stop_at_failure(reader, source, walk);
                    candidate.refusal = walk.failure.empty() ? walk.cut : walk.failure;
                    return;
                }
                if (read == MemberText::too_long)
                    candidate.refusal = std::string("its ") + member + " is longer than " +
                                        std::to_string(limits.member_bytes) + " bytes";
                continue;
            }
        }
        if (unpacks_to_walk_past(archive_format(reader))) {
            const int64_t declared = archive_entry_size_is_set(entry)
                                         ? archive_entry_size(entry)
                                         : limits.bytes_walked_past + 1;
            const bool fits = declared <= limits.bytes_walked_past - walked_past;
            if (fits && !unpack_past(reader, limits.bytes_walked_past, walked_past)) {
                stop_at_failure(reader, source, walk);
                return;
            }
            if (!fits || walked_past > limits.bytes_walked_past) {
                walk.cut = "walking its members would unpack more than " +
                           std::to_string(limits.bytes_walked_past) + " bytes";
                return;
            }
        }
    }
}

// What the walk gives: the first name that has a member decides.
MemberRead decide(Walk& walk) {
    MemberRead read;
    if (!walk.failure.empty()) {
        read.result = MemberReadResult::refused;
        read.reason = walk.failure;
        return read;
    }
    for (size_t i = 0; i < kMemberNames.size(); ++i) {
        Candidate& candidate = walk.candidates[i];
        if (candidate.count == 0)
            continue;
        read.result = MemberReadResult::refused;
        if (candidate.count > 1)
            read.reason = std::string("the archive holds more than one ") + kMemberNames[i];
        else if (!candidate.refusal.empty())
            read.reason = "the archive is refused: " + candidate.refusal;
        else {
            read.result = MemberReadResult::found;
            read.member = kMemberNames[i];
            read.text = std::move(candidate.text);
        }
        return read;
    }
    if (!walk.cut.empty()) {
        read.result = MemberReadResult::refused;
        read.reason = "the archive was not read to its end: " + walk.cut;
    }
    return read;
}

}  // namespace

bool reads_in_process(const char* kind) {
    if (kind == nullptr)
        return false;
    for (const char* read : {"ZIP", "7Z", "RAR", "LZH"})
        if (std::strcmp(kind, read) == 0)
            return true;
    return false;
}

MemberRead read_description_member(DosFile file, size_t limit, const ArchiveReadLimits& limits) {
    MemberRead read;
    ArchiveSource source;
    source.file = file;
    source.read_limit = limits.bytes_read;
    source.length = dos_file_length(file);
    if (source.length < 0 || !dos_seek(file, 0)) {
        read.result = MemberReadResult::unreadable;
        read.reason = "the archive could not be read: " + dos_last_error_text();
        return read;
    }
    archive* reader = archive_read_new();
    if (reader == nullptr) {
        read.result = MemberReadResult::refused;
        read.reason = "no memory to read the archive";
        return read;
    }
    // The central directory, as an archiver sees the archive (a streamed walk of the local headers
    // would take a truncated archive, and a link, for whole).
    archive_read_support_format_zip_seekable(reader);
    archive_read_support_format_7zip(reader);
    archive_read_support_format_rar(reader);
    archive_read_support_format_rar5(reader);
    archive_read_support_format_lha(reader);
    archive_read_set_callback_data(reader, &source);
    archive_read_set_read_callback(reader, read_block);
    archive_read_set_seek_callback(reader, seek_to);
    Walk walk;
    source.memory_limit = limits.memory_bytes;
    DosMemoryBound bound = dos_bound_memory(limits.memory_bytes);
    if (archive_read_open1(reader) != ARCHIVE_OK)
        stop_at_failure(reader, source, walk);
    else
        walk_members(reader, source, limit, limits, walk);
    archive_read_free(reader);
    dos_lift_memory_bound(bound);
    if (source.disk_failed) {
        read.result = MemberReadResult::unreadable;
        read.reason = "the archive could not be read: " + source.disk_error;
    } else {
        read = decide(walk);
    }
    if (!dos_seek(file, 0) && read.result != MemberReadResult::unreadable) {
        read.result = MemberReadResult::unreadable;
        read.reason = "the archive could not be read: " + dos_last_error_text();
    }
    return read;
}
