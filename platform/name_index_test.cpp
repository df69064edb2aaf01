// Name lookups: a lookup after a change made by another process sees the change, whatever the
// change, also when more changes come than the kernel's queue holds; and a lookup costs no whole
// read of the directory however many names it holds. Every test runs twice: with the change
// notification index where the file system allows it, and forced onto the censuses that serve the
// file systems that are never indexed.
#include "platform/name_index.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// Runs change in a child process and waits for it.
void in_other_process(const std::function<void()>& change) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        change();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void touch(const fs::path& path) {
    std::ofstream(path).put('x');
}

long max_queued_events() {
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    long events = 0;
    limit >> events;
    return events;
}

enum class Lookups { indexed_where_possible, census_only };

class NameIndex : public ::testing::TestWithParam<Lookups> {
  protected:
    void SetUp() override {
        tree.start();
        force_unindexed_lookups(census_only());
        fs::create_directories(in());
    }
    void TearDown() override { force_unindexed_lookups(false); }
    bool census_only() const { return GetParam() == Lookups::census_only; }
    fs::path in() const { return tree.import_dir(); }
    // A census is kept only from a read made a timestamp tick after the directory's last change.
    static void let_a_tick_pass() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }
    // Resolves the directories on the way once, so that what is counted after is the lookups in
    // the import directory alone.
    static void resolve_the_way() { dos_host_path("D:\\FIDO\\IN\\WAY.IN"); }
    // The host name a lookup of name finds, or "" when it finds none (a missing name would come
    // back lower-cased, which may well be a spelling that exists).
    std::string lookup(const std::string& name) const {
        std::string path = "D:\\FIDO\\IN\\" + name;
        if (dos_file_time(path) == -1)
            return "";
        return fs::path(dos_host_path(path)).filename().string();
    }
    ScratchBbs tree;
};

INSTANTIATE_TEST_SUITE_P(BothWays, NameIndex,
                         ::testing::Values(Lookups::indexed_where_possible, Lookups::census_only),
                         [](const auto& info) {
                             return info.param == Lookups::census_only ? "CensusOnly" : "Indexed";
                         });

}  // namespace

