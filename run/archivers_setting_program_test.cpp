// Where the program takes an archive's description from, as cron starts it: from the archive itself
// even when no archiver can run (no PATH, a DOS archiver named in CONFIG.DAT), from the host's
// archiver when ARCHIVERS = CONFIGURED says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/archives.h"
#include "testsupport/host_files.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

// Holds no ARCHIVERS line, so the cases that use it as it stands run with the program's default;
// the third case appends one.
const std::string kSettings = "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n";

TEST(ArchiversSetting, TheArchiveDescribesItselfUnlessTheSettingsAskForTheArchiver) {
    ScratchBbs probe;
    // The recorder and its record live in a scratch tree outside the loop, because each case
    // builds and drops a ScratchBbs of its own while the paths in the table must stay good.
    const fs::path recorder = probe.host("bin/PKUNZIP");
    const fs::path record = probe.host("arguments.txt");
    write_recording_program(recorder, record);
    const struct {
        const char* what;
        std::string settings;
        std::vector<std::string> environment;
        bool archiver_runs;
        std::string description;
        bool extended;
    } cases[] = {
        {"no PATH", kSettings, {"PATH"}, false, "Described by itself", true},
        {"PATH holds the archiver",
         kSettings,
         {"PATH=" + recorder.parent_path().string()},
         false,
         "Described by itself",
         true},
        {"ARCHIVERS = CONFIGURED",
         kSettings + "ARCHIVERS = CONFIGURED\n",
         {"PATH=" + recorder.parent_path().string()},
         true,
         "The TIC's own words",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record file is shared by the cases. A record left by an earlier case would make
        // has_value() true below and pass for a run of the archiver in this one.
        fs::remove(record);
        ScratchBbs bbs;
        // The same archiver is configured in each case, so a different outcome can come only from
        // the settings or the environment.
        bbs.write_config({{"ZIP", "PKUNZIP -o %1"}});
        bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
        fs::create_directories(bbs.host("c/files/news"));
        bbs.write_settings(c.settings);
        ASSERT_TRUE(make_zip(bbs.import_dir() / "TOOL.ZIP",
                             {{"FILE_ID.DIZ", "Described by itself\r\nat length\r\n", ""}}));
        bbs.write_tic("TOOL.TIC",
                      "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\n"
                      "File TOOL.ZIP\r\nDesc The TIC's own words\r\n");
        ProgramResult result = run_program(bbs, {}, c.environment);
        EXPECT_EQ(result.status, 0) << result.output << result.errors;
        const std::optional<std::vector<std::string>> arguments = recorded_arguments(record);
        // A record exists only if the recorder was started, so its presence is compared with
        // archiver_runs both ways: a missing run fails the third case, an unwanted one the first
        // two.
        ASSERT_EQ(arguments.has_value(), c.archiver_runs);
        if (arguments) {
            // The command is "PKUNZIP -o %1": index 0 holds "-o" and index 1 what %1 became, the
            // archive's full host path.
            EXPECT_EQ(arguments->at(1), (bbs.import_dir() / "TOOL.ZIP").string());
        }
        CountedListing listing = counted_listing(bbs.read(data_file(bbs, "FNEWS.DIR")));
        ASSERT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(listing.entries[0].description, c.description);
        // Bit 0x0800 is expected where the text came from FILE_ID.DIZ, which has a second line,
        // and not where the TIC's Desc line was used.
        EXPECT_EQ((listing.entries[0].flags & 0x0800) != 0, c.extended);
        EXPECT_TRUE(bbs.exists(bbs.host("c/files/news/tool.zip")));
    }
}

}  // namespace
