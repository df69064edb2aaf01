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
// As many of the archive's first bytes as its kind is told by.
constexpr size_t kHeadSize = 8;

// The open file as libarchive reads it, counted against the limit: an archive no longer than one
// block is held whole in block and served from it (libarchive's zip reader goes back and forth
// over a small file several times), a larger one read and sought through the platform. A failure
// of the disk is told apart from a damaged archive.
struct ArchiveSource {
    DosFile file = kNoFile;
    int64_t length = 0;
    int64_t position = 0;
    int64_t bytes_read = 0;
    int64_t read_limit = 0;
    int64_t memory_limit = 0;
    bool held_whole = false;
    bool over_limit = false;
    bool disk_failed = false;
    std::string disk_error;
    std::vector<char> block = std::vector<char>(kBlockSize);
};

void note_disk_failure(ArchiveSource& source) {
    source.disk_failed = true;
    source.disk_error = dos_last_error_text();
}

void note_disk_failure(archive* reader, ArchiveSource& source) {
    note_disk_failure(source);
    archive_set_error(reader, EIO, "read error");
}

// The archive's first bytes: all of it held in source.block when it is no longer than one block
// (its length cut to what was read), else its first kHeadSize bytes read into head and the file
// put at its start for the reads that follow. Empty when the disk failed (source.disk_failed).
std::string_view read_first_bytes(ArchiveSource& source, std::array<char, kHeadSize>& head) {
    if (source.length <= static_cast<int64_t>(kBlockSize)) {
        const long count =
            dos_read_at(source.file, 0, source.block.data(), static_cast<size_t>(source.length));
        if (count < 0) {
            note_disk_failure(source);
            return {};
        }
        source.held_whole = true;
        source.length = count;
        return {source.block.data(), std::min(static_cast<size_t>(count), kHeadSize)};
    }
    const long count = dos_read_at(source.file, 0, head.data(), head.size());
    if (count < 0 || !dos_seek(source.file, 0)) {
        note_disk_failure(source);
        return {};
    }
    return {head.data(), static_cast<size_t>(count)};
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
    long count = 0;
    if (source.held_whole) {
        const int64_t start = std::min(source.position, source.length);
        count = static_cast<long>(std::min(static_cast<int64_t>(wanted), source.length - start));
        *block = source.block.data() + start;
    } else {
        count = dos_read(source.file, source.block.data(), wanted);
        if (count < 0) {
            note_disk_failure(reader, source);
            return ARCHIVE_FATAL;
        }
        *block = source.block.data();
    }
    source.position += count;
    source.bytes_read += count;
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
    if (!source.held_whole && !dos_seek(source.file, target)) {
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

// Offers libarchive the formats that can claim an archive beginning with head, in the order all of
// them are offered in, so that it is judged as by all of them (setting up the others costs: rar5's
// alone takes about 87 KB). The zip reader's claim comes from a directory at the file's end, which
// any file may have, and it wins over RAR's and LHA's; 7z's own claim wins over every other. A
// program's header (a self-extracting archive) and anything else are offered to all of them.
void offer_formats(archive* reader, std::string_view head) {
    const auto begins = [&](std::string_view magic) {
        return head.substr(0, magic.size()) == magic;
    };
    const bool lha_method = head.size() >= 7 && head.substr(2, 2) == "-l" &&
                            (head[4] == 'h' || head[4] == 'z') && head[6] == '-';
    const bool seven_zip = begins(std::string_view("7z\xBC\xAF\x27\x1C", 6));
    const bool zip = begins("PK") && !lha_method;
    const bool rar = begins("Rar!\x1A\x07");
    const bool lha = lha_method && !begins("PK") && !begins("MZ");
    const bool all = !seven_zip && !zip && !rar && !lha;
    // The central directory, as an archiver sees the archive (a streamed walk of the local headers
    // would take a truncated archive, and a link, for whole).
    if (all || zip || rar || lha)
        archive_read_support_format_zip_seekable(reader);
    if (all || seven_zip)
        archive_read_support_format_7zip(reader);
    if (all || rar) {
        archive_read_support_format_rar(reader);
        archive_read_support_format_rar5(reader);
    }
    if (all || lha)
        archive_read_support_format_lha(reader);
}

// What read_description_member gives for the archive source holds, read from its start, before
// the file is put back at its start.
MemberRead read_from_start(ArchiveSource& source, size_t limit, const ArchiveReadLimits& limits) {
    MemberRead read;
    std::array<char, kHeadSize> head{};
    const std::string_view first_bytes = read_first_bytes(source, head);
    if (source.disk_failed) {
        read.result = MemberReadResult::unreadable;
        read.reason = "the archive could not be read: " + source.disk_error;
        return read;
    }
    archive* reader = archive_read_new();
    if (reader == nullptr) {
        read.result = MemberReadResult::refused;
        read.reason = "no memory to read the archive";
        return read;
    }
    offer_formats(reader, first_bytes);
    archive_read_set_callback_data(reader, &source);
    archive_read_set_read_callback(reader, read_block);
    archive_read_set_seek_callback(reader, seek_to);
    Walk walk;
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
    if (source.length < 0) {
        read.result = MemberReadResult::unreadable;
        read.reason = "the archive could not be read: " + dos_last_error_text();
        return read;
    }
    source.memory_limit = limits.memory_bytes;
    read = read_from_start(source, limit, limits);
    if (!dos_seek(file, 0) && read.result != MemberReadResult::unreadable) {
        read.result = MemberReadResult::unreadable;
        read.reason = "the archive could not be read: " + dos_last_error_text();
    }
    return read;
}
