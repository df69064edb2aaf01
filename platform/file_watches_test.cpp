/*
 * Takes one watch on a scratch file through a table of changes and holds each to the same cycle:
 * reported, still reported when asked again, quiet once marked seen. The cases run in order on the
 * same file and watch, so the mark at the end of one gives the next its clean start. The removal
 * and the missing watch are checked last, as neither can be followed by another case.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/dos.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// What a watch must see for a caller to keep what it knows of a file: every change by any other
// handle, until the caller marks the file seen; reads change nothing.
TEST(FileWatch, SeesEveryChangeByAnotherHandleUntilMarkedSeen) {
    ScratchBbs bbs;
    bbs.start();
    const fs::path file = bbs.data() / "FNEWS.DIR";
    bbs.write(file, "0123456789");
    DosFile watched = dos_open_read_write("C:\\BBS\\DATA\\FNEWS.DIR");
    ASSERT_NE(watched, kNoFile);
    const DosWatch watch = dos_watch_file(watched);
    ASSERT_NE(watch, kNoWatch) << "the scratch tree lies on a local disk";
    EXPECT_FALSE(dos_file_changed(watch));
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a write", [&] { std::ofstream(file, std::ios::in | std::ios::out) << "x"; }},
        {"a cut", [&] { fs::resize_file(file, 4); }},
        {"an append", [&] { std::ofstream(file, std::ios::app) << "more"; }},
        {"its mode", [&] { chmod(file.c_str(), 0600); }},
        {"its own handle's write", [&] { ASSERT_EQ(dos_write(watched, "y", 1), 1); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(dos_file_changed(watch));
        EXPECT_TRUE(dos_file_changed(watch)) << "a change stays seen until marked";
        dos_mark_file_seen(watch);
        EXPECT_FALSE(dos_file_changed(watch));
        EXPECT_EQ(bbs.read(file).empty(), false);
        EXPECT_FALSE(dos_file_changed(watch)) << "reading changes nothing";
    }
    // The watched handle is still open, so the inode outlives its name; the kernel reports the
    // lost link as IN_ATTRIB, and IN_DELETE_SELF would come only after the close.
    fs::remove(file);
    EXPECT_TRUE(dos_file_changed(watch)) << "removed";
    dos_stop_watch(watch);
    dos_close(watched);
    EXPECT_TRUE(dos_file_changed(kNoWatch));
}

}  // namespace
