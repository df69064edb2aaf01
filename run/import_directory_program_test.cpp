// The import directory as a Linux sysop writes it: a mailer's inbound deep below /home or /var,
// taken whole by the real program, or refused with a word and nothing done when it cannot be held.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

// A BBS whose KESTRAN.INI names the inbound by a Unix path rooted on drive C, with one TIC there.
void lay_out(ScratchBbs& bbs, const std::string& inbound) {
    bbs.write_config();
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings("IMPORTDIR=" + inbound + "\nFIDONEWS=FNEWS /1/0/0\n");
    const fs::path directory = bbs.host("c" + inbound);
    bbs.write(directory / "NEWS.TXT", "news\n");
    bbs.write(directory / "NEWS.TIC",
              "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile NEWS.TXT\r\nDesc News\r\n");
}

TreeSnapshot whole_tree(const ScratchBbs& bbs) {
    return snapshot_tree(bbs.root(), {bbs.root() / "stdout", bbs.root() / "stderr"});
}

}  // namespace

TEST(ImportDirectoryProgram, ADeepInboundIsTakenWhole) {
    const std::string inbound = "/home/fidonet/spool/binkd/inbound/secure";  // 40 characters
    ScratchBbs bbs;
    lay_out(bbs, inbound);
    ProgramResult result = run_program(bbs, {"-q"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(bbs.exists(bbs.host("c/files/news/news.txt")));
    EXPECT_TRUE(fs::is_empty(bbs.host("c" + inbound)));
}

TEST(ImportDirectoryProgram, AnInboundTooLongToHoldIsRefusedAndNothingIsDone) {
    const std::string inbound = "/srv/fidonet/" + std::string(70, 'x') + "/inbound";
    const std::string error =
        "import directory '" + std::string("/SRV/FIDONET/") + std::string(70, 'X') +
        "/INBOUND' in KESTRAN.INI is too long (at most 79 characters with its "
        "closing backslash)";
    ScratchBbs bbs;
    lay_out(bbs, inbound);
    const TreeSnapshot before = whole_tree(bbs);
    ProgramResult run = run_program(bbs);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "'1''0''0'ok_to_replace=1   file_or_dir=0   send_ssm=0\n"
              "Settings error: " +
                  error + "; nothing was done.\n");
    EXPECT_EQ(joined(snapshot_differences(before, whole_tree(bbs))), "") << "no TIC read, no log";

    ProgramResult check = run_program(bbs, {"--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.output.find(error + "\n"), std::string::npos) << check.output;
}
