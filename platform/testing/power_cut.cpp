// The power-cut model behind dos_power_cut_at_operation: what a disk that keeps only what was
// flushed would hold, remembered lazily for the directories and files the layer changes, and put
// back on the real disk at the cut. Nothing is remembered while no cut is asked for.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <compare>
#include <map>
#include <set>
#include <vector>

#include "platform/host_calls.h"
#include "platform/host_paths.h"
#include "platform/testing/power_cut_model.h"

namespace {

// Test trees are small; a file past this keeps what it has at the cut.
constexpr int64_t kRememberedBytes = int64_t{64} << 20;

struct NodeKey {
    dev_t device;
    ino_t inode;
    auto operator<=>(const NodeKey&) const = default;
};

enum class EntryKind { file, directory, link };

struct Entry {
    EntryKind kind;
    NodeKey node;
    mode_t mode;
    std::string link_target;
};

using Entries = std::map<std::string, Entry>;

struct DirectoryState {
    std::string host_path;
    Entries durable;
};

struct FileState {
    std::string bytes;
    bool unread = false;  // too large or unreadable: left as it is at the cut
    std::string seen_at;  // a host path that reached the file
};

struct Model {
    std::map<NodeKey, DirectoryState> directories;
    std::map<NodeKey, FileState> files;
    // A descriptor on every file and directory the model knows, so that no inode number it
    // remembers is given to a new file while the model lives.
    std::map<NodeKey, int> held;
    bool cutting = false;
};

Model& model() {
    static Model state;
    return state;
}

// Opens with open_it; when the process runs out of descriptors, raises its limit once to the
// most it may have and tries again.
template <typename Open>
int open_holder(Open open_it) {
    int handle = open_it();
    if (handle < 0 && errno == EMFILE) {
        rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
            handle = open_it();
        }
    }
    return handle;
}

void hold(NodeKey node, int holder) {
    if (holder < 0)
        return;
    struct stat status;
    if (fstat(holder, &status) != 0 || NodeKey{status.st_dev, status.st_ino} != node ||
        !model().held.emplace(node, holder).second)
        close(holder);
}

void hold_entry(NodeKey node, int directory, const std::string& name) {
    if (model().cutting || model().held.count(node) != 0)
        return;
    hold(node, open_holder([&] {
             return openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
         }));
}

// A new description of its own (O_PATH), so the holder never shares the handle's locks or state.
void hold_handle(NodeKey node, int handle) {
    if (model().held.count(node) != 0)
        return;
    std::string self = "/proc/self/fd/" + std::to_string(handle);
    hold(node, open_holder([&] { return open(self.c_str(), O_PATH | O_CLOEXEC); }));
}

bool noting() {
    return power_cut_armed() && !model().cutting;
}

NodeKey key_of(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

FileState read_file_state(int handle, const struct stat& status, const std::string& seen_at) {
    FileState state;
    state.seen_at = seen_at;
    if (status.st_size > kRememberedBytes) {
        state.unread = true;
        return state;
    }
    state.bytes.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < state.bytes.size()) {
        ssize_t count = retry_on_interrupt([&] {
            return pread(handle, state.bytes.data() + done, state.bytes.size() - done,
                         static_cast<off_t>(done));
        });
        if (count < 0) {
            state.unread = true;
            break;
        }
        if (count == 0)
            break;
        done += static_cast<size_t>(count);
    }
    state.bytes.resize(done);
    return state;
}

// Remembers a regular file's present bytes unless they are known already.
void remember_file_at(int directory, const std::string& name, const struct stat& status,
                      const std::string& host_path) {
    Model& state = model();
    if (state.files.count(key_of(status)) != 0)
        return;
    int handle = openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        state.files[key_of(status)] = FileState{"", true, host_path};
        return;
    }
    state.files[key_of(status)] = read_file_state(handle, status, host_path);
    close(handle);
}

// The directory's regular files, subdirectories and symbolic links as they are now.
Entries current_entries(const std::string& host_directory, bool remember_files) {
    Entries entries;
    DIR* listing = opendir(host_directory.c_str());
    if (listing == nullptr)
        return entries;
    int directory = dirfd(listing);
    while (const dirent* item = readdir(listing)) {
        std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status;
        if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        Entry entry{EntryKind::file, key_of(status), status.st_mode & 07777, ""};
        if (S_ISDIR(status.st_mode)) {
            entry.kind = EntryKind::directory;
        } else if (S_ISLNK(status.st_mode)) {
            entry.kind = EntryKind::link;
            std::string target(4096, '\0');
            ssize_t length = readlinkat(directory, name.c_str(), target.data(), target.size());
            if (length < 0)
                continue;
            target.resize(static_cast<size_t>(length));
            entry.link_target = target;
        } else if (S_ISREG(status.st_mode)) {
            if (remember_files)
                remember_file_at(directory, name, status, join_host_path(host_directory, name));
        } else {
            continue;
        }
        hold_entry(entry.node, directory, name);
        entries[name] = entry;
    }
    closedir(listing);
    return entries;
}

