// The program's only door to the operating system: DOS-shaped file, directory, drive, process,
// clock and console services, carried out on a Linux host.
//
// Drives: DOS_DRIVE_<L> (L = A..Z) maps drive L to a host directory; drive C is "/" when no
// variable names it; an unmapped drive does not exist. Paths take the DOS forms "L:\A\B",
// "\A\B" (current drive), "A\B" (current directory), "L:A" (drive L's current directory); "\" and
// "/" both separate; ".." never climbs above a drive's root. Every existing component is found
// case-insensitively (ASCII letters): an exact spelling wins, else the first match in byte order
// of the host names. Every call sees the directories as they are now, never an older view (the
// mailer adds files while the program runs). A file that does not exist yet is created under its
// lower-cased name; an existing one keeps the name it has.
//
// Every function here counts as one file operation for the operation hook (see
// platform/operation_hook.h) unless its comment says otherwise. No function prints anything. A
// file operation that fails keeps the system's reason for dos_last_error_text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- Start-up -----------------------------------------------------------------------------------

// Reads the DOS_DRIVE_<L> variables and the process's working directory: the current drive is the
// one whose host directory is the longest prefix of the working directory, and its current
// directory is the rest (every other drive starts at its root). When no drive holds the working
// directory, drive C at its root is current. Not a file operation.
void dos_start();

// ---- Files --------------------------------------------------------------------------------------

// A handle to an open file; kNoFile (-1) means "not open". Handles are closed by dos_close only.
using DosFile = int;
constexpr DosFile kNoFile = -1;

// Opens an existing regular file (never a directory, device or symbolic link target outside the
// rules above) read-only. Returns kNoFile when the file is missing, the drive is unmapped or the
// open fails.
DosFile dos_open_read(const std::string& path);

// Opens an existing regular file for reading and writing. kNoFile as for dos_open_read.
DosFile dos_open_read_write(const std::string& path);

// Creates a new file for reading and writing; kNoFile when a file of that name (in any case)
// already exists, also when another process creates it in the same moment (O_EXCL).
DosFile dos_create_new(const std::string& path);

// Opens an existing regular file read-only, refusing a symbolic link at the last component
// (O_NOFOLLOW) and anything that is not a regular file. kNoFile otherwise.
DosFile dos_open_read_no_link(const std::string& path);

// Reads up to size bytes at the file position. Returns the count read (0 at end of file) or -1 on
// an error. Retries on EINTR; a short read happens only at end of file.
long dos_read(DosFile file, void* buffer, size_t size);

// Reads up to size bytes at offset without moving the file position (pread): the count read (less
// only at end of file) or -1 on an error. Counts as a read for the operation hook.
long dos_read_at(DosFile file, int64_t offset, void* buffer, size_t size);

// Writes all size bytes at the file position. Returns size, or -1 on an error (some bytes may have
// been written).
long dos_write(DosFile file, const void* buffer, size_t size);

// Moves the file position to an absolute offset. False on an error.
bool dos_seek(DosFile file, int64_t offset);

// The file's length in bytes, or -1 on an error.
int64_t dos_file_length(DosFile file);

// Cuts (or extends with zero bytes) the file to length. False on an error.
bool dos_set_length(DosFile file, int64_t length);

// Flushes the file's data to the disk (fsync). False on an error.
bool dos_flush(DosFile file);

// Closes the handle. False when closing reported an error (for instance a delayed write error);
// the handle is released in every case.
bool dos_close(DosFile file);

// Removes one file. True when the file is gone afterwards, including when it never existed; false
// when it exists and could not be removed. Never removes a directory.
bool dos_delete(const std::string& path);

// Renames a file, replacing an existing destination file (found case-insensitively, keeping its
// spelling; otherwise the new name is lower case). Both names on one drive. False on an error.
bool dos_rename(const std::string& from, const std::string& to);