TEST_P(NameIndex, ChangesByAnotherProcessBetweenTwoLookupsAreSeen) {
    const struct {
        const char* what;
        std::vector<std::string> before;
        std::function<void(const fs::path&)> change;
        const char* name;  // looked up in neither its own nor its upper-case spelling
        const char* found;
    } cases[] = {
        {"added", {}, [](const fs::path& in) { touch(in / "Late.Zip"); }, "late.ZIP", "Late.Zip"},
        {"deleted",
         {"Gone.Zip"},
         [](const fs::path& in) { fs::remove(in / "Gone.Zip"); },
         "gone.ZIP",
         ""},
        {"renamed to another spelling",
         {"Moved.Zip"},
         [](const fs::path& in) { fs::rename(in / "Moved.Zip", in / "moved.zip"); },
         "moved.ZIP",
         "moved.zip"},
        {"a spelling first in byte order added",
         {"first.zip"},
         [](const fs::path& in) { touch(in / "First.zip"); },
         "first.ZIP",
         "First.zip"},
        {"the directory's parent replaced by another",
         {"Old.Zip"},
         [](const fs::path& in) {
             fs::rename(in.parent_path(), in.parent_path().string() + ".old");
             fs::create_directories(in);
             touch(in / "New.Zip");
         },
         "new.ZIP",
         "New.Zip"},
        {"more changes than the queue holds",
         {},
         [](const fs::path& in) {
             for (long i = 0; i < max_queued_events() + 100; ++i)
                 touch(in / ("f" + std::to_string(i)));
             touch(in / "Last.Zip");
         },
         "last.ZIP",
         "Last.Zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(in().parent_path().string() + ".old");
        fs::remove_all(in());
        fs::create_directories(in());
        for (const auto& name : c.before)
            touch(in() / name);
        let_a_tick_pass();
        std::string first = lookup(c.name);
        long answered = indexed_lookup_count();
        EXPECT_EQ(lookup("absent.ZIP"), "");
        EXPECT_GT(indexed_lookup_count(), answered) << "the first read vouches for the directory";
        in_other_process([&] { c.change(in()); });
        EXPECT_EQ(lookup(c.name), c.found) << "first lookup found '" << first << "'";
    }
}

// A forked copy of the program shares the parent's notification queue: what it does must not
// take the parent's events away.
TEST_P(NameIndex, AForkedCopyLeavesTheParentsEventsAlone) {
    touch(in() / "Here.Txt");
    EXPECT_EQ(lookup("here.TXT"), "Here.Txt");
    in_other_process([] {
        DosFile file = dos_create_new("D:\\FIDO\\IN\\CHILD.TXT");
        dos_close(file);
        dos_host_path("D:\\FIDO\\IN\\other.TXT");
    });
    EXPECT_EQ(lookup("child.TXT"), "child.txt");
}

TEST_P(NameIndex, ExactSpellingThenFirstInByteOrder) {
    touch(in() / "Mixed.Zip");
    touch(in() / "mixed.zip");
    touch(in() / "Other.Zip");
    let_a_tick_pass();
    EXPECT_EQ(lookup("mixed.ZIP"), "Mixed.Zip") << "first in byte order";
    EXPECT_EQ(lookup("mixed.zip"), "mixed.zip") << "the exact spelling wins";
    EXPECT_EQ(lookup("other.zip"), "Other.Zip") << "the one spelling, neither upper nor lower";
    EXPECT_EQ(lookup("absent.ZIP"), "");
}

// A read made in the same timestamp tick as the directory's last change cannot tell a change made
// right after it: its census is not kept.
TEST_P(NameIndex, ACensusIsKeptOnlyFromAReadAfterTheLastChangesTick) {
    if (!census_only())
        GTEST_SKIP() << "an index follows every change";
    touch(in() / "new.zip");
    resolve_the_way();
    long reads = directory_read_count();
    EXPECT_EQ(lookup("absent.ZIP"), "");
    EXPECT_EQ(lookup("absent.ZIP"), "");
    EXPECT_EQ(directory_read_count(), reads + 2) << "read within the tick of the change";
    let_a_tick_pass();
    EXPECT_EQ(lookup("absent.ZIP"), "");
    EXPECT_EQ(lookup("also.ZIP"), "");
    EXPECT_EQ(lookup("NEW.ZIP"), "new.zip");
    EXPECT_EQ(directory_read_count(), reads + 3) << "one read, then the census answers";
}

// More names than an index once held (32,768): lookups of names that are not there, or are there
// in another spelling, read the directory once, not at every lookup.
TEST_P(NameIndex, ACrowdedDirectoryIsReadOnce) {
    for (int i = 0; i < 40000; ++i)
        touch(in() / ("o" + std::to_string(i) + ".pkt"));
    touch(in() / "new00002.zip");
    let_a_tick_pass();
    resolve_the_way();
    long reads = directory_read_count();
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(lookup("DESC.SDI"), "");
        EXPECT_EQ(lookup("NEW00002.ZIP"), "new00002.zip");
    }
    EXPECT_LE(directory_read_count(), reads + 1);
    if (census_only() || !may_be_indexed(in().string()))
        return;
    // The index follows changes, the program's own included, without reading again.
    reads = directory_read_count();
    for (int round = 0; round < 20; ++round) {
        std::string name = "D:\\FIDO\\IN\\T" + std::to_string(round) + ".TIC";
        DosFile file = dos_create_new(name);
        ASSERT_NE(file, kNoFile);
        dos_close(file);
        EXPECT_EQ(lookup("t" + std::to_string(round) + ".TIC"),
                  "t" + std::to_string(round) + ".tic");
        EXPECT_TRUE(dos_delete(name));
        EXPECT_EQ(lookup("DESC.SDI"), "");
    }
    EXPECT_EQ(directory_read_count(), reads);
}

// The mailer's inbound: one read of the directory for the search of its TICs serves the lookups of
// the files they name.
TEST_P(NameIndex, ASearchOfTheDirectoryServesTheLookupsThatFollow) {
    for (int i = 0; i < 5000; ++i)
        touch(in() / ("o" + std::to_string(i) + ".pkt"));
    touch(in() / "new00002.zip");
    touch(in() / "T2.TIC");
    let_a_tick_pass();
    resolve_the_way();
    long reads = directory_read_count();
    ASSERT_EQ(dos_find("D:\\FIDO\\IN\\*.TIC", 0).size(), 1u);
    EXPECT_EQ(directory_read_count(), reads + 1) << "the search is the read";
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(lookup("NEW00002.ZIP"), "new00002.zip");
        EXPECT_EQ(lookup("DESC.SDI"), "");
    }
    EXPECT_EQ(directory_read_count(), reads + 1) << "and no other";
}

// A name the directory search returned is found again in the spelling it returned, without a read
// of the directory, for as long as that spelling is there.
TEST_P(NameIndex, NamesADirectorySearchReturnedAreFoundInThatSpelling) {
    touch(in() / "Mixed.Tic");
    touch(in() / "lower.tic");
    ASSERT_EQ(dos_find("D:\\FIDO\\IN\\*.TIC", 0).size(), 2u);
    resolve_the_way();
    touch(in() / "changed.now");  // a census could not vouch for the directory
    long reads = directory_read_count();
    EXPECT_EQ(lookup("MIXED.TIC"), "Mixed.Tic");
    EXPECT_EQ(lookup("LOWER.TIC"), "lower.tic");
    EXPECT_EQ(lookup("mixed.tic"), "Mixed.Tic");
    if (census_only()) {
        EXPECT_EQ(directory_read_count(), reads);
    }
    in_other_process([&] { fs::rename(in() / "Mixed.Tic", in() / "mIXED.tic"); });
    EXPECT_EQ(lookup("MIXED.TIC"), "mIXED.tic");
}