bool directory_key(const std::string& host_directory, NodeKey& key) {
    struct stat status;
    if (host_directory.empty() || stat(host_directory.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode))
        return false;
    key = key_of(status);
    return true;
}

bool is_directory(const std::string& host_path) {
    struct stat status;
    return lstat(host_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// ---- The cut ------------------------------------------------------------------------------------

const std::string* remembered_bytes(NodeKey node) {
    auto found = model().files.find(node);
    if (found == model().files.end())
        return nullptr;
    return &found->second.bytes;
}

bool write_all(int handle, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = retry_on_interrupt([&] {
            return pwrite(handle, bytes.data() + done, bytes.size() - done,
                          static_cast<off_t>(done));
        });
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

// Puts a living file's durable bytes back in place, so every name of it (also outside the
// directories the model knows) sees them. A file never remembered was created and never flushed.
void restore_contents(NodeKey node, const std::string& host_path) {
    auto found = model().files.find(node);
    if (found != model().files.end() && found->second.unread)
        return;
    int handle = open(host_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return;
    struct stat status;
    if (fstat(handle, &status) == 0 && key_of(status) == node) {
        static const std::string empty;
        const std::string& bytes = found == model().files.end() ? empty : found->second.bytes;
        if (ftruncate(handle, static_cast<off_t>(bytes.size())) == 0)
            write_all(handle, bytes);
    }
    close(handle);
}

bool write_new_file(const std::string& host_path, const std::string& bytes, mode_t mode) {
    int handle = open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (handle < 0)
        return false;
    bool written = write_all(handle, bytes);
    fchmod(handle, mode);
    close(handle);
    return written;
}

struct Move {
    std::string from;
    std::string to;
};

}  // namespace

void forget_power_cut_model() {
    for (const auto& [node, holder] : model().held)
        close(holder);
    model() = Model{};
}

void power_cut_directory_changes(const std::string& host_directory) {
    if (!noting())
        return;
    NodeKey key;
    if (!directory_key(host_directory, key) || model().directories.count(key) != 0)
        return;
    hold(key, open_holder(
                  [&] { return open(host_directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    model().directories[key] =
        DirectoryState{host_directory, current_entries(host_directory, true)};
}

void power_cut_entry_changes(const std::string& host_path) {
    if (!noting() || host_path.empty())
        return;
    power_cut_directory_changes(host_directory_of(host_path));
}

void power_cut_handle_changes(int handle) {
    if (!noting())
        return;
    const std::string& path = handle_path(handle);
    power_cut_entry_changes(path);
    struct stat status;
    if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))
        return;
    hold_handle(key_of(status), handle);
    if (model().files.count(key_of(status)) == 0)
        model().files[key_of(status)] = read_file_state(handle, status, path);
}

void power_cut_handle_flushed(int handle) {
    if (!noting())
        return;
    struct stat status;
    if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))
        return;
    hold_handle(key_of(status), handle);
    model().files[key_of(status)] = read_file_state(handle, status, handle_path(handle));
}

void power_cut_file_system_flushed(dev_t device) {
    if (!noting())
        return;
    for (auto& [node, state] : model().files) {
        auto holder = model().held.find(node);
        if (node.device != device || holder == model().held.end())
            continue;
        // The holder is an O_PATH descriptor: the bytes are read through a descriptor of its own.
        const std::string through = "/proc/self/fd/" + std::to_string(holder->second);
        int handle = open(through.c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            continue;
        struct stat status;
        if (fstat(handle, &status) == 0 && key_of(status) == node)
            state = read_file_state(handle, status, state.seen_at);
        close(handle);
    }
}

void power_cut_directory_flushed(const std::string& host_directory) {
    if (!noting())
        return;
    NodeKey key;
    if (!directory_key(host_directory, key))
        return;
    auto found = model().directories.find(key);
    // A directory the layer never changed holds what it held.
    if (found != model().directories.end())
        found->second.durable = current_entries(host_directory, false);
}

void carry_out_power_cut(int status) {
    Model& state = model();
    state.cutting = true;
    std::vector<const DirectoryState*> order;
    for (const auto& [key, directory] : state.directories)
        order.push_back(&directory);
    // Parents before children: a parent's rebuild decides whether a child directory is there.
    std::sort(order.begin(), order.end(), [](const DirectoryState* a, const DirectoryState* b) {
        auto depth = [](const std::string& path) {
            return std::count(path.begin(), path.end(), '/');
        };
        if (depth(a->host_path) != depth(b->host_path))
            return depth(a->host_path) < depth(b->host_path);
        return a->host_path < b->host_path;
    });

    // The files alive now, their durable bytes put back in place.
    std::map<NodeKey, std::string> alive;
    for (const DirectoryState* directory : order)
        for (const auto& [name, entry] : current_entries(directory->host_path, false))
            if (entry.kind == EntryKind::file)
                alive.emplace(entry.node, join_host_path(directory->host_path, name));
    for (const auto& [node, file] : state.files) {
        struct stat now;
        if (alive.count(node) == 0 && stat(file.seen_at.c_str(), &now) == 0 && key_of(now) == node)
            alive.emplace(node, file.seen_at);
    }
    for (const auto& [node, path] : alive)
        restore_contents(node, path);

    // Durable subdirectories that are gone come back (their own contents follow below).
    for (const DirectoryState* directory : order) {
        if (!is_directory(directory->host_path))
            continue;
        for (const auto& [name, entry] : directory->durable) {
            std::string path = join_host_path(directory->host_path, name);
            if (entry.kind != EntryKind::directory || is_directory(path))
                continue;
            unlink(path.c_str());
            mkdir(path.c_str(), entry.mode);
        }
    }

    // Every durable file name gets a keeper link (or a new file) first, so that no removal below
    // can end a file that some other durable name still needs.
    std::map<NodeKey, std::string> placed;
    std::set<std::string> keepers;
    std::map<const DirectoryState*, std::vector<Move>> moves;
    long number = 0;
    for (const DirectoryState* directory : order) {
        if (!is_directory(directory->host_path))
            continue;
        for (const auto& [name, entry] : directory->durable) {
            if (entry.kind != EntryKind::file)
                continue;
            std::string keeper =
                join_host_path(directory->host_path, ".kestran-cut-" + std::to_string(getpid()) +
                                                         "-" + std::to_string(++number));
            bool made = false;
            for (const auto* sources : {&placed, &alive}) {
                auto source = sources->find(entry.node);
                if (!made && source != sources->end())
                    made = linkat(AT_FDCWD, source->second.c_str(), AT_FDCWD, keeper.c_str(),
                                  AT_SYMLINK_FOLLOW) == 0;
            }
            if (!made) {
                const std::string* bytes = remembered_bytes(entry.node);
                made = write_new_file(keeper, bytes ? *bytes : std::string(), entry.mode);
            }
            if (!made)
                continue;
            placed.emplace(entry.node, keeper);
            keepers.insert(keeper);
            moves[directory].push_back({keeper, join_host_path(directory->host_path, name)});
        }
    }

    // Names that were not durable go; keepers take the durable names.
    for (const DirectoryState* directory : order) {
        if (!is_directory(directory->host_path))
            continue;
        for (const auto& [name, entry] : current_entries(directory->host_path, false)) {
            std::string path = join_host_path(directory->host_path, name);
            if (keepers.count(path) != 0)
                continue;
            auto durable = directory->durable.find(name);
            bool stays =
                durable != directory->durable.end() && durable->second.kind == entry.kind &&
                (entry.kind != EntryKind::link || durable->second.link_target == entry.link_target);
            if (stays)
                continue;
            if (entry.kind == EntryKind::directory)
                remove_host_tree(path);
            else
                unlink(path.c_str());
        }
        for (const auto& [name, entry] : directory->durable) {
            std::string path = join_host_path(directory->host_path, name);
            struct stat now;
            if (entry.kind == EntryKind::link && lstat(path.c_str(), &now) != 0)
                symlink(entry.link_target.c_str(), path.c_str());
        }
        for (const Move& move : moves[directory]) {
            // rename does nothing when both names are links of one file already.
            struct stat keeper;
            struct stat present;
            if (lstat(move.from.c_str(), &keeper) == 0 && lstat(move.to.c_str(), &present) == 0 &&
                key_of(keeper) == key_of(present))
                unlink(move.from.c_str());
            else
                rename(move.from.c_str(), move.to.c_str());
        }
    }
    _exit(status);
}