// Makes a new name for an existing regular file (a hard link); the new name must not exist in any
// case. False when it exists, when the two lie on different file systems, or on any error: the
// caller then copies the data.
bool dos_link(const std::string& existing, const std::string& new_name);

// Flushes a directory's names (so that a rename or creation in it survives a power loss); "" is
// the current directory, "L:" drive L's. False when it does not exist or on an error.
bool dos_flush_directory(const std::string& directory);

// Flushes the directory that holds path (dos_flush_directory of its directory part). False as
// for dos_flush_directory.
bool dos_flush_directory_of(const std::string& path);

// ---- Sources taken by descriptor ---------------------------------------------------------------

// What a source is, told by the file itself (never by a name that may lead elsewhere meanwhile).
enum class DosFileKind { missing, regular, directory, link, other };
struct DosSourceIdentity {
    DosFileKind kind = DosFileKind::missing;
    int64_t size = -1;  // bytes, in full (no 32-bit cut)
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t link_count = 0;  // names the file has; more than 1: it is also known elsewhere
    unsigned mode = 0;        // permission bits (07777)
    unsigned owner = 0;       // user id
};

// Opens a source once, read-only, without following a symbolic link at its last component, and
// gives the identity of the file opened (fstat of the handle). kNoFile when it is missing
// (ENOENT), a symbolic link (ELOOP), a directory (EISDIR), anything else that is no regular file
// (ENOTSUP; a FIFO does not block the open) or cannot be opened; identity then tells, as far as a
// look at the name shows, what is there (kind missing when nothing). That one handle serves every
// check and the placement, so that what was checked is what is placed.
DosFile dos_open_source(const std::string& path, DosSourceIdentity& identity);
// The same, giving also found_path: path with its last component as the name opened (or refused)
// is spelled on the host, as dos_found_spelling gives it but with no look of its own; path as
// given when there is nothing of that name.
DosFile dos_open_source(const std::string& path, DosSourceIdentity& identity,
                        std::string& found_path);

// dos_open_read, telling also what the open found: found_path is path with its last component as
// the name opened is spelled on the host (dos_found_spelling's answer, with no look of its own;
// path as given when no name was found), identity the file opened (fstat of the handle; kind
// missing when none was opened).
DosFile dos_open_read(const std::string& path, std::string& found_path,
                      DosSourceIdentity& identity);

// Gives the file open as source another name: a hard link of exactly that file, even when its
// old name has meanwhile been removed or made to lead elsewhere (linked through /proc/self/fd,
// which needs no privilege). False when the new name exists in any spelling (EEXIST), lies on
// another file system (EXDEV), the file has no name left (ENOENT), the system refuses (EPERM,
// for instance a file of another user under fs.protected_hardlinks) or on any error: the caller
// then copies. A new name is lower-cased like a new file's.
bool dos_link_handle(DosFile source, const std::string& new_name);

// Copies the file open as source, from offset 0 to its end (its file position untouched), into a
// new file (O_EXCL) and flushes that: the count of bytes copied, or -1 on an error, the new file
// then removed. The copy's permission bits are the source's read and write bits, narrowed by the
// umask: never readable by anyone the source is not readable by.
int64_t dos_copy_handle(DosFile source, const std::string& new_name);

// The identity of what a name holds, not following a symbolic link at its last component (a link
// is kind link). False (identity kind missing) when nothing has that name or it cannot be looked
// at.
bool dos_path_identity(const std::string& path, DosSourceIdentity& identity);

// Whether the name (not followed) is the very file open as file: a regular file with the same
// device and inode. False also when the name is missing or on an error.
bool dos_same_file(DosFile file, const std::string& path);

// The DOS attributes of the file open as file, as a search sees them on a name of it, whatever its
// names lead to now: kDosHidden and kDosSystem from user.DOSATTRIB (none when it cannot be read),
// kDosReadOnly when its mode lets no one write it. False on an error.
bool dos_open_file_attributes(DosFile file, unsigned& attributes);

