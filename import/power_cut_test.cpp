// Power losses over the reference BBS, observed rather than assumed: in a forked child the
// platform layer cuts the power at one file operation (every write and directory entry not yet
// flushed is lost), then one more run goes over what is left. At every operation of a whole run,
// and right after its end, the tree that the two runs leave must be exactly the tree that one
// undisturbed run leaves, and the cut itself must never leave a state that breaks the host's
// files or consumes a TIC that a clean run keeps.
#include <gtest/gtest.h>
#include <strings.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

#include "host/bytes.h"
#include "import/import_pass.h"
#include "import/transaction.h"
#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/host_files.h"
#include "testsupport/in_process_run.h"
#include "testsupport/reference_tree.h"

namespace {

constexpr int kCutStatus = 87;
constexpr int kCutAfterTheEndStatus = 88;

// How the present test tunes the pass.
PassTuning run_tuning;

int run_program() {
    int status = run_in_process({}, run_tuning);
    dos_console_flush();
    return status;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How the runs share their work, and whether a file can be placed by a hard link.
struct RunShape {
    const char* name;
    size_t chunk_size;
    bool links = true;    // false: the download paths lie on another file system, files are copied
    bool replace = true;  // false: REPLACE=0, so a run without its journal would judge a TIC anew
};

void PrintTo(const RunShape& shape, std::ostream* out) {
    *out << shape.name;
}

class PowerCuts : public ::testing::TestWithParam<RunShape> {
  protected:
    void SetUp() override {
        run_tuning = PassTuning{};
        run_tuning.chunk_size = GetParam().chunk_size;
    }
    void TearDown() override { run_tuning = PassTuning{}; }

    // Points the layer at the tree with the shape's file system.
    void start(ScratchBbs& bbs) const {
        bbs.start();
        if (!GetParam().links) {
            dos_fail_operation_on(DosOperation::link, "");
            dos_fail_operation_on(DosOperation::link_handle, "");
        }
    }
};

// The BBS lists an upload of its own, as it may at any time between two runs.
void list_an_upload_of_the_bbs(const ScratchBbs& bbs) {
    const std::filesystem::path listing = data_file(bbs, "FNEWS.DIR");
    std::string bytes = bbs.read(listing);
    ParsedListing parsed = parse_listing(bytes);
    parsed.entries.push_back({listing_form("LOCAL", "ZIP"), "Uploaded by a caller", "12/23/25", "",
                              0, static_cast<uint32_t>(ScratchBbs::kClock) - 1, 1234});
    bbs.write(listing, listing_file(parsed.entries, parsed.header_time));
}

TEST_P(PowerCuts, AtEveryOperationThenOneMoreRunLeavesTheUndisturbedTree) {
    const ReferenceTree reference(GetParam().replace);
    ScratchBbs undisturbed;
    reference.copy_into(undisturbed);
    start(undisturbed);
    run_program();
    const long operations = dos_operation_count();
    std::vector<std::string> clean_problems = reference.problems(undisturbed);
    ASSERT_TRUE(clean_problems.empty()) << joined(clean_problems);
    ASSERT_GT(operations, 100);
    // A run that ended has made all of its work durable: after a power loss then, the BBS may
    // change its listings before the next run, and that run must redo nothing.
    ScratchBbs bbs_went_on;
    copy_tree(undisturbed.root(), bbs_went_on.root());
    list_an_upload_of_the_bbs(bbs_went_on);
    start(bbs_went_on);
    run_program();

    auto start_time = std::chrono::steady_clock::now();
    long differing = 0;
    for (long k = 1; k <= operations + 1; ++k) {
        ScratchBbs bbs;
        reference.copy_into(bbs);
        int status = run_in_child([&] {
            start(bbs);
            dos_power_cut_at_operation(k, kCutStatus);
            run_program();
            // The run ended before operation k: the power goes right after its end.
            dos_power_cut_at_operation(dos_operation_count() + 1, kCutAfterTheEndStatus);
            dos_find("C:\\BBS\\DATA\\*.*", 0);
            return 0;
        });
        const std::string at = k <= operations ? "power cut before operation " + std::to_string(k)
                                               : "power cut right after the run's end";
        EXPECT_EQ(status, k <= operations ? kCutStatus : kCutAfterTheEndStatus) << at;

        std::vector<std::string> problems = reference.problems(bbs);
        for (const std::string& problem : reference.kept_tic_problems(bbs))
            problems.push_back(problem);
        if (k > operations)
            list_an_upload_of_the_bbs(bbs);
        start(bbs);
        run_program();
        for (const std::string& difference :
             undisturbed_differences(k <= operations ? undisturbed : bbs_went_on, bbs))
            problems.push_back("after one more run: " + difference);
        differing += !problems.empty();
        EXPECT_TRUE(problems.empty()) << at << ":\n" << joined(problems);
    }
    std::printf(
        "[ figures  ] %s: %ld operations in the run, %ld power cuts, %ld with a fault, %.1f s\n",
        GetParam().name, operations, operations + 1, differing, seconds_since(start_time));
}

// One import: NEW.ZIP of D:\FIDO\IN\ (its TIC NEW.TIC) into C:\FILES\NEWS\.
Journal chunk_of_new_zip(const std::string& bytes) {
    PlannedImport import;
    import.tic_path = "D:\\FIDO\\IN\\NEW.TIC";
    import.source_path = "D:\\FIDO\\IN\\NEW.ZIP";
    import.download_directory = "C:\\FILES\\NEWS\\";
    import.file_name = "NEW.ZIP";
    import.listing_path = "C:\\BBS\\DATA\\FNEWS.DIR";
    import.ext_path = "C:\\BBS\\DATA\\FNEWS.EXT";
    copy_text(import.record.file_name, sizeof import.record.file_name,
              listing_form("NEW", "ZIP").c_str());
    import.record.size = static_cast<uint32_t>(bytes.size());
    Journal journal;
    journal.imports.push_back(import);
    return journal;
}

// A mailer need not flush what it receives: placing a file must make its bytes durable itself
// before the source may go, whether it links the file or copies it.
TEST(PowerCutOfAPlacement, ThePlacedFileKeepsBytesTheMailerNeverFlushed) {
    const std::string bytes(70000, 'z');
    for (bool links : {true, false}) {
        ScratchBbs bbs;
        std::filesystem::create_directories(bbs.import_dir());
        std::filesystem::create_directories(bbs.host("c/files/news"));
        bbs.write(bbs.import_dir() / "NEW.TIC", "File NEW.ZIP\r\n");
        int status = run_in_child([&] {
            bbs.start();
            if (!links)
                dos_fail_operation_on(DosOperation::link_handle, "");
            dos_power_cut_at_operation(LONG_MAX, kCutStatus);
            // The mailer's file: its name durable, its bytes not.
            DosFile file = dos_create_new("D:\\FIDO\\IN\\NEW.ZIP");
            dos_write(file, bytes.data(), bytes.size());
            dos_close(file);
            dos_flush_directory_of("D:\\FIDO\\IN\\NEW.ZIP");
            // The chunk places the file, lists it and removes the source and its TIC.
            DosSourceIdentity identity;
            DosFile source = dos_open_source("D:\\FIDO\\IN\\NEW.ZIP", identity);
            std::vector<ImportOutcome> outcomes = apply_chunk(chunk_of_new_zip(bytes), {source});
            dos_close(source);
            if (!outcomes.at(0).completed)
                return 1;
            dos_power_cut_at_operation(dos_operation_count() + 1, kCutStatus);
            dos_find("C:\\FILES\\NEWS\\*.*", 0);
            return 0;
        });
        ASSERT_EQ(status, kCutStatus) << (links ? "linked" : "copied");
        std::string placed;
        for (const auto& item : std::filesystem::directory_iterator(bbs.host("c/files/news")))
            if (strcasecmp(item.path().filename().c_str(), "NEW.ZIP") == 0)
                placed = bbs.read(item.path());
        EXPECT_EQ(placed.size(), bytes.size()) << (links ? "linked" : "copied");
        EXPECT_FALSE(bbs.exists(bbs.import_dir() / "new.zip")) << (links ? "linked" : "copied");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PowerCuts,
    ::testing::Values(RunShape{"OneTicPerChunk", 1},
                      RunShape{"ManyTicsPerChunk", PassTuning{}.chunk_size},
                      RunShape{"CopiedAcrossFileSystems", PassTuning{}.chunk_size, false},
                      RunShape{"ReplaceOff", PassTuning{}.chunk_size, true, false}),
    [](const ::testing::TestParamInfo<RunShape>& info) { return info.param.name; });

}  // namespace
