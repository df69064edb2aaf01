#include "platform/name_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/host_paths.h"

namespace {

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kWatchedEvents = kNameEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Bounds on what the indexes and censuses hold, so that memory stays small (at most 11 bytes a
// name, the tables being more than three-eighths full) whatever the directories hold.
constexpr size_t kIndexLimit = 64;
constexpr size_t kCensusLimit = 16;
constexpr size_t kNameLimit = 1u << 18;
constexpr int64_t kLocalTickNanoseconds = 20'000'000;
constexpr int64_t kOtherTickNanoseconds = 2'000'000'000;

// 32 bits of the name's hash: two names that share them count as two spellings of one name, which
// only sends a lookup to the directory itself.
uint32_t folded_hash(const std::string& name) {
    const auto hash = static_cast<uint32_t>(std::hash<std::string>{}(ascii_lower(name)));
    return hash == 0 ? 1 : hash;  // 0 marks an empty slot
}

// A multiset of name hashes: open addressing with linear probing, at most three-quarters full.
// Every hash lies between its home slot and the first empty slot after it, so counting one walks
// one run.
struct NameHashes {
    std::vector<uint32_t> slots;
    size_t size = 0;

    size_t mask() const { return slots.size() - 1; }

    void insert(uint32_t hash) {
        if ((size + 1) * 4 > slots.size() * 3)
            grow();
        size_t i = hash & mask();
        while (slots[i] != 0)
            i = (i + 1) & mask();
        slots[i] = hash;
        ++size;
    }

    size_t count(uint32_t hash) const {
        size_t found = 0;
        if (slots.empty())
            return 0;
        for (size_t i = hash & mask(); slots[i] != 0; i = (i + 1) & mask())
            found += slots[i] == hash;
        return found;
    }

    // Removes one copy; the hashes after it in its run move back so that no run is broken.
    void erase(uint32_t hash) {
        if (slots.empty())
            return;
        size_t hole = hash & mask();
        while (slots[hole] != hash) {
            if (slots[hole] == 0)
                return;
            hole = (hole + 1) & mask();
        }
        slots[hole] = 0;
        --size;
        for (size_t next = (hole + 1) & mask(); slots[next] != 0; next = (next + 1) & mask()) {
            size_t home = slots[next] & mask();
            bool stays =
                hole < next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (!stays) {
                slots[hole] = slots[next];
                slots[next] = 0;
                hole = next;
            }
        }
    }

    void grow() {
        std::vector<uint32_t> old = std::move(slots);
        slots.assign(std::max<size_t>(16, old.size() * 2), 0);
        size = 0;
        for (uint32_t hash : old)
            if (hash != 0)
                insert(hash);
    }
};

struct NameIndex {
    std::string host_directory;
    dev_t device = 0;
    ino_t inode = 0;
    NameHashes names;
    uint64_t last_use = 0;
};

// What a full read saw, with the times the directory had then.
struct Census {
    std::string host_directory;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    NameHashes names;
    uint64_t last_use = 0;
};

struct IndexTable {
    int notify = -1;         // the inotify handle, -1 before the first use
    bool inherited = false;  // in a forked child, whose queue is its parent's: it reads none of it
    bool unavailable = false;
    bool forced_unindexed = false;
    std::map<int, NameIndex> by_watch;  // watch descriptor -> index
    std::vector<Census> censuses;
    size_t names = 0;  // in all indexes
    uint64_t uses = 0;
    long answered = 0;
    long reads = 0;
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

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int64_t nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// ---- Indexes kept by change notification ----

// Forgets the index of a watch; the watch itself stays.
void forget_index(IndexTable& indexes, int watch) {
    auto found = indexes.by_watch.find(watch);
    if (found == indexes.by_watch.end())
        return;
    indexes.names -= found->second.names.size;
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
        index.names.insert(folded_hash(name));
        ++indexes.names;
        if (indexes.names > kNameLimit)
            drop_index(indexes, event.wd);
    } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) && !name.empty()) {
        size_t before = index.names.size;
        index.names.erase(folded_hash(name));
        indexes.names -= before - index.names.size;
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

// Makes room for another index of `names` names by dropping the least recently used.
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

// The watch of the directory's index, -1 when it has none.
int watch_of(const IndexTable& indexes, const std::string& host_directory) {
    for (const auto& [watch, index] : indexes.by_watch)
        if (index.host_directory == host_directory)
            return watch;
    return -1;
}

// ---- Censuses of full reads ----

Census* census_of(IndexTable& indexes, const std::string& host_directory) {
    for (Census& census : indexes.censuses)
        if (census.host_directory == host_directory)
            return &census;
    return nullptr;
}

void drop_census(IndexTable& indexes, const std::string& host_directory) {
    auto& all = indexes.censuses;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const Census& c) { return c.host_directory == host_directory; }),
              all.end());
}