// ---- Reasons of failures (not file operations) --------------------------------------------------

// The system's words for the reason the last failing file operation of this thread (or log call,
// or dos_enter_host_directory) failed
// (strerror of its errno: "No such file or directory", "Permission denied", "Read-only file
// system", "No space left on device"; an injected fault is "Input/output error"). "" when none has
// failed since the start. A successful operation does not clear it: ask right after the failure.
std::string dos_last_error_text();

// Flushes the data of every file on the file system that holds path's directory (syncfs): one
// flush for many files placed at once, data a mailer never flushed included. Names are not counted
// as flushed by it (dos_flush_directory does that). False on an error.
bool dos_flush_file_system(const std::string& path);

// Modification time of a file in seconds since 1970, or -1 when it cannot be found.
int64_t dos_file_time(const std::string& path);

// Inode change time (the arrival of a file moved or linked into place) in seconds since 1970, or
// -1 when it cannot be found.
int64_t dos_file_change_time(const std::string& path);

// Opens a regular file for reading and writing, creating it (empty, read and write permission)
// when absent under its last component spelled exactly as given; an existing one of any spelling
// is opened as found. kNoFile when the directory does not exist or the open fails.
DosFile dos_open_or_create_as_spelled(const std::string& path);

// ---- Replacing a file's contents as a whole -----------------------------------------------------

// Starts a new version of path: creates a uniquely named temporary ".kestran-<pid>-<n>.tmp"
// (O_EXCL) in the directory of path's final target (symbolic links followed, also chains), with
// the target's permission bits and, where the process may set them, its owner and group (a missing
// target: the mode a new file gets, and the last component spelled exactly as given). Write the
// new contents through the handle. kNoFile on failure.
DosFile dos_begin_replacement(const std::string& path);

// Flushes and closes the temporary, renames it over the target (a symbolic link at path stays a
// link) and flushes the target's directory. True once the new version is durably in place. On a
// failure before the rename the temporary is removed and the target is as it was; a failed
// directory flush after it leaves the new version in place, not known to be durable.
bool dos_commit_replacement(DosFile file);

// Closes and removes the temporary; the target is untouched.
void dos_abandon_replacement(DosFile file);

// Removes the temporaries of dos_begin_replacement's form left in a directory (a DOS path) by runs
// that died; the caller holds the directory's lock, so none of another run is in use (this
// process's own open ones are kept). Returns how many were removed, -1 when the directory cannot
// be read.
int dos_remove_stale_replacements(const std::string& directory);

// ---- Private scratch directories ----------------------------------------------------------------

// Removes the directory and everything below it, never following a symbolic link (a link is
// removed as a link; a link given as path is removed itself). True when it is gone afterwards,
// also when it never existed; false when something stays or path names some other kind of file.
bool dos_remove_directory_tree(const std::string& path);

// Makes a new, empty directory of a unique name "kestran-XXXXXX" (six letters or digits) with mode
// 0700 inside parent (a DOS path), never reusing a name that exists, so that no leftover of
// another run or user blocks it. The DOS path of the new directory, or "" when parent is missing,
// no directory, or the directory cannot be made. dos_remove_directory_tree removes it afterwards.
std::string dos_make_scratch_directory(const std::string& parent);

// Removes a scratch directory that dos_make_scratch_directory made, cheaply when it holds only
// names a program was asked to write there: each of names (as given, in upper and in lower case)
// is removed, then the directory; when something else stays in it, all it holds is removed as
// dos_remove_directory_tree does. True when it is gone afterwards, also when it never existed.
bool dos_remove_scratch_directory(const std::string& path, const std::vector<std::string>& names);

