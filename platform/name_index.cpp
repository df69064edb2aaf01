#include "platform/name_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <map>
#include <set>

#include "platform/host_paths.h"

namespace {

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kWatchedEvents = kNameEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Bounds on what the indexes hold, so that memory stays small whatever the directories hold.
constexpr size_t kIndexLimit = 64;
constexpr size_t kNameLimit = 32768;

// Orders names by their lower-cased bytes, then by their own bytes: the names that differ only in
// case are neighbours, the first in byte order first.
struct CaseBlindOrder {
    static unsigned char folded(char c) {
        return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    bool operator()(const std::string& a, const std::string& b) const {
        size_t common = std::min(a.size(), b.size());
        for (size_t i = 0; i < common; ++i)
            if (folded(a[i]) != folded(b[i]))
                return folded(a[i]) < folded(b[i]);
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
};

struct NameIndex {
    std::string host_directory;
    dev_t device = 0;
    ino_t inode = 0;
    std::set<std::string, CaseBlindOrder> names;
    uint64_t last_use = 0;
};

struct IndexTable {
    int notify = -1;  // the inotify handle, -1 before the first use
    bool inherited = false;  // in a forked child, whose queue is its parent's: it reads none of it
    bool unavailable = false;
    std::map<int, NameIndex> by_watch;  // watch descriptor -> index
    size_t names = 0;
    uint64_t uses = 0;
    long answered = 0;
};

IndexTable& table() {
    static IndexTable indexes;
    return indexes;
}

void mark_inherited() {
    table().inherited = true;
}

// Local disk file systems: every change to them passes through this kernel.
bool local_file_system(const struct statfs& status) {
    switch (static_cast<unsigned long>(status.f_type)) {
        case EXT4_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
            return true;
        default:
            return false;
    }
}

bool notifies_every_change(int handle) {
    struct statfs status;
    return fstatfs(handle, &status) == 0 && local_file_system(status);
}

// Forgets the index of a watch; the watch itself stays.
void forget_index(IndexTable& indexes, int watch) {
    auto found = indexes.by_watch.find(watch);
    if (found == indexes.by_watch.end())
        return;
    indexes.names -= found->second.names.size();
    indexes.by_watch.erase(found);
}

void drop_index(IndexTable& indexes, int watch) {
    if (indexes.by_watch.count(watch) == 0)
        return;
    forget_index(indexes, watch);
    inotify_rm_watch(indexes.notify, watch);
}

void drop_all(IndexTable& indexes) {
    while (!indexes.by_watch.empty())
        drop_index(indexes, indexes.by_watch.begin()->first);
}

bool ready(IndexTable& indexes) {
    if (indexes.inherited) {
        close(indexes.notify);
        indexes.notify = -1;
        indexes.by_watch.clear();
        indexes.names = 0;
        indexes.inherited = false;
    }
    if (indexes.notify < 0 && !indexes.unavailable) {
        static const bool forks_noted = pthread_atfork(nullptr, nullptr, mark_inherited) == 0;
        indexes.notify = forks_noted ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
        indexes.unavailable = indexes.notify < 0;
    }
    return indexes.notify >= 0;
}

void apply_event(IndexTable& indexes, const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        drop_all(indexes);
        return;
    }
    auto found = indexes.by_watch.find(event.wd);
    if (found == indexes.by_watch.end())
        return;  // a watch already dropped
    NameIndex& index = found->second;
    std::string name = event.len > 0 ? std::string(event.name) : std::string();
    if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && !name.empty()) {
        if (index.names.insert(name).second)
            ++indexes.names;
        if (indexes.names > kNameLimit)
            drop_index(indexes, event.wd);
    } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) && !name.empty()) {
        indexes.names -= index.names.erase(name);
    } else {
        drop_index(indexes, event.wd);  // moved, deleted, unmounted, or nothing we know
    }
}

