// File watches share one inotify handle of their own (the directory name indexes keep theirs):
// reading the queue marks each watch that had an event; an overflow marks every one.
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/dos.h"
#include "platform/name_index.h"

namespace {

constexpr uint32_t kWatchedEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

struct WatchTable {
    int notify = -1;
    bool inherited = false;  // in a forked child, whose queue is its parent's: it reads none of it
    bool unavailable = false;
    std::map<int, bool> changed;  // watch descriptor -> changed since marked seen
};

WatchTable& table() {
    static WatchTable watches;
    return watches;
}

void mark_inherited() {
    table().inherited = true;
}

// A forked child starts a queue of its own: the events of the parent's are the parent's to read.
void leave_inherited_queue(WatchTable& watches) {
    if (!watches.inherited)
        return;
    if (watches.notify >= 0)
        close(watches.notify);
    watches.notify = -1;
    watches.changed.clear();
    watches.inherited = false;
}

bool ready(WatchTable& watches) {
    leave_inherited_queue(watches);
    if (watches.notify < 0 && !watches.unavailable) {
        static const bool forks_noted = pthread_atfork(nullptr, nullptr, mark_inherited) == 0;
        watches.notify = forks_noted ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
        watches.unavailable = watches.notify < 0;
    }
    return watches.notify >= 0;
}

void mark_all_changed(WatchTable& watches) {
    for (auto& [watch, changed] : watches.changed)
        changed = true;
}

// Reads every queued event into the marks.
void read_queue(WatchTable& watches) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = read(watches.notify, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        if (count <= 0) {
            mark_all_changed(watches);
            return;
        }
        for (ssize_t offset = 0; offset < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->mask & IN_Q_OVERFLOW)
                mark_all_changed(watches);
            auto found = watches.changed.find(event->wd);
            if (found != watches.changed.end())
                found->second = true;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace

DosWatch dos_watch_file(DosFile file) {
    WatchTable& watches = table();
    if (file < 0 || !ready(watches) || !on_local_disk(file))
        return kNoWatch;
    read_queue(watches);
    const std::string handle_path = "/proc/self/fd/" + std::to_string(file);
    const int watch = inotify_add_watch(watches.notify, handle_path.c_str(), kWatchedEvents);
    if (watch < 0)
        return kNoWatch;
    watches.changed[watch] = false;
    return watch;
}

bool dos_file_changed(DosWatch watch) {
    WatchTable& watches = table();
    leave_inherited_queue(watches);
    if (watch < 0 || watches.notify < 0)
        return true;
    read_queue(watches);
    auto found = watches.changed.find(watch);
    return found == watches.changed.end() || found->second;
}

void dos_mark_file_seen(DosWatch watch) {
    WatchTable& watches = table();
    leave_inherited_queue(watches);
    if (watch < 0 || watches.notify < 0)
        return;
    read_queue(watches);
    auto found = watches.changed.find(watch);
    if (found != watches.changed.end())
        found->second = false;
}

void dos_stop_watch(DosWatch watch) {
    WatchTable& watches = table();
    leave_inherited_queue(watches);
    if (watch < 0 || watches.notify < 0 || watches.changed.erase(watch) == 0)
        return;
    inotify_rm_watch(watches.notify, watch);
}