// Removes the scratch directories ("kestran-XXXXXX", and the fixed "KESTRAN.TMP" of earlier
// versions, in any spelling) that runs of this user which died left in directory, with all they
// hold; the caller holds the directory's lock, so none is in use. Another user's, or any that
// cannot be removed, stays where it is (no later scratch directory needs its name). Returns how
// many were removed, -1 when the directory cannot be read.
int dos_remove_stale_scratch_directories(const std::string& directory);

// The DOS path of the system's directory for temporary files ($TMPDIR when it is an absolute
// path to a directory, else /tmp), mapped as dos_path_of_host_path maps it; "" when it does not
// exist. Not a file operation.
std::string dos_temporary_directory();

// ---- Directory locks (not file operations) ------------------------------------------------------

// Exclusive locks held on directories: one descriptor per directory, in the order taken.
struct DosDirectoryLock {
    std::vector<int> descriptors;
};
enum class DosLockResult { locked, timed_out, failed, interrupted };

// Takes an exclusive lock (flock on a read-only descriptor of the directory itself; no lock file)
// on each directory (DOS paths), in one fixed order (device, inode), each directory once however
// often or however spelled, so two runs never deadlock. While another process holds one, calls
// on_wait once and polls with short real sleeps up to timeout_seconds in all; then releases what
// it took and returns timed_out; as soon as dos_termination_signal reports a signal, interrupted
// (nothing held). failed (nothing held, the reason kept for dos_last_error_text) when a directory
// cannot be opened or locked. The
// operating system releases the locks when the process ends; children never inherit them. Locks
// that lock held before are released first.
DosLockResult dos_lock_directories(const std::vector<std::string>& paths, int timeout_seconds,
                                   const std::function<void()>& on_wait, DosDirectoryLock& lock);

// Releases every lock held in lock and empties it.
void dos_unlock_directories(DosDirectoryLock& lock);

// ---- Locks on open files, the host's way --------------------------------------------------------

// The host BBS guards each of its binary files with a blocking flock (exclusive, also to read) for
// as long as it has the file open; it never uses fcntl locks. A flock is held by the open file, so
// two opens of one file in this process exclude each other too.
enum class DosFileLockKind { shared, exclusive };

// Takes a flock of kind on the open file, waiting while another open file holds a conflicting one:
// polls with short real sleeps up to timeout_seconds (timed_out), ends the wait as soon as
// dos_termination_signal reports a signal (interrupted), failed when the file cannot be locked
// (the reason in dos_last_error_text). A file operation (lock_file), so tests can make it fail.
DosLockResult dos_lock_file(DosFile file, DosFileLockKind kind, int timeout_seconds);

// Releases the flock the open file holds, if any; closing the file releases it too.
void dos_unlock_file(DosFile file);

// ---- Text files (DOS text mode) -----------------------------------------------------------------

// Reads an open file as DOS text: every carriage return is dropped and a byte 26 ends the file.
// The stream does its own buffering; it does not own the handle.
struct DosTextStream {
    DosFile file = kNoFile;
    std::vector<char> buffer;
    size_t position = 0;
    bool at_end = false;
    bool failed = false;  // a read error ended the text: what was read is not the whole file
    bool file_read_whole = false;  // every byte of the file has been read (past a byte 26 too)
    // Given every block as it is read from the file, before any text rule applies, in file order:
    // lets a caller take a checksum of exactly the bytes it parsed without reading them again.
    std::function<void(const char* bytes, size_t count)> on_read;
};

// Like fgets: reads the text up to and including the next line end, at most size - 1 bytes, and
// ends it with NUL. CR LF and a CR alone end a line as LF does and come out as one LF. Returns
// false when nothing is left or on a read error (failed is then set); size must be >= 2. A NUL byte
// in the file is kept in the piece (the caller sees the piece end there).
bool dos_read_text_piece(DosTextStream& stream, char* piece, size_t size);
// The same, also giving the piece's length (NUL bytes in it included, the terminator not).
bool dos_read_text_piece(DosTextStream& stream, char* piece, size_t size, size_t& length);

// ---- Directory search ---------------------------------------------------------------------------

