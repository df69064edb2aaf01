// Finding and starting programs: PATH search order, what never runs, and how the child is
// started.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/dos.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// Plants small shell scripts in a scratch tree, starts them through dos_run_limited, and tells
// from what they logged which file ran. A test places its scripts, sets PATH, calls run and
// compares the returned log and the status left in the fixture. An empty log with status -1 means
// that nothing was started. PATH belongs to the whole process, so it is saved before each test and
// set again after it.
class PlatformRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string because a later setenv may invalidate the pointer getenv returned.
        saved_path = getenv("PATH") ? getenv("PATH") : "";
        tree.start();
        log = tree.host("run.log");
    }
    void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

    // An executable script that appends its tag (and its arguments, one a line) to the log.
    void script(const std::string& relative, const std::string& tag, bool executable = true) {
        // The brackets show where each argument begins and ends. A run without arguments logs the
        // tag alone, such as "com\n".
        tree.write(tree.host(relative), "#!/bin/sh\necho " + tag + " >> '" + log.string() +
                                            "'\nfor a in \"$@\"; do echo \"[$a]\" >> '" +
                                            log.string() + "'; done\n");
        // Without any execute bit the access check fails even for root.
        fs::permissions(tree.host(relative), executable ? fs::perms(0755) : fs::perms(0644));
    }
    void set_path(const std::string& path) { setenv("PATH", path.c_str(), 1); }
    // Runs the program and returns what it logged ("" when nothing ran).
    std::string run(const std::string& program, const std::vector<std::string>& arguments = {}) {
        // The scripts append, so output from an earlier run would otherwise be read as this one's.
        fs::remove(log);
        status = dos_run_limited(program, arguments, DosRunLimits{}).status;
        return tree.read(log);
    }

    ScratchBbs tree;
    std::string saved_path;
    fs::path log;
    int status = 0;
};

TEST_F(PlatformRun, EachPathDirectoryTriesTheNameThenComThenExe) {
    fs::create_directories(tree.host("bin1"));
    script("bin2/Tool", "plain");
    script("bin2/TOOL.COM", "com");
    script("bin2/tool.exe", "exe");
    // The empty elements at the start, middle and end do not begin with '/', so the search must
    // pass over them.
    set_path(":" + tree.host("bin1").string() + "::" + tree.host("bin2").string() + ":");
    EXPECT_EQ(run("tool"), "plain\n");
    EXPECT_EQ(status, 0);
    fs::remove(tree.host("bin2/Tool"));
    EXPECT_EQ(run("TOOL"), "com\n");
    fs::remove(tree.host("bin2/TOOL.COM"));
    EXPECT_EQ(run("Tool"), "exe\n");
    script("bin2/tool", "plain");
    // A name with a dot is tried as it stands: bin2/tool is no fallback, and TOOL.COM was removed
    // above.
    EXPECT_EQ(run("TOOL.EXE"), "exe\n") << "its own extension only";
    EXPECT_EQ(run("TOOL.COM"), "");
    EXPECT_EQ(status, -1);
    script("bin1/tool.exe", "first directory");
    // The spelling matters, as answers are remembered by exact name. "TOOL" last led to the
    // removed TOOL.COM, so the search runs again; "Tool" would still give the remembered
    // bin2/tool.exe.
    EXPECT_EQ(run("TOOL"), "first directory\n") << "an earlier directory wins over a better form";
}

TEST_F(PlatformRun, OnlyExecutableRegularFilesRun) {
    script("bin1/tool", "not executable", false);
    // Directories normally carry execute bits, so the regular file check is what rejects this one.
    // Neither unsuitable match in bin1 ends the search.
    fs::create_directories(tree.host("bin1/tool.com"));
    script("bin2/tool", "executable");
    set_path(tree.host("bin1").string() + ":" + tree.host("bin2").string());
    EXPECT_EQ(run("TOOL"), "executable\n");
    EXPECT_EQ(run("MISSING"), "");
    EXPECT_EQ(status, -1);
}

TEST_F(PlatformRun, TheCurrentDirectoryIsNeverSearched) {
    script("d/fido/in/evil", "evil");
    script("d/fido/in/evil.com", "evil");
    ASSERT_TRUE(dos_change_directory("D:\\FIDO\\IN"));
    // Drives count from A as 0, so 3 is D.
    ASSERT_TRUE(dos_set_current_drive(3));
    std::string saved_working = fs::current_path().string();
    // The host's working directory moves to the scripts as well, so that searching "." would find
    // them.
    fs::current_path(tree.import_dir());
    set_path(".:fido/in:" + tree.host("bin").string());
    std::string logged = run("EVIL");
    int not_found = status;
    fs::current_path(saved_working);
    EXPECT_EQ(logged, "");
    EXPECT_EQ(not_found, -1);
    EXPECT_EQ(run("D:\\FIDO\\IN\\EVIL"), "evil\n") << "a directory part is explicit";
    // A colon as second character counts as a directory part, so PATH is not used.
    EXPECT_EQ(run("D:EVIL"), "evil\n");
    fs::remove(tree.host("d/fido/in/evil"));
    EXPECT_EQ(run("..\\IN\\EVIL"), "evil\n") << "with .COM, relative to the current directory";
}

TEST_F(PlatformRun, ChildGetsArgumentsUnchangedTheCurrentDirectoryAndTheEnvironment) {
    tree.write(tree.host("bin/show"), "#!/bin/sh\npwd > '" + log.string() +
                                          "'\necho \"$KESTRAN_RUN_TEST\" >> '" + log.string() +
                                          "'\nfor a in \"$@\"; do echo \"[$a]\" >> '" +
                                          log.string() + "'; done\nexit 7\n");
    fs::permissions(tree.host("bin/show"), fs::perms(0755));
    set_path(tree.host("bin").string());
    setenv("KESTRAN_RUN_TEST", "inherited", 1);
    ASSERT_TRUE(dos_change_directory("D:\\FIDO\\IN"));
    ASSERT_TRUE(dos_set_current_drive(3));
    // A shell would split, expand or run these; they must arrive as single, literal arguments.
    std::string logged = run("SHOW", {"a b", "$HOME", ";echo x", "*"});
    unsetenv("KESTRAN_RUN_TEST");
    EXPECT_EQ(logged, fs::canonical(tree.import_dir()).string() +
                          "\ninherited\n[a b]\n[$HOME]\n[;echo x]\n[*]\n");
    EXPECT_EQ(status, 7);
}

TEST_F(PlatformRun, SignalsAndFailedStartsGiveMinusOne) {
    // $$ is the script's own process, so it dies after a successful start.
    tree.write(tree.host("bin/dies"), "#!/bin/sh\nkill -9 $$\n");
    // The search accepts this file, but the kernel cannot load its interpreter: started tells this
    // case from a death by signal.
    tree.write(tree.host("bin/broken"), "#!/nonexistent/interpreter\n");
    fs::permissions(tree.host("bin/dies"), fs::perms(0755));
    fs::permissions(tree.host("bin/broken"), fs::perms(0755));
    set_path(tree.host("bin").string());
    DosRunResult died = dos_run_limited("DIES", {}, DosRunLimits{});
    EXPECT_TRUE(died.started);
    EXPECT_EQ(died.status, -1);
    DosRunResult broken = dos_run_limited("BROKEN", {}, DosRunLimits{});
    EXPECT_FALSE(broken.started);
    EXPECT_EQ(broken.status, -1);
}

}  // namespace
