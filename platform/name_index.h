// Inside the platform layer: what names a directory holds, known without reading the whole
// directory for every case-insensitive lookup, so that a lookup in a crowded directory costs no
// more than one in an empty one. Two ways of knowing, both holding for each name only a 64-bit
// hash of its lower-cased spelling (eight bytes a name, whatever the directory holds):
//
// An index kept true by the kernel's change notification (inotify), on local disk file systems.
// On them every change to a directory's names (create, link, unlink, rename, by any process) goes
// through this kernel, which queues its event before the call that made the change returns; every
// answer first applies all queued events. The watch is set on the directory's open handle before
// it is read, so a name changed while it is read has an event queued after. An event the index
// cannot apply (the directory itself moved, deleted or unmounted, an unknown kind) drops that
// index; a lost event (queue overflow) or a failed read drops all of them. A count can come out
// too high (a name created while it was read, a rename over an existing name), never too low: the
// caller looks closer when a name that should be there is not.
//
// Elsewhere (network and layered file systems, emulator shares, where changes can bypass this
// kernel) a census of the last full read: trusted only while the directory's identity (device,
// inode) and both its change times (nanoseconds) are those seen before and after the read, and
// only when the read began at least one timestamp tick after the directory's last change, so that
// a change made in the same tick as the read cannot hide behind an unchanged time. The tick is
// taken as 20 ms on local disks (the kernel stamps times from a clock that lags by at most one
// timer tick) and 2 s elsewhere (FAT keeps 2-second times); this presumes that a file server's
// clock agrees with ours within that margin.
#pragma once

#include <functional>
#include <string>

// How many names match a name without regard to ASCII case.
enum class NameCount { none, one, several };

// Counts the names in host_directory that equal name without regard to ASCII case, as the
// directory is now. True when an index or a census vouches for the directory (one stat of it and,
// for an index, one read of the event queue); false when neither is at hand: the caller then calls
// read_host_name.
bool count_matching_names(const std::string& host_directory, const std::string& name,
                          NameCount& count);

// Reads the whole directory: found becomes the exact spelling when present, otherwise the first
// case-insensitive match in byte order, "" when none matches. Builds the directory's index or
// census from the same read where it can. False when the directory cannot be read.
bool read_host_name(const std::string& host_directory, const std::string& name, std::string& found);

// Reads the whole directory, giving every name to visit (in the order the directory gives them),
// and builds its index or census from the same read where it can. False when the directory cannot
// be read whole.
bool read_directory_names(const std::string& host_directory,
                          const std::function<void(const std::string& name)>& visit);

// Drops every index and census (the test start does, so each test starts from the directories
// themselves).
void drop_name_indexes();

// Whether the file or directory open as handle lies on a local disk file system (ext4, XFS,
// btrfs, tmpfs), where every change by any process passes through this kernel.
bool on_local_disk(int handle);

// Whether the directory lies on a file system whose changes the kernel always reports, so that it
// can be indexed (for tests).
bool may_be_indexed(const std::string& host_directory);

// Lookups answered by an index or a census since the process started (for tests).
long indexed_lookup_count();

// Whole-directory reads made by read_host_name since the process started (for tests).
long directory_read_count();

// Test hook: with forced set, no directory is indexed, as on file systems whose changes the kernel
// may not see; lookups then rest on censuses alone. The test start clears it.
void force_unindexed_lookups(bool forced);