// Attribute bits as DOS knows them.
constexpr unsigned kDosReadOnly = 0x01;
constexpr unsigned kDosHidden = 0x02;
constexpr unsigned kDosSystem = 0x04;
constexpr unsigned kDosArchive = 0x20;

struct DosDirectoryEntry {
    std::string name;     // dos_find: the 8.3 name in upper case; dos_list_files: as on the host
    unsigned attributes;  // kDosReadOnly, kDosHidden
    int64_t size;
    int64_t modified;  // seconds since 1970
};

// Searches for a pattern ("L:\DIR\*.TIC"): takes a snapshot of the directory, and returns the
// matches sorted by name. Only regular files whose names are valid 8.3 names are seen (base 1-8,
// extension 0-3, at most one "."); symbolic links, directories, devices and sockets never match.
// Hidden files (user.DOSATTRIB bit 0x02) match only when attributes holds kDosHidden; system files
// (bit 0x04) never match. Wildcards follow DOS: "*" fills the rest of its 8- or 3-field with "?",
// "?" also matches the blank padding. A missing directory or unmapped drive gives no matches.
std::vector<DosDirectoryEntry> dos_find(const std::string& pattern, unsigned attributes);

// The same search taken in batches: of the matches dos_find gives, those whose name sorts after
// `after` ("" for the first batch), at most limit of them, in the same order. Memory is bounded by
// limit however many names the directory holds; each batch reads the directory anew.
std::vector<DosDirectoryEntry> dos_find_after(const std::string& pattern, unsigned attributes,
                                              const std::string& after, size_t limit);

// A batch of the search and, from the same one read of the directory, what else the caller looks
// for there, so that a crowded directory is read once where it would be read for each.
struct DosSearchBatch {
    std::vector<DosDirectoryEntry> found;  // as dos_find_after gives them
    bool complete = false;                 // no match after `after` was left out for the limit
    // The regular files whose names are no 8.3 names and that long_name_wanted accepts, named as
    // the host spells them, in byte order; hidden and system files as for found.
    std::vector<DosDirectoryEntry> long_names;
};
// dos_find_after with the batch's completeness and the long names; a missing directory or
// unmapped drive gives an empty, incomplete batch.
DosSearchBatch dos_find_batch(const std::string& pattern, unsigned attributes,
                              const std::string& after, size_t limit,
                              const std::function<bool(const std::string& name)>& long_name_wanted);

// Lists the regular files of a directory (a DOS path) under their names as the host spells them,
// long names included (what a mailer stores as "GAME01.ZIP.1"), sorted in byte order; a name
// that no DOS path can spell (one holding a backslash) is left out. Hidden and system files as
// for dos_find, and the same snapshot of the directory. False, and no entries, when the directory
// is missing, the drive unmapped or the directory cannot be read whole.
bool dos_list_files(const std::string& directory, unsigned attributes,
                    std::vector<DosDirectoryEntry>& entries);
// The same, only the names for which wanted is true (it sees each name before the file is looked
// at, so the files left out cost neither memory nor a look).
bool dos_list_files(const std::string& directory, unsigned attributes,
                    const std::function<bool(const std::string& name)>& wanted,
                    std::vector<DosDirectoryEntry>& entries);

// ---- Drives and current directories (not file operations) ---------------------------------------

// The current drive, 0 for A.
int dos_current_drive();

// Makes drive (0 for A) current. False, and nothing changes, when the drive is not mapped.
bool dos_set_current_drive(int drive);

// The current directory of a drive (0 for A) without drive and leading backslash, components as
// spelled on the host, joined by backslashes ("" at the root). Empty for an unmapped drive.
std::string dos_current_directory(int drive);

// The current directory of the current drive as a full DOS path ending in a backslash: "C:\BBS\",
// or "D:\" at the root.
std::string dos_current_path();