void keep_census(IndexTable& indexes, Census census) {
    drop_census(indexes, census.host_directory);
    auto& all = indexes.censuses;
    if (all.size() >= kCensusLimit)
        all.erase(std::min_element(all.begin(), all.end(), [](const Census& a, const Census& b) {
            return a.last_use < b.last_use;
        }));
    census.last_use = ++indexes.uses;
    all.push_back(std::move(census));
}

// ---- Reading a directory ----

// The best spelling of name seen so far: the exact one, otherwise the first match in byte order.
struct BestMatch {
    const std::string& name;
    std::string best;
    bool exact = false;

    void offer(const std::string& candidate) {
        if (exact || !equal_ignoring_case(candidate, name))
            return;
        if (candidate == name) {
            exact = true;
            best = candidate;
        } else if (best.empty() || candidate < best) {
            best = candidate;
        }
    }
};

using NameVisitor = std::function<void(const std::string&)>;

// Gives every name of the open directory to visit, and puts it into names while they number at
// most `room`. False on a read error. Takes over the handle.
bool read_names(int handle, const NameVisitor& visit, NameHashes& names, size_t room,
                bool& counted) {
    DIR* directory = fdopendir(handle);
    if (directory == nullptr) {
        close(handle);
        return false;
    }
    ++table().reads;
    counted = true;
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        visit(name);
        if (!counted)
            continue;
        if (names.size >= room) {
            counted = false;
            names = NameHashes{};
            continue;
        }
        names.insert(folded_hash(name));
    }
    bool complete = errno == 0;
    closedir(directory);
    return complete;
}

// Reads the directory after setting the watch on its open handle, so that the watch is on the very
// directory read, and keeps the index when the names fit. False when it could not be read.
bool read_into_index(IndexTable& indexes, const std::string& host_directory, int handle,
                     const struct stat& opened, const NameVisitor& visit) {
    std::string handle_path = "/proc/self/fd/" + std::to_string(handle);
    int watch = inotify_add_watch(indexes.notify, handle_path.c_str(), kWatchedEvents);
    if (watch < 0) {
        close(handle);
        return false;
    }
    forget_index(indexes, watch);  // the same directory reached by another path
    NameIndex index;
    index.host_directory = host_directory;
    index.device = opened.st_dev;
    index.inode = opened.st_ino;
    bool counted = false;
    bool complete = read_names(handle, visit, index.names, kNameLimit, counted);
    if (!complete || !counted) {
        inotify_rm_watch(indexes.notify, watch);
        return complete;
    }
    make_room(indexes, index.names.size);
    indexes.names += index.names.size;
    index.last_use = ++indexes.uses;
    indexes.by_watch[watch] = std::move(index);
    // Changes made while the directory was read.
    apply_queued_events(indexes);
    return true;
}

