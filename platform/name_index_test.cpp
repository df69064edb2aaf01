// Name indexes: a lookup after a change made by another process sees the change, whatever the
// change, also when more changes come than the kernel's queue holds.
#include "platform/name_index.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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

class NameIndex : public ::testing::Test {
protected:
    void SetUp() override {
        tree.start();
        fs::create_directories(in());
    }
    fs::path in() const { return tree.import_dir(); }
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

}  // namespace

TEST_F(NameIndex, ChangesByAnotherProcessBetweenTwoLookupsAreSeen) {
    const bool indexed = may_be_indexed(in().string());
    const struct {
        const char* what;
        std::vector<std::string> before;
        std::function<void(const fs::path&)> change;
        const char* name;  // looked up in neither its own nor its upper-case spelling
        const char* found;
    } cases[] = {
        {"added", {}, [](const fs::path& in) { touch(in / "Late.Zip"); }, "late.ZIP", "Late.Zip"},
        {"deleted", {"Gone.Zip"}, [](const fs::path& in) { fs::remove(in / "Gone.Zip"); },
         "gone.ZIP", ""},
        {"renamed to another spelling", {"Moved.Zip"},
         [](const fs::path& in) { fs::rename(in / "Moved.Zip", in / "moved.zip"); }, "moved.ZIP",
         "moved.zip"},
        {"a spelling first in byte order added", {"first.zip"},
         [](const fs::path& in) { touch(in / "First.zip"); }, "first.ZIP", "First.zip"},
        {"the directory's parent replaced by another", {"Old.Zip"},
         [](const fs::path& in) {
             fs::rename(in.parent_path(), in.parent_path().string() + ".old");
             fs::create_directories(in);
             touch(in / "New.Zip");
         },
         "new.ZIP", "New.Zip"},
        {"more changes than the queue holds", {},
         [](const fs::path& in) {
             for (long i = 0; i < max_queued_events() + 100; ++i)
                 touch(in / ("f" + std::to_string(i)));
             touch(in / "Last.Zip");
         },
         "last.ZIP", "Last.Zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(in().parent_path().string() + ".old");
        fs::remove_all(in());
        fs::create_directories(in());
        for (const auto& name : c.before)
            touch(in() / name);
        std::string first = lookup(c.name);
        long answered = indexed_lookup_count();
        in_other_process([&] { c.change(in()); });
        EXPECT_EQ(lookup(c.name), c.found) << "first lookup found '" << first << "'";
        if (indexed) {
            EXPECT_GT(indexed_lookup_count(), answered) << "the index answered";
        }
    }
}

// A forked copy of the program shares the parent's notification queue: what it does must not
// take the parent's events away.
TEST_F(NameIndex, AForkedCopyLeavesTheParentsEventsAlone) {
    touch(in() / "Here.Txt");
    EXPECT_EQ(lookup("here.TXT"), "Here.Txt");
    in_other_process([] {
        DosFile file = dos_create_new("D:\\FIDO\\IN\\CHILD.TXT");
        dos_close(file);
        dos_host_path("D:\\FIDO\\IN\\other.TXT");
    });
    EXPECT_EQ(lookup("child.TXT"), "child.txt");
}

TEST_F(NameIndex, LookupsThatMissTheSpellingUseTheIndexOnLocalDisks) {
    if (!may_be_indexed(in().string()))
        GTEST_SKIP() << "the scratch tree lies on a file system that is never indexed";
    touch(in() / "Mixed.Zip");
    touch(in() / "mixed.zip");
    long answered = indexed_lookup_count();
    EXPECT_EQ(lookup("mixed.ZIP"), "Mixed.Zip") << "first in byte order";
    EXPECT_EQ(lookup("absent.ZIP"), "");
    EXPECT_EQ(lookup("mixed.zip"), "mixed.zip") << "the exact spelling wins";
    EXPECT_GE(indexed_lookup_count(), answered + 3);
}