// Changes the current directory of the path's drive (the current drive when it names none); the
// current drive itself is not changed. False, and nothing changes, when the directory does not
// exist.
bool dos_change_directory(const std::string& path);

// The host path a DOS path stands for (existing components in their host spelling, a missing last
// component lower-cased), or "" when the drive is unmapped or a directory on the way is missing.
std::string dos_host_path(const std::string& path);

// The path with its last component as the existing entry of that name is spelled on the host, so
// that later calls given the result find it at their first look; the path as given when nothing of
// that name exists or it names a directory by a trailing separator. Not a file operation.
std::string dos_found_spelling(const std::string& path);

// ---- Programs -----------------------------------------------------------------------------------

struct DosRunLimits {
    std::string directory;            // DOS path of the working directory; "" = the current one
    int timeout_seconds = 60;         // then the child's whole process group is ended
    int64_t max_file_size = 1 << 20;  // RLIMIT_FSIZE of the child
    size_t max_output = 64 * 1024;    // captured bytes kept (the rest is read and dropped)
};
struct DosRunResult {
    bool started = false;  // false: no program found, or it could not start
    int status = -1;       // exit status, -1 when it died of a signal or did not start
    bool timed_out = false;
    bool interrupted = false;  // ended (or not started) because a termination signal came
    std::string output;        // standard output and standard error together, as written
};

// Runs a program with an argument vector (never through a shell), with the same environment, in
// limits.directory, and waits for it. A name with a directory part ("/" or "\") is looked for
// only there, as a DOS path; any other name in each PATH directory (split at ":", empty elements
// skipped), never in the current directory: a name without extension as it is, then with ".COM",
// then ".EXE"; a name with an extension only in that form; each found case-insensitively. Only an
// executable regular file runs. Standard input comes from /dev/null, standard output and error
// are captured in one pipe; it runs in a session of its own (no controlling terminal) with its
// file size limited. At the deadline, or as soon as dos_termination_signal reports a signal
// (interrupted), the process group gets SIGTERM, after a short grace SIGKILL. Nothing the program
// started outlives the call: the first call makes this process a child subreaper, and once the
// program has ended every process that became a child of this one during the call (what the
// program left running, in its group or in a session of its own) is killed and reaped, round
// after round, until none is left; children this process had before the call are left alone.
// With a termination signal recorded before the call nothing starts (interrupted). status is the
// exit status, -1 when it died of a signal or did not start. One file operation (an injected
// fault: not started).
DosRunResult dos_run_limited(const std::string& program, const std::vector<std::string>& arguments,
                             const DosRunLimits& limits);

// ---- Watches on a file's content (not file operations) ----------------------------------------

// A watch on one open file, so that what a caller learned of the file can be kept between its
// uses instead of read again. Only on local disk file systems, where every change by any process
// passes through this kernel, which queues its event before the call that made it returns.
using DosWatch = int;
constexpr DosWatch kNoWatch = -1;

// Starts watching the file open as file (that very file, whatever its path is now); kNoWatch
// where changes can bypass this kernel (network and layered file systems) or no watch can be set.
DosWatch dos_watch_file(DosFile file);

// Whether anything changed the file since the watch began or was last marked seen: a write, a
// cut, a change of its attributes or links, its removal or move. True for kNoWatch and when
// changes may have been missed (the queue overflowed, the watch was lost).
bool dos_file_changed(DosWatch watch);

// Forgets the changes made so far: the caller's own, made while it held the file's lock.
void dos_mark_file_seen(DosWatch watch);

// Ends the watch (nothing for kNoWatch).
void dos_stop_watch(DosWatch watch);

// ---- Memory bound (not a file operation) -------------------------------------------------------

// What dos_bound_memory set, for dos_lift_memory_bound to put back.
struct DosMemoryBound {
    bool set = false;
    uint64_t saved_limit = 0;  // the address-space limit found (RLIM_INFINITY for none)
    uint64_t hard_limit = 0;   // and its ceiling, unchanged
};