// Applies every queued event. False (and every index dropped) when the queue cannot be read.
bool apply_queued_events(IndexTable& indexes) {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        ssize_t count = read(indexes.notify, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return true;
        if (count <= 0) {
            drop_all(indexes);
            return false;
        }
        for (ssize_t offset = 0; offset < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            apply_event(indexes, *event);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// Makes room for another index of up to `names` names by dropping the least recently used.
void make_room(IndexTable& indexes, size_t names) {
    while (!indexes.by_watch.empty() &&
           (indexes.by_watch.size() >= kIndexLimit || indexes.names + names > kNameLimit)) {
        auto oldest = indexes.by_watch.begin();
        for (auto it = indexes.by_watch.begin(); it != indexes.by_watch.end(); ++it)
            if (it->second.last_use < oldest->second.last_use)
                oldest = it;
        drop_index(indexes, oldest->first);
    }
}

// Reads the directory's names after setting the watch on its open handle, so that the watch is
// on the very directory read. Returns the watch, or -1 when the directory cannot be indexed.
int build_index(IndexTable& indexes, const std::string& host_directory,
                const struct stat& identity) {
    int handle = open(host_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return -1;
    struct stat opened;
    if (fstat(handle, &opened) != 0 || opened.st_dev != identity.st_dev ||
        opened.st_ino != identity.st_ino || !notifies_every_change(handle)) {
        close(handle);
        return -1;
    }
    std::string handle_path = "/proc/self/fd/" + std::to_string(handle);
    int watch = inotify_add_watch(indexes.notify, handle_path.c_str(), kWatchedEvents);
    DIR* directory = watch < 0 ? nullptr : fdopendir(handle);
    if (directory == nullptr) {
        close(handle);
        if (watch >= 0)
            inotify_rm_watch(indexes.notify, watch);
        return -1;
    }
    forget_index(indexes, watch);  // the same directory reached by another path
    NameIndex index;
    index.host_directory = host_directory;
    index.device = opened.st_dev;
    index.inode = opened.st_ino;
    bool complete = true;
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            index.names.insert(name);
        if (index.names.size() > kNameLimit) {
            complete = false;
            break;
        }
    }
    complete = complete && errno == 0;
    closedir(directory);
    if (!complete) {
        inotify_rm_watch(indexes.notify, watch);
        return -1;
    }
    make_room(indexes, index.names.size());
    indexes.names += index.names.size();
    indexes.by_watch[watch] = std::move(index);
    return watch;
}

// The watch of the directory's index, -1 when it has none.
int watch_of(const IndexTable& indexes, const std::string& host_directory) {
    for (const auto& [watch, index] : indexes.by_watch)
        if (index.host_directory == host_directory)
            return watch;
    return -1;
}

std::string first_match(const NameIndex& index, const std::string& name) {
    if (index.names.count(name) != 0)
        return name;
    // The all-upper-case spelling comes first among the spellings of a name.
    auto candidate = index.names.lower_bound(ascii_upper(name));
    if (candidate != index.names.end() && ascii_equal_ignoring_case(*candidate, name))
        return *candidate;
    return "";
}

}  // namespace

bool indexed_host_name(const std::string& host_directory, const std::string& name, IndexUse use,
                       std::string& found) {
    IndexTable& indexes = table();
    if (use == IndexUse::existing && watch_of(indexes, host_directory) < 0)
        return false;
    if (!ready(indexes))
        return false;
    // The path is looked at first: the events read after it cover every change made since.
    struct stat identity;
    if (stat(host_directory.c_str(), &identity) != 0 || !S_ISDIR(identity.st_mode))
        return false;
    if (!apply_queued_events(indexes))
        return false;
    int watch = watch_of(indexes, host_directory);
    if (watch >= 0) {
        const NameIndex& index = indexes.by_watch[watch];
        if (index.device != identity.st_dev || index.inode != identity.st_ino) {
            drop_index(indexes, watch);  // the path names another directory now
            watch = -1;
        }
    }
    if (watch < 0) {
        if (use == IndexUse::existing)
            return false;
        watch = build_index(indexes, host_directory, identity);
        // Changes made while the directory was read.
        if (watch < 0 || !apply_queued_events(indexes))
            return false;
    }
    auto held = indexes.by_watch.find(watch);
    if (held == indexes.by_watch.end())
        return false;
    held->second.last_use = ++indexes.uses;
    ++indexes.answered;
    found = first_match(held->second, name);
    return true;
}

void drop_name_indexes() {
    IndexTable& indexes = table();
    if (indexes.notify >= 0 && !indexes.inherited)
        drop_all(indexes);
}

bool may_be_indexed(const std::string& host_directory) {
    struct statfs status;
    return statfs(host_directory.c_str(), &status) == 0 && local_file_system(status);
}

long indexed_lookup_count() {
    return table().answered;
}