// Reads the directory and keeps a census of it when the read can be trusted to stand for the
// directory as long as its times stay. False when it could not be read.
bool read_into_census(IndexTable& indexes, const std::string& host_directory, int handle,
                      const struct stat& opened, const NameVisitor& visit) {
    timespec started{};
    clock_gettime(CLOCK_REALTIME, &started);
    int64_t tick = on_local_disk(handle) ? kLocalTickNanoseconds : kOtherTickNanoseconds;
    int duplicate = dup(handle);
    Census census;
    census.host_directory = host_directory;
    census.device = opened.st_dev;
    census.inode = opened.st_ino;
    census.modified = opened.st_mtim;
    census.changed = opened.st_ctim;
    bool counted = false;
    bool complete = read_names(handle, visit, census.names, kNameLimit, counted);
    struct stat after;
    bool unchanged = duplicate >= 0 && fstat(duplicate, &after) == 0 &&
                     same_time(after.st_mtim, opened.st_mtim) &&
                     same_time(after.st_ctim, opened.st_ctim);
    if (duplicate >= 0)
        close(duplicate);
    int64_t last_change = std::max(nanoseconds(opened.st_mtim), nanoseconds(opened.st_ctim));
    if (complete && counted && unchanged && last_change + tick <= nanoseconds(started))
        keep_census(indexes, std::move(census));
    else
        drop_census(indexes, host_directory);
    return complete;
}

}  // namespace

bool count_matching_names(const std::string& host_directory, const std::string& name,
                          NameCount& count) {
    IndexTable& indexes = table();
    size_t matches = 0;
    if (!indexes.forced_unindexed && watch_of(indexes, host_directory) >= 0) {
        // The path is looked at first: the events read after it cover every change made since.
        struct stat identity;
        if (!ready(indexes) || stat(host_directory.c_str(), &identity) != 0 ||
            !S_ISDIR(identity.st_mode) || !apply_queued_events(indexes))
            return false;
        int watch = watch_of(indexes, host_directory);
        if (watch < 0)
            return false;
        NameIndex& index = indexes.by_watch[watch];
        if (index.device != identity.st_dev || index.inode != identity.st_ino) {
            drop_index(indexes, watch);  // the path names another directory now
            return false;
        }
        index.last_use = ++indexes.uses;
        matches = index.names.count(folded_hash(name));
    } else if (Census* census = census_of(indexes, host_directory)) {
        struct stat now;
        if (stat(host_directory.c_str(), &now) != 0 || now.st_dev != census->device ||
            now.st_ino != census->inode || !same_time(now.st_mtim, census->modified) ||
            !same_time(now.st_ctim, census->changed)) {
            drop_census(indexes, host_directory);
            return false;
        }
        census->last_use = ++indexes.uses;
        matches = census->names.count(folded_hash(name));
    } else {
        return false;
    }
    ++indexes.answered;
    count = matches == 0 ? NameCount::none : matches == 1 ? NameCount::one : NameCount::several;
    return true;
}

bool read_directory_names(const std::string& host_directory,
                          const std::function<void(const std::string& name)>& visit) {
    IndexTable& indexes = table();
    int handle = open(host_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    struct stat opened;
    if (fstat(handle, &opened) != 0) {
        close(handle);
        return false;
    }
    bool indexed = !indexes.forced_unindexed && on_local_disk(handle) && ready(indexes) &&
                   apply_queued_events(indexes);
    return indexed ? read_into_index(indexes, host_directory, handle, opened, visit)
                   : read_into_census(indexes, host_directory, handle, opened, visit);
}

bool read_host_name(const std::string& host_directory, const std::string& name,
                    std::string& found) {
    found.clear();
    BestMatch best{name, "", false};
    if (!read_directory_names(host_directory,
                              [&](const std::string& candidate) { best.offer(candidate); }))
        return false;
    found = best.best;
    return true;
}

void drop_name_indexes() {
    IndexTable& indexes = table();
    if (indexes.notify >= 0 && !indexes.inherited)
        drop_all(indexes);
    indexes.censuses.clear();
}

bool may_be_indexed(const std::string& host_directory) {
    struct statfs status;
    return !table().forced_unindexed && statfs(host_directory.c_str(), &status) == 0 &&
           local_file_system(status);
}

long indexed_lookup_count() {
    return table().answered;
}

long directory_read_count() {
    return table().reads;
}

void force_unindexed_lookups(bool forced) {
    IndexTable& indexes = table();
    indexes.forced_unindexed = forced;
    drop_name_indexes();
}

bool on_local_disk(int handle) {
    struct statfs status;
    return fstatfs(handle, &status) == 0 && local_file_system(status);
}