// Lets this process take at most growth_bytes more address space than it holds now, until the
// bound is lifted: an allocation past it fails (malloc gives null, ENOMEM) where it would otherwise
// succeed. It is for a library that sizes its buffers by what an untrusted file declares; the
// process is single-threaded while it holds. A lower limit already in force is kept. Not set (set
// false) when the process cannot tell its own size.
DosMemoryBound dos_bound_memory(int64_t growth_bytes);

// Puts back the limit dos_bound_memory found; nothing when it set none.
void dos_lift_memory_bound(DosMemoryBound& bound);

// ---- Termination signals (not file operations) --------------------------------------------------

// Installs handlers for SIGTERM, SIGINT and SIGHUP that only record the first such signal to come
// (async-signal-safe), in place of ending the process, so that the program can stop where it can
// and end with the signal's status; interrupted system calls are restarted (or retried by this
// layer). Calling it again keeps the handlers found at the first call for the release. It takes
// SIGHUP over from dos_console_start's ignoring it when called after that.
void dos_catch_termination_signals();

// The first termination signal recorded since the handlers were installed (SIGTERM, SIGINT or
// SIGHUP), 0 when none has come.
int dos_termination_signal();

// Puts back the handlers found when dos_catch_termination_signals was first called and forgets a
// recorded signal, for a caller that takes the signals over only for a while (the tests do; the
// program keeps them to its end and exits with 128 + the signal's number).
void dos_release_termination_signals();

// The signal's name as kill(1) spells it with its prefix ("SIGTERM"); "signal N" for a number
// without one here.
std::string dos_signal_name(int signal_number);

// ---- Clock and pauses (not file operations) -----------------------------------------------------

struct DosDate {
    int year;   // e.g. 2026
    int month;  // 1-12
    int day;    // 1-31
};

// Today's local date.
DosDate dos_today();

// Seconds since 1970-01-01 00:00 UTC.
int64_t dos_time();

// Pauses for whole seconds, but only when standard output is a terminal; a termination signal
// (dos_catch_termination_signals) ends the pause.
void dos_pause(int seconds);

// Waits whole seconds of real time, wherever standard output goes (a wait for another program to
// finish a file, not for a reader); a termination signal ends it. Tests replace it with the pauses.
void dos_wait(int seconds);

// ---- Console (not file operations) --------------------------------------------------------------

// Writes bytes of the DOS console stream (code page 437, ANSI sequences, CR LF line ends) to
// standard output, buffered. Bytes 0x80-0xFF become UTF-8 when the locale's character set is
// UTF-8 and pass unchanged otherwise; no newline translation.
void dos_console_write(const char* bytes, size_t size);

// Writes out buffered console output.
void dos_console_flush();

// ---- Console style (not file operations) --------------------------------------------------------

// The --color choice, as GNU tools have it.
enum class ConsoleColor { automatic, always, never };

// Chooses how the console stream reaches standard output and ignores SIGPIPE and SIGHUP for the
// whole process, so that a closed pipe or a hung-up terminal ends no run: output it cannot take is
// dropped. automatic: on a terminal the stream as it is, without colours when NO_COLOR is set (any
// value); elsewhere plain text: no escape sequences, LF line ends, UTF-8 whatever the locale.
// always: the stream exactly as a terminal gets it, to any output. never: as automatic, never with
// colours. Until it is called the stream goes out as it is.
void dos_console_start(ConsoleColor color);

// Whether screen controls (clear screen, cursor) reach the output: false for plain text.
bool dos_console_is_screen();

// Whether standard output is a terminal, where someone may be reading as the run goes (whatever
// --color makes of the stream: --color=always into a pipe is no terminal).
bool dos_output_is_terminal();

// ---- Log file (not file operations) -------------------------------------------------------------

