// Whole runs over the reference BBS in which one file operation fails, every operation from one on
// fails (a full disk), or the process dies at one operation. Whatever happens, no incoming file is
// lost, the listings and .EXT files stay consistent, and a clean run afterwards completes every
// import whose TIC is still there. Power losses are in power_cut_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "import/import_pass.h"
#include "platform/testing/faults.h"
#include "testsupport/host_files.h"
#include "testsupport/in_process_run.h"
#include "testsupport/reference_tree.h"

namespace {

// run_in_child hands this status back when the injected death took place; a different one means
// that the run ended some other way.
constexpr int kCrashStatus = 86;

// How the present test tunes the pass.
PassTuning run_tuning;

// The console is flushed before the return, so that callers read the operation count or lift a
// fault only once the held output has gone out.
int run_program() {
    int status = run_in_process({}, run_tuning);
    dos_console_flush();
    return status;
}

// A clean run over what the run before left, and what is then still wrong.
std::vector<std::string> rerun_problems(ScratchBbs& bbs, const ReferenceTree& reference) {
    // Noted before the rerun, which consumes the TICs it imports. Only these can be asked to be
    // complete afterwards.
    std::set<std::string> left = reference.tics_left(bbs);
    bbs.start();
    run_program();
    std::vector<std::string> problems = reference.problems(bbs);
    for (const std::string& problem : reference.completion_problems(bbs, left))
        problems.push_back("after a rerun: " + problem);
    // A faulty run may leave temporary files, but after a clean run on top of it none may remain.
    for (const std::string& leftover : temporary_files(bbs))
        problems.push_back("after a rerun: left behind " + leftover);
    return problems;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class WholeRunFaults : public ::testing::Test {
  protected:
    // One undisturbed run serves the whole suite: its operation count sets how far the fault loop
    // goes, and its problems are kept for the first test to report. Here the names of all the TICs
    // are passed on, so every import has to be complete.
    static void SetUpTestSuite() {
        reference_ = new ReferenceTree();
        ScratchBbs bbs;
        reference_->copy_into(bbs);
        bbs.start();
        run_program();
        operations_ = dos_operation_count();
        clean_problems_ = reference_->problems(bbs);
        std::set<std::string> all;
        for (const ReferenceTic& tic : reference_->tics())
            all.insert(tic.tic_name);
        for (const std::string& problem : reference_->completion_problems(bbs, all))
            clean_problems_.push_back(problem);
    }

    static void TearDownTestSuite() {
        delete reference_;
        reference_ = nullptr;
    }

    static ReferenceTree* reference_;
    static long operations_;
    static std::vector<std::string> clean_problems_;
};

ReferenceTree* WholeRunFaults::reference_ = nullptr;
long WholeRunFaults::operations_ = 0;
std::vector<std::string> WholeRunFaults::clean_problems_;

TEST_F(WholeRunFaults, ACleanRunImportsEverything) {
    // Guards the fault loop: with a count near zero it would run few rounds or none and still
    // pass.
    EXPECT_GT(operations_, 100);
    EXPECT_TRUE(clean_problems_.empty()) << joined(clean_problems_);
}

// Runs the import twice for each operation, once with that one failing and once with it and all
// later ones. A reference run of 300 operations would give 600 runs, each on a fresh copy of the
// tree.
TEST_F(WholeRunFaults, EveryOperationFailingOnceOrForGood) {
    auto start = std::chrono::steady_clock::now();
    long faults = 0;
    for (bool every_later : {false, true}) {
        for (long k = 1; k <= operations_; ++k) {
            ScratchBbs bbs;
            reference_->copy_into(bbs);
            bbs.start();
            // Set after the copy and the start, so that the fault falls into the run and not into
            // its preparation.
            dos_fail_operation(k, every_later);
            run_program();
            // Lifted before the checks and the rerun, which must see the disk as it is.
            dos_reset_faults();
            ++faults;
            std::vector<std::string> problems = reference_->problems(bbs);
            // Checked ahead of rerun_problems, since the rerun changes the tree and would hide
            // what the faulty run left.
            for (const std::string& problem : reference_->consumed_tic_problems(bbs))
                problems.push_back(problem);
            for (const std::string& problem : rerun_problems(bbs, *reference_))
                problems.push_back(problem);
            EXPECT_TRUE(problems.empty())
                << "operation " << k << (every_later ? " and every later one" : "") << " failing:\n"
                << joined(problems);
        }
    }
    std::printf("[ figures  ] %ld operations in the reference run, %ld faults injected, %.1f s\n",
                operations_, faults, seconds_since(start));
}

// The process killed at every operation of a whole run, with chunks of one TIC and of many; one
// more run must then leave exactly the tree that one undisturbed run leaves.
class WholeRunDeaths : public ::testing::TestWithParam<size_t> {
  protected:
    static void SetUpTestSuite() { reference_ = new ReferenceTree(); }
    static void TearDownTestSuite() {
        delete reference_;
        reference_ = nullptr;
    }
    void SetUp() override {
        run_tuning = PassTuning{};
        run_tuning.chunk_size = GetParam();
    }
    // run_tuning is shared by every test in the program, so the default is put back for those that
    // follow.
    void TearDown() override { run_tuning = PassTuning{}; }

    static ReferenceTree* reference_;
};

ReferenceTree* WholeRunDeaths::reference_ = nullptr;

TEST_P(WholeRunDeaths, TheProcessDyingAtEveryOperation) {
    // Gives both the number of operations to die at and the tree that each killed and repeated run
    // is compared with.
    ScratchBbs undisturbed;
    reference_->copy_into(undisturbed);
    undisturbed.start();
    run_program();
    const long operations = dos_operation_count();
    // An assertion, as a comparison with a faulty tree would say nothing.
    ASSERT_TRUE(reference_->problems(undisturbed).empty());

    auto start = std::chrono::steady_clock::now();
    long crashes = 0;
    long temporaries_left = 0;
    for (long k = 1; k <= operations; ++k) {
        ScratchBbs bbs;
        reference_->copy_into(bbs);
        // The death ends the whole process, so it happens in a child. Its files stay in the tree
        // for the parent to inspect, and the fault is gone with the child, which is why nothing is
        // reset here.
        int status = run_in_child([&] {
            bbs.start();
            dos_crash_at_operation(k, kCrashStatus);
            return run_program();
        });
        ++crashes;
        // The run is the same as the undisturbed one up to its death, so each operation from 1 to
        // the last must be reached.
        EXPECT_EQ(status, kCrashStatus) << "the run did not reach operation " << k;
        // Temporary files are allowed at this point and only counted for the figures.
        temporaries_left += !temporary_files(bbs).empty();
        std::vector<std::string> problems = reference_->problems(bbs);
        for (const std::string& problem : reference_->kept_tic_problems(bbs))
            problems.push_back(problem);
        bbs.start();
        run_program();
        for (const std::string& difference : undisturbed_differences(undisturbed, bbs))
            problems.push_back("after a rerun: " + difference);
        EXPECT_TRUE(problems.empty()) << "killed at operation " << k << ":\n" << joined(problems);
    }
    std::printf(
        "[ figures  ] chunks of %zu: %ld crashes simulated (%ld left a temporary file), %.1f s\n",
        GetParam(), crashes, temporaries_left, seconds_since(start));
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, WholeRunDeaths,
                         ::testing::Values(size_t{1}, PassTuning{}.chunk_size),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // Test names must be unique and alphanumeric. The default chunk size
                             // must therefore not be 1, or both instances would be called
                             // OneTicPerChunk.
                             return info.param == 1 ? std::string("OneTicPerChunk")
                                                    : "ChunksOf" + std::to_string(info.param);
                         });

}  // namespace
