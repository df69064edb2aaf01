// A run killed at any moment, then one more run: what the BBS is told of the imports in its own
// files is never doubled where doubling shows (STATUS.DAT's count, the sysop's messages), and what
// is idempotent (ALLOW.DAT, the logon bit) ends as one undisturbed run leaves it.
#include "import/running_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/faults.h"
#include "testsupport/in_process_run.h"
#include "testsupport/pass_screen.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCrashStatus = 86;

std::string u16_bytes(uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The BBS with ALLOW.DAT, STATUS.DAT, USER.LST (1024-byte records, sysstatus at 800) and two TICs
// for an area that sends the sysop a message per file.
void lay_out(ScratchBbs& bbs) {
    std::string config = config_dat("C:\\BBS\\DATA\\", {});
    config.replace(5313, 2, u16_bytes(1024));  // userreclen
    config.replace(5621, 2, u16_bytes(800));   // sysstatusoffset
    bbs.write(bbs.bbs() / "CONFIG.DAT", config);
    std::string dirs = directory_record("FNEWS", "C:\\FILES\\NEWS\\");
    dirs.replace(0, 8, "Fidonews");
    bbs.write(bbs.data() / "DIRS.DAT", dirs);
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nREPLACE=1\nFIDONEWS=FNEWS /1/0/1\n");
    bbs.write(bbs.data() / "ALLOW.DAT", "zzz.zip" + std::string(6, '\0'));
    bbs.write(bbs.data() / "STATUS.DAT", std::string(151, '\0'));
    bbs.write(bbs.data() / "USER.LST", std::string(2 * 1024, '\0'));
    for (const char* name : {"A", "B"}) {
        bbs.write(bbs.import_dir() / (std::string(name) + ".ZIP"), std::string("file ") + name);
        bbs.write_tic(std::string(name) + ".TIC",
                      tic_text("FIDONEWS", std::string(name) + ".ZIP", "File"));
    }
}

int run_program() {
    PassTuning tuning;
    tuning.chunk_size = 1;  // each import told to the BBS on its own
    int status = run_in_process({}, tuning);
    dos_console_flush();
    return status;
}

struct Told {
    std::string allow;
    int uploads_today;
    std::vector<std::string> messages;
    bool logon_bit;
};

Told told(const ScratchBbs& bbs) {
    Told result;
    result.allow = bbs.read(bbs.data() / "ALLOW.DAT");
    const std::string status = bbs.read(bbs.data() / "STATUS.DAT");
    result.uploads_today =
        static_cast<unsigned char>(status[83]) | (static_cast<unsigned char>(status[84]) << 8);
    const std::string messages = bbs.read(bbs.data() / "smw.dat");
    for (size_t at = 0; at + 85 <= messages.size(); at += 85)
        result.messages.push_back(messages.substr(at, messages.find('\0', at) - at));
    result.logon_bit = (bbs.read(bbs.data() / "USER.LST")[1024 + 800] & 0x20) != 0;
    return result;
}

TEST(RunningHost, AKilledRunAndOneMoreNeverTellTheBbsTwice) {
    const std::string allowed = std::string("a.zip") + std::string(8, '\0') + "b.zip" +
                                std::string(8, '\0') + "zzz.zip" + std::string(6, '\0');
    const std::vector<std::string> both = {"New file A.ZIP in Fidonews",
                                           "New file B.ZIP in Fidonews"};
    ScratchBbs undisturbed;
    lay_out(undisturbed);
    undisturbed.start();
    ASSERT_EQ(run_program(), 0) << undisturbed.console;
    const long operations = dos_operation_count();
    Told clean = told(undisturbed);
    EXPECT_EQ(clean.allow, allowed);
    EXPECT_EQ(clean.uploads_today, 2);
    EXPECT_EQ(clean.messages, both);
    EXPECT_TRUE(clean.logon_bit);

    for (long k = 1; k <= operations; ++k) {
        ScratchBbs bbs;
        lay_out(bbs);
        int status = run_in_child([&] {
            bbs.start();
            dos_crash_at_operation(k, kCrashStatus);
            return run_program();
        });
        ASSERT_EQ(status, kCrashStatus) << "the run did not reach operation " << k;
        bbs.start();
        run_program();
        Told after = told(bbs);
        EXPECT_EQ(after.allow, allowed) << "killed at operation " << k;
        EXPECT_LE(after.uploads_today, 2) << "killed at operation " << k;
        EXPECT_EQ(after.messages, both) << "killed at operation " << k;
        EXPECT_TRUE(after.logon_bit) << "killed at operation " << k;
    }
}

}  // namespace