// Opens a log for appending (O_APPEND: every write lands at the end, also when other runs write to
// it; created with read and write permission when absent; never truncated). A path starting with
// "/" is a Linux path, any other a DOS path. A log already open is closed first. False when it
// cannot be opened (its reason kept for dos_last_error_text).
bool dos_log_open(const std::string& path);

// Appends DOS bytes (code page 437, turned into UTF-8) to the open log in one write. False when no
// log is open or the write failed or was short (a short write's reason is "No space left on
// device").
bool dos_log_append(const std::string& bytes);

// Closes the log, if one is open.
void dos_log_close();

// Seconds since 1970 as local time in ISO 8601 with its offset from UTC,
// "2026-12-24T15:04:05+01:00" (TZ, or the system's zone).
std::string dos_iso_local_time(int64_t seconds);

// ---- Settings checks and the command line (not file operations) ---------------------------------

// Whether the DOS path names an existing directory, and whether this process may create files in
// it (write and search permission).
bool dos_directory_exists(const std::string& path);
bool dos_directory_writable(const std::string& path);

// Why this process, as the user it runs as, could not list the directory (a DOS path) and create,
// rename and remove files in it: "" when it can, otherwise the system's words for what stands in
// the way ("No such file or directory", "Not a directory", "Permission denied", "Read-only file
// system").
std::string dos_directory_access_problem(const std::string& path);

// Why this process could not read (or read and write in place) the existing file, a DOS path: ""
// when it can, and when nothing of that name exists (the caller asks about its directory then);
// otherwise the system's words ("Permission denied", "Read-only file system", "Is a directory").
enum class DosAccess { read, read_write };
std::string dos_file_access_problem(const std::string& path, DosAccess access);

// Why dos_log_open(path) would fail: "" when the log could be appended to (or created in its
// directory), otherwise the system's words.
std::string dos_log_problem(const std::string& path);

// Whether dos_run_limited would find the program: a name with a directory part there, any other
// along the program search path (absolute elements only), as it is, then with ".COM" and ".EXE",
// case-insensitively, an executable regular file.
bool dos_program_found(const std::string& program);

// The program search path when the environment has no PATH at all (cron, `env -i`, a unit).
constexpr const char* kDefaultProgramSearchPath = "/usr/local/bin:/usr/bin:/bin";

// What programs are looked for along: PATH, or kDefaultProgramSearchPath when it is unset (a PATH
// set to "" stays empty: no program is found along it).
std::string dos_program_search_path();

// Whether the environment gives PATH (also as ""): false when kDefaultProgramSearchPath stands in.
bool dos_program_search_path_given();

// Makes a Linux directory the process's working directory (before dos_start, for -C); relative
// DOS_DRIVE_<L> values are made absolute first, so that they name the same directories. False
// (its reason kept for dos_last_error_text) when it does not exist or cannot be entered.
bool dos_enter_host_directory(const std::string& host_directory);

// Writes text to standard error at once (usage errors).
void dos_error_write(const std::string& text);

// Writes DOS bytes to standard error at once, code page 437 turned into UTF-8 as the log has it.
void dos_error_write_dos_text(const std::string& dos_bytes);

// The DOS path of an existing Linux path (absolute, or relative to the process's working
// directory), so that a path a sysop types on Linux is read as that file whatever the drive map:
// on the mapped drive with the longest directory holding it, otherwise on a free drive letter that
// this call maps to "/". "" when the path does not exist on Linux.
std::string dos_path_of_host_path(const std::string& host_path);

// A DOS path as a Linux reader looks for it: its real path on disk (absolute, links resolved as far
// as it exists, a directory given with a trailing separator ending in "/"), followed by the DOS
// form in brackets when its drive is a DOS tree (mapped to a directory other than "/"):
// "/srv/bbs/data/fnews.dir [C:\BBS\DATA\FNEWS.DIR]". The path as given when its drive is unmapped
// or a directory on the way is missing.
std::string dos_reader_path(const std::string& dos_path);
