// Inside the platform layer: indexes of the names in a few directories, kept true by the kernel's
// change notification (inotify), so that a case-insensitive lookup that misses the exact spelling
// does not read the whole directory again each time.
//
// Why an answer is never stale: on a local disk file system every change to a directory's names
// (create, link, unlink, rename, mkdir, rmdir, by any process) goes through the kernel, which
// queues its event before the call that made the change returns; every lookup first reads all
// queued events and applies them. An index starts empty of doubt: the watch is set on the
// directory's open handle before the directory is read, so a name changed while it is read has an
// event queued after, and events set each name to its state after the change. An event the index
// cannot apply (the directory itself moved, deleted or unmounted, an unknown kind) drops that
// index; a lost event (queue overflow) or a failed read drops all of them. Each lookup checks that
// the path still names the indexed directory. Network and layered file systems, where changes can
// bypass this kernel, are never indexed; there, and whenever an index cannot be had, the caller
// reads the directory itself.
#pragma once

#include <string>

// Whether a lookup may build an index (reading the directory) or only use one already there.
enum class IndexUse { existing, new_or_existing };

// Looks name up in host_directory without regard to ASCII case. True when an index vouches for
// the directory as it is now: found is then the exact spelling when present, otherwise the first
// matching name in byte order, "" when none matches. False when no index can be had.
bool indexed_host_name(const std::string& host_directory, const std::string& name, IndexUse use,
                       std::string& found);

// Drops every index (the test start does, so each test starts from the directories themselves).
void drop_name_indexes();

// Whether the directory lies on a file system whose changes the kernel always reports, so that it
// can be indexed (for tests).
bool may_be_indexed(const std::string& host_directory);

// Lookups answered by an index since the process started (for tests).
long indexed_lookup_count();
