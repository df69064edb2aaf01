/*
 * Makes archives for tests, mostly by running the real archivers, and offers a recording script
 * and a temporary PATH. The zip, 7z and arj makers only assemble a command line; build_archive
 * stages the members on disk, runs the tool there and checks the result. LHA archives are put
 * together byte by byte instead. Tools are looked up on the PATH of the moment, so a ScopedPath in
 * force also decides which archivers are found.
 */
#include "testsupport/archives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> find_on_path(const std::string& tool) {
    const char* path = getenv("PATH");
    std::stringstream elements(path ? path : "");
    std::string directory;
    while (std::getline(elements, directory, ':')) {
        if (directory.empty())
            continue;
        // The first match in PATH order wins. Directories usually carry the execute bit too, so
        // access alone would accept a directory named like the tool.
        fs::path candidate = fs::path(directory) / tool;
        if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Runs the tool with its arguments in directory, its output discarded. The exit status, or -1.
int run_tool(const fs::path& directory, const std::vector<std::string>& command) {
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // With standard input on /dev/null a tool that asks a question reads end of file instead
        // of waiting for a key.
        int null_device = open("/dev/null", O_RDWR);
        if (null_device >= 0) {
            dup2(null_device, STDIN_FILENO);
            dup2(null_device, STDOUT_FILENO);
            dup2(null_device, STDERR_FILENO);
        }
        // The child leaves through _exit, so it neither flushes output buffers copied from the
        // test nor runs its exit handlers. As in a shell, 127 means the tool could not be started;
        // 126 here means the directory could not be entered.
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        // execvp needs the closing null pointer; the other pointers refer to the strings in
        // command, which outlive the call.
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0)
        return -1;
    // A tool killed by a signal has no exit status and counts as -1, like a failed fork or wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lays the members out as real files and links in a directory beside the archive,
// ".staging-diz.zip" for diz.zip. A leftover of that name is removed first, so stale files cannot
// get in. A member with a link_target becomes a link and its content is ignored.
fs::path stage_members(const fs::path& archive, const std::vector<ArchiveMember>& members) {
    fs::path staging = archive.parent_path() / (".staging-" + archive.filename().string());
    fs::remove_all(staging);
    fs::create_directories(staging);
    for (const ArchiveMember& member : members) {
        fs::path path = staging / member.name;
        // A name such as "SUB/FILE_ID.DIZ" needs its subdirectory first.
        fs::create_directories(path.parent_path());
        if (!member.link_target.empty()) {
            fs::create_symlink(member.link_target, path);
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        out.write(member.content.data(), static_cast<std::streamsize>(member.content.size()));
    }
    return staging;
}

// Member names are appended to the command in the order given and resolve inside the staging
// directory, where the tool runs. The archive path must therefore be absolute, or the tool would
// write it into the staging directory.
bool build_archive(const std::string& tool, std::vector<std::string> command,
                   const fs::path& archive, const std::vector<ArchiveMember>& members) {
    if (!require_tool(tool))
        return false;
    // These archivers add to an archive that already exists, so an old one would keep its former
    // members.
    fs::remove(archive);
    fs::path staging = stage_members(archive, members);
    for (const ArchiveMember& member : members)
        command.push_back(member.name);
    int status = run_tool(staging, command);
    fs::remove_all(staging);
    EXPECT_EQ(status, 0) << tool << " could not build " << archive;
    EXPECT_TRUE(fs::exists(archive)) << tool << " left no " << archive;
    // Success needs both a zero status and a file on disk; the expectations above only record the
    // failure and let the test go on.
    return status == 0 && fs::exists(archive);
}

// CRC-16 of LHA's members (the ARC one: reflected polynomial 0xA001, preset 0).
uint16_t lha_crc16(const std::string& bytes) {
    uint16_t crc = 0;
    for (unsigned char byte : bytes) {
        // Bits are taken lowest first, so the byte goes into the low half. The single byte 0x01
        // gives 0xC0C1; empty content gives 0.
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// Appends the lowest bytes of value, least significant first: 0x5C210000 in 4 bytes becomes 00 00
// 21 5C.
void put_le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One level-0 header and its stored data: size of the header after its first two bytes, their
// checksum, method, packed and original size, DOS time, attribute, level, name, CRC-16.
std::string lha_member(const ArchiveMember& member) {
    std::string header = "-lh0-";
    // Packed and original size are equal because the data is stored as it is.
    put_le(header, static_cast<uint32_t>(member.content.size()), 4);
    put_le(header, static_cast<uint32_t>(member.content.size()), 4);
    put_le(header, 0x5C210000, 4);  // 2026-01-01 00:00
    header += '\x20';
    header += '\0';
    header += static_cast<char>(member.name.size());
    header += member.name;
    put_le(header, lha_crc16(member.content), 2);
    // Sum and size are taken once the header is complete, and leave out the two bytes that hold
    // them. The fixed fields take 22 bytes, so "FILE_ID.DIZ" gives a size of 33; as the size is
    // one byte, a name may have at most 233.
    unsigned checksum = 0;
    for (unsigned char byte : header)
        checksum += byte;
    std::string out;
    out += static_cast<char>(header.size());
    out += static_cast<char>(checksum & 0xFF);
    return out + header + member.content;
}

}  // namespace

bool have_tool(const std::string& tool) {
    return find_on_path(tool).has_value();
}

// Records the failure without ending the test, so callers must look at the result and return.
bool require_tool(const std::string& tool) {
    if (find_on_path(tool))
        return true;
    ADD_FAILURE() << "the archiver '" << tool << "' is not installed (apt-get install " << tool
                  << "); these tests run the real program";
    return false;
}

bool make_zip(const fs::path& archive, const std::vector<ArchiveMember>& members,
              const std::vector<std::string>& options) {
    // -y stores symbolic links as links and -X leaves out extra file attributes. The caller's
    // options go before the archive name, the members after it.
    std::vector<std::string> command = {"zip", "-q", "-X", "-y"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(archive.string());
    return build_archive("zip", command, archive, members);
}

bool make_7z(const fs::path& archive, const std::vector<ArchiveMember>& members,
             const std::vector<std::string>& options) {
    // -snl keeps symbolic links as links, -y answers every question with yes, and -bd turns off
    // the progress display.
    std::vector<std::string> command = {"7z", "a", "-bd", "-y", "-snl"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(archive.string());
    return build_archive("7z", command, archive, members);
}

bool make_lha(const fs::path& archive, const std::vector<ArchiveMember>& members) {
    std::string bytes;
    for (const ArchiveMember& member : members)
        bytes += lha_member(member);
    // A header size of zero marks the end of an LHA archive.
    bytes += '\0';
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the data, so the check below also sees a write that fails only then.
    out.close();
    EXPECT_TRUE(out) << "could not write " << archive;
    if (!out)
        return false;
    // Without a reader the archive counts as made, unchecked.
    if (!have_tool("lha"))
        return true;
    const int status = run_tool(archive.parent_path(), {"lha", "t", archive.string()});
    EXPECT_EQ(status, 0) << "lhasa finds " << archive << " unsound";
    return status == 0;
}

bool make_arj(const fs::path& archive, const std::vector<ArchiveMember>& members) {
    return build_archive("arj", {"arj", "a", "-y", archive.string()}, archive, members);
}

std::vector<ArchiveSeed> write_archive_seeds(const fs::path& directory) {
    fs::create_directories(directory);
    const std::vector<ArchiveMember> described = {{"FILE_ID.DIZ", "Seed tool\r\nseeds\r\n", ""},
                                                  {"README.TXT", "read me", ""}};
    std::vector<ArchiveSeed> seeds;
    // The archive is built while the arguments are evaluated, so a seed is listed only when its
    // maker succeeded.
    const auto made = [&](const std::string& name, bool ok, bool is_described) {
        if (ok)
            seeds.push_back({name, is_described});
    };
    made("diz.zip", make_zip(directory / "diz.zip", described), true);
    made("sdi.zip", make_zip(directory / "sdi.zip", {{"desc.sdi", "Seed\nsdi", ""}}), true);
    made("sub.zip", make_zip(directory / "sub.zip", {{"SUB/FILE_ID.DIZ", "Deep\n", ""}}), false);
    made("encrypted.zip", make_zip(directory / "encrypted.zip", described, {"-P", "seed"}), false);
    made("diz.lzh", make_lha(directory / "diz.lzh", described), true);
    // A missing 7z only drops these seeds, whereas a missing zip fails the test through
    // require_tool.
    if (have_tool("7z")) {
        made("diz.7z", make_7z(directory / "diz.7z", described), true);
        made("encrypted.7z", make_7z(directory / "encrypted.7z", described, {"-pseed"}), false);
    }
    if (fs::exists(directory / "diz.zip")) {
        std::ifstream in(directory / "diz.zip", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(directory / "truncated.zip", std::ios::binary | std::ios::trunc);
        // Cutting the file in half loses the central directory, which a ZIP keeps at its end.
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
        made("truncated.zip", static_cast<bool>(out), false);
    }
    return seeds;
}

void write_recording_program(const fs::path& program, const fs::path& record_file,
                             int exit_status) {
    fs::create_directories(program.parent_path());
    std::ofstream script(program, std::ios::trunc);
    // The record is emptied on each run, so a run without arguments still leaves a file. printf
    // writes an argument such as "-n" literally, where echo might take it as an option. The
    // record's path stands in single quotes and must not contain one.
    script << "#!/bin/sh\n"
           << ": > '" << record_file.string() << "'\n"
           << "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '" << record_file.string()
           << "'; done\n"
           << "exit " << exit_status << "\n";
    // The script must be closed before it is run: Linux refuses to execute a file that is open for
    // writing.
    script.close();
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::optional<std::vector<std::string>> recorded_arguments(const fs::path& record_file) {
    std::ifstream in(record_file);
    if (!in)
        return std::nullopt;
    std::vector<std::string> arguments;
    std::string line;
    // An empty argument comes back as an empty string; one with a line break in it would come back
    // as two.
    while (std::getline(in, line))
        arguments.push_back(line);
    return arguments;
}

ScopedPath::ScopedPath(const std::string& value) {
    const char* path = getenv("PATH");
    // Tells an unset PATH from an empty one, so the destructor can restore either. The old value
    // is copied before setenv, which may invalidate the pointer from getenv.
    had_previous_ = path != nullptr;
    previous_ = path ? path : "";
    setenv("PATH", value.c_str(), 1);
}

ScopedPath::~ScopedPath() {
    if (had_previous_)
        setenv("PATH", previous_.c_str(), 1);
    else
        unsetenv("PATH");
}
